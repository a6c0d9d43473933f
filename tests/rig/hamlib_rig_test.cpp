// The Hamlib adapter against the library's dummy rig behind its network daemon, started and stopped
// here: the dial frequency and sideband, push-to-talk for exactly a transmission of the station on the
// file audio device, the contact's frequency in the ADIF log, and the daemon stopped and restarted
// while the station runs.
#include "rig/hamlib_rig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "channel/channel.h"
#include "cli/child_process.h"
#include "cli/directory_files.h"
#include "cli/session.h"
#include "fakes/fixed_clock.h"
#include "modems/mode_table.h"
#include "platform/process_launcher.h"
#include "rig/rig_daemon.h"
#include "trx/trx.h"
#include "ui/contact_log.h"

namespace vantorelle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Tests the condition before the clock, so one that already holds returns at once, and sleeps 10
// ms between tries. On timeout it only returns false; the caller has to assert on the result for a
// test to fail.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Gives each test a daemon and an adapter of its own. Members are destroyed in reverse order, so
// the adapter goes before the daemon it is connected to; keep the daemon declared first.
struct DummyRig : ::testing::Test {
    void SetUp() override {
        if (!RigDaemon::available()) GTEST_SKIP() << "rigctld and rigctl are not installed (libhamlib-utils)";
        ASSERT_TRUE(daemon.start());
        // Puts the rig in a known state through the client: 14.070 MHz, upper sideband. An empty
        // answer is what success looks like for these set commands.
        ASSERT_EQ(daemon.ask("F 14070000 M USB 2400"), "");
        rig.set_intervals(100, 200);
        // Model 2 is Hamlib's network client, listed as "NET rigctl" by the models command below.
        // The dummy rig itself is model 1, and only the daemon is started with that number.
        settings.model = 2;
        settings.port = daemon.address();
    }
    RigDaemon daemon;
    HamlibRig rig;
    RigSettings settings;
};

TEST_F(DummyRig, ReadsTheDialAndSidebandAndKeysWhenAsked) {
    rig.start(settings);
    ASSERT_TRUE(eventually([&] { return rig.status().dial_hz == 14070000; })) << rig.status().problem;
    EXPECT_EQ(rig.status().sideband, RigSideband::Upper);
    // The client changes the rig behind the adapter's back, so the new dial can reach status()
    // only if the adapter goes on reading it.
    daemon.ask("F 3580000 M LSB 2400");
    ASSERT_TRUE(eventually([&] { return rig.status().dial_hz == 3580000; }));
    EXPECT_EQ(rig.status().sideband, RigSideband::Lower);

    ASSERT_TRUE(rig.set_ptt(true, 2000));
    // Asked without any waiting: when set_ptt() returns true, the rig must already be keyed.
    EXPECT_EQ(daemon.ask("t"), "1");
    ASSERT_TRUE(rig.set_ptt(false, 2000));
    EXPECT_EQ(daemon.ask("t"), "0");
    // Stopping releases a keyed rig before the connection closes.
    ASSERT_TRUE(rig.set_ptt(true, 2000));
    rig.stop();
    EXPECT_TRUE(eventually([&] { return daemon.ask("t") == "0"; }));
    EXPECT_FALSE(rig.status().running);
}

// Uses a second daemon, started without the push-to-talk option, on its own port. The fixture's
// daemon keeps running but is not the one the adapter talks to, because the port is replaced
// before start().
TEST_F(DummyRig, ARefusedPushToTalkIsAnAnswerNotAnOutage) {
    RigDaemon unkeyed(false);
    ASSERT_TRUE(unkeyed.start());
    settings.port = unkeyed.address();
    rig.start(settings);
    ASSERT_TRUE(eventually([&] { return rig.status().frequency_known; })) << rig.status().problem;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(rig.set_ptt(true, 2000));
    // The bound is half of the 2000 ms allowed to set_ptt(), so a refusal that was merely waited
    // out like a missing answer would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1000ms) << "the refusal ends the wait";
    EXPECT_NE(rig.status().problem.find("refused"), std::string::npos) << rig.status().problem;
    EXPECT_TRUE(rig.status().connected);
    // Leaves time for a link wrongly given up after the refusal to show itself; the check just
    // before could still pass too early.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(rig.status().connected) << "still up, still polled";
    EXPECT_TRUE(rig.status().frequency_known);
}

