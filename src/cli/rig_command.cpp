/*
 * Runs one rig action and turns its outcome into text and an exit status. Arguments are checked
 * first, so bad ones return before an adapter exists, and listing the models needs no link either.
 * For the rest, a local adapter is started and polled until it has a link or the wait ends, and
 * only a connected one is read or keyed. Results go to `out`, reasons to `err`.
 */
#include "cli/rig_command.h"

#include <chrono>
#include <ostream>
#include <thread>

#include "rig/hamlib_rig.h"
#include "tools/dial.h"

namespace vantorelle {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Waits until the adapter has connected or failed once.
RigStatus wait_for_link(const HamlibRig& rig, double timeout_s) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    for (;;) {
        const RigStatus s = rig.status();
        if (s.connected && s.frequency_known) return s;
        // One attempt without a usable link ends the wait, so a failure is reported without
        // sitting out the timeout. The status is returned as it stands, so the caller must check
        // `connected`.
        if (s.attempts > 0 || std::chrono::steady_clock::now() >= end) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

const char* sideband_text(RigSideband s) {
    return s == RigSideband::Lower ? "LSB" : s == RigSideband::Upper ? "USB" : "unknown";
}

}  // namespace

int run_rig_command(const RigCommand& cmd, std::ostream& out, std::ostream& err) {
    if (cmd.action == "models") {
        for (const RigModelInfo& m : hamlib_models()) out << m.model << "\t" << m.maker << "\t" << m.name << "\n";
        // Flushing first lets a failed write show in the stream state, which decides the exit
        // status.
        out.flush();
        return out ? 0 : kExitFailed;
    }
    if (cmd.action != "freq" && cmd.action != "ptt") {
        err << "vantorelle-cli: rig needs 'models', 'freq' or 'ptt on|off'\n";
        return kExitUsage;
    }
    if (cmd.action == "ptt" && cmd.state != "on" && cmd.state != "off") {
        err << "vantorelle-cli: rig ptt needs 'on' or 'off'\n";
        return kExitUsage;
    }
    HamlibRig rig;
    rig.start(cmd.settings);
    const RigStatus s = wait_for_link(rig, cmd.timeout_s);
    if (!s.connected) {
        err << "vantorelle-cli: the rig does not answer (model " << cmd.settings.model << ", "
            << cmd.settings.port << ")" << (s.problem.empty() ? "" : ": " + s.problem) << "\n";
        return kExitFailed;
    }
    if (cmd.action == "freq") {
        out << "dial " << dial_format_khz(s.dial_hz) << " kHz " << sideband_text(s.sideband) << "\n";
        out.flush();
        return out ? 0 : kExitFailed;
    }
    // The state was checked above, so anything but "on" is "off" here, which sends the release
    // alone and skips the hold.
    const bool on = cmd.state == "on";
    if (!rig.set_ptt(on, 3000)) {
        err << "vantorelle-cli: the rig did not confirm push-to-talk " << cmd.state << "\n";
        return kExitFailed;
    }
    out << "ptt " << cmd.state << "\n";
    if (on) {
        // Never left keyed: released after the hold, and by the adapter when it closes in any case.
        std::this_thread::sleep_for(std::chrono::duration<double>(cmd.hold_s));
        rig.set_ptt(false, 3000);
        out << "ptt off\n";
    }
    out.flush();
    return out ? 0 : kExitFailed;
}

}  // namespace vantorelle