TEST_F(DummyRig, AnAddressWithNothingBehindItFailsAndIsRetried) {
    RigDaemon nobody;  // a port of its own, never started
    settings.port = nobody.address();
    rig.start(settings);
    // A second attempt shows that the first failure did not end the trying.
    ASSERT_TRUE(eventually([&] { return rig.status().attempts >= 2; }));
    EXPECT_FALSE(rig.status().connected);
    EXPECT_FALSE(rig.set_ptt(true, 500));
    EXPECT_FALSE(rig.status().problem.empty());
}

// Asks the daemon, the instant push-to-talk is switched, whether the rig is keyed and how much audio
// had gone out: an observer of the station's requests independent of the adapter.
class WatchedRig : public Rig {
  public:
    // Holds references to the rig and the daemon, so both must outlive it. The played callback
    // runs again on each push-to-talk request.
    WatchedRig(Rig& rig, const RigDaemon& daemon, std::function<std::size_t()> played)
        : rig_(rig), daemon_(daemon), played_(std::move(played)) {}
    void start(const RigSettings& s) override { rig_.start(s); }
    void stop() override { rig_.stop(); }
    // The order of the steps matters. The sample count is taken before the request is passed on,
    // so audio that went out while the rig was answering would not be counted as earlier. The
    // daemon is asked after the request, and only for "on"; an "off" entry leaves keyed empty. The
    // station waits through all of this, since the call returns last.
    bool set_ptt(bool on, int wait_ms) override {
        const std::size_t played = played_();
        const bool ok = rig_.set_ptt(on, wait_ms);
        log.push_back({on, ok, played, on ? daemon_.ask("t") : std::string()});
        return ok;
    }
    RigStatus status() const override { return rig_.status(); }

    struct Request {
        // confirmed is the adapter's own result, whether the request was to key or to release.
        bool on, confirmed;
        std::size_t played;   // samples played before the request
        std::string keyed;    // the daemon's answer right after an "on"
    };
    std::vector<Request> log;

  private:
    Rig& rig_;
    const RigDaemon& daemon_;
    std::function<std::size_t()> played_;
};

// Adds a station whose rig port is the watcher around the fixture's adapter, and waits until the
// link is up and the dial is known before the test body begins.
struct StationOnDummyRig : DummyRig {
    void SetUp() override {
        DummyRig::SetUp();
        // A skip in the base SetUp() leaves only that function. Without this check a station would
        // be built on a daemon that was never started.
        if (IsSkipped()) return;
        station = std::make_unique<FileStation>(std::vector<int16_t>{}, errors);
        // The callback reads through station each time it is called, so the station must exist
        // whenever a push-to-talk request can arrive.
        watched = std::make_unique<WatchedRig>(rig, daemon, [this] { return station->audio.played_samples(); });
        Station& s = station->station;
        s.ports.rig = watched.get();
        s.trx.type = kTrxHamlib;
        s.trx.rig = settings;
        trx_apply_rig(s.trx);
        // Waits with poll_until() rather than eventually(), since the station's view of the rig is
        // brought up to date by trx_poll().
        ASSERT_TRUE(poll_until([&] { return s.trx.rig_link == RigLink::Up && s.trx.dial.known; }));
    }
    // Runs after a skipped SetUp() too, when station is still null. Closing and freeing the
    // station here matters: watched is declared after station and would otherwise be destroyed
    // first, leaving the station's rig port dangling.
    void TearDown() override {
        if (station) {
            station_close(station->station);
            station.reset();
        }
    }
    // Polls the transceiver before each check, so the condition sees the state of the same round.
    // Nothing else in these tests polls it while they wait.
    bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
        return eventually([&] {
            trx_poll(station->station.trx);
            return done();
        }, limit);
    }
    Channel& channel() { return station->channel(0); }
    void tune_bpsk31(double hz) {
        ChannelSetup setup;
        setup.mode = kModeBpsk31;
        setup.freq_hz = hz;
        configure_channel(channel(), setup);
    }

    // Collects the station's error messages, and is declared before station so that it outlives
    // it.
    std::vector<std::string> errors;
    std::unique_ptr<FileStation> station;
    std::unique_ptr<WatchedRig> watched;
};

TEST_F(StationOnDummyRig, KeysForExactlyTheTransmission) {
    tune_bpsk31(1000);
    channel_append_tx_text(channel(), u"cq cq de g4xyz");
    channel_append_tx_text(channel(), std::u16string(1, kEndMarkerKeep));
    channel_send(channel());
    station->run();
    const std::size_t total = station->audio.played_samples();
    // At 8000 samples a second this is more than one second of audio, which keeps the comparison
    // with total below from passing on an empty transmission.
    ASSERT_GT(total, 8000u);
    ASSERT_EQ(watched->log.size(), 2u);
    EXPECT_TRUE(watched->log[0].on);
    EXPECT_TRUE(watched->log[0].confirmed) << "confirmed before the output opened";
    EXPECT_EQ(watched->log[0].played, 0u);
    EXPECT_EQ(watched->log[0].keyed, "1") << "the rig was keyed before the first sample";
    EXPECT_FALSE(watched->log[1].on);
    // The count before the release equals the final total, so no sample went out once the rig was
    // let go.
    EXPECT_EQ(watched->log[1].played, total) << "released after the last sample";
    EXPECT_TRUE(eventually([&] { return daemon.ask("t") == "0"; }));
    EXPECT_TRUE(errors.empty());
}

TEST_F(StationOnDummyRig, TheContactGoesToTheAdifLogWithTheRfFrequency) {
    // The process id keeps runs at the same time out of each other's directory; removing it first
    // clears what an earlier run with the same id may have left.
    const fs::path docs = fs::temp_directory_path() / ("vantorelle-rig-adif-" + std::to_string(::getpid()));
    fs::remove_all(docs);
    DirectoryFiles files(docs.string());
    FixedClock clock;
    clock.set(2026, 12, 22, 12, 34);
    Station& s = station->station;
    s.ports.files = &files;
    s.ports.clock = &clock;
    s.ports.settings = &station->settings;
    tune_bpsk31(1000);
    // On upper sideband the audio frequency is added to the dial: 14070000 + 1000 = 14071000 Hz.
    EXPECT_EQ(contact_rf_hz(s, channel()), 14071000);
    std::array<std::u16string, kQsoFields> edits{u"DL1ABC", u"Hans", u"Bonn", u"JO30", u"", u"599", u"589", u""};
    // Refuses every request, so logging the contact starts no outside program.
    struct NoLauncher : ProcessLauncher {
        bool is_program(const std::string&) override { return false; }
        bool start(const std::string&, const std::vector<std::string>&, const std::string&) override { return false; }
    } launcher;
    ASSERT_TRUE(contact_log(s, channel(), edits, launcher));
    EXPECT_TRUE(channel().qso.fields[0].empty()) << "cleared once logged";
    std::ifstream in(docs / "Vantorelle" / "vantorelle.adi", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each ADIF tag carries the length of its value: DL1ABC has 6 characters and 14.071000, in
    // MHz, has 9. The date and time come from the fixed clock, with 12:34 written as 123400.
    EXPECT_NE(text.find("<CALL:6>DL1ABC <QSO_DATE:8>20261222 <TIME_ON:6>123400 <FREQ:9>14.071000 <BAND:3>20m "
                        "<MODE:3>PSK <SUBMODE:5>PSK31 "),
              std::string::npos)
        << text;
    fs::remove_all(docs);
}

// Follows one outage from end to end: the daemon is killed, a transmission is made without it, and
// it is started again on the same port. The error list must hold a single message throughout.
TEST_F(StationOnDummyRig, ADaemonStoppedMidRunIsToldOnceAndReconnects) {
    Station& s = station->station;
    daemon.stop();
    ASSERT_TRUE(poll_until([&] { return s.trx.rig_link == RigLink::Lost; }));
    EXPECT_FALSE(s.trx.dial.known);
    // A transmission while it is gone still goes out, and unkeyed retries add no message.
    tune_bpsk31(1000);
    channel_append_tx_text(channel(), u"test");
    channel_append_tx_text(channel(), std::u16string(1, kEndMarkerKeep));
    channel_send(channel());
    station->run();
    EXPECT_GT(station->audio.played_samples(), 0u);
    // The condition never holds, so this polls for the full 600 ms and its false result is
    // ignored. Repeated messages would have time to appear before they are counted.
    poll_until([] { return false; }, 600ms);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors.front().find("does not answer"), std::string::npos) << errors.front();

    ASSERT_TRUE(daemon.start());
    // A frequency not used before in this test, so a match can only come from the restarted daemon
    // and not from a value kept since before the outage.
    daemon.ask("F 7040000");
    ASSERT_TRUE(poll_until([&] { return s.trx.rig_link == RigLink::Up && s.trx.dial.dial_hz == 7040000; }));
    EXPECT_EQ(errors.size(), 1u);
}

}  // namespace
}  // namespace vantorelle

namespace vantorelle {
namespace {

// Runs the command-line program's rig command as a child process with a limit of 20 seconds. The
// arguments go in as a list, one element each.
ChildRun cli(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {VANTORELLE_CLI, "rig"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_child(argv, std::chrono::seconds(20));
}

// The fixture's adapter is never started here; the child process makes its own connection to the
// daemon. Exit status 1 stands for a rig that does not answer and 2 for arguments that cannot be
// used.
TEST_F(DummyRig, TheCommandLineChecksASetUp) {
    const ChildRun freq = cli({"--model", "2", "--port", daemon.address(), "freq"});
    EXPECT_EQ(freq.status, 0) << freq.err;
    EXPECT_EQ(freq.out, "dial 14070.000 kHz USB\n");
    const ChildRun ptt = cli({"--model", "2", "--port", daemon.address(), "--hold", "0.2", "ptt", "on"});
    EXPECT_EQ(ptt.status, 0) << ptt.err;
    // One command prints both lines: with --hold it keys the rig, then releases it again before it
    // exits.
    EXPECT_EQ(ptt.out, "ptt on\nptt off\n");
    EXPECT_EQ(daemon.ask("t"), "0") << "never left keyed";

    RigDaemon nobody;
    const ChildRun gone = cli({"--model", "2", "--port", nobody.address(), "freq"});
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.err.find("does not answer"), std::string::npos) << gone.err;
    // Exactly one newline, so the user gets a single line and not one for each retry.
    EXPECT_EQ(std::count(gone.err.begin(), gone.err.end(), '\n'), 1) << gone.err;
    // An unknown command, a bad argument to a known one, and model 0. The last word of each list
    // identifies the case when it fails.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--port", daemon.address(), "tune"},
                                                 std::vector<std::string>{"ptt", "maybe"},
                                                 std::vector<std::string>{"--model", "0", "freq"}})
        EXPECT_EQ(cli(bad).status, 2) << bad.back();
    const ChildRun models = cli({"models"});
    EXPECT_EQ(models.status, 0);
    EXPECT_NE(models.out.find("2\tHamlib\tNET rigctl\n"), std::string::npos);
}

}  // namespace
}  // namespace vantorelle
