// Peak memory of the command-line tool on long recordings: makes RTTY 45.45/170 recordings of the
// given lengths in a temporary folder (one encoded stretch repeated, optionally upsampled), runs
// `vantorelle-cli decode` and `waterfall` on each as a child and prints the child's peak resident size
// (getrusage's ru_maxrss) and CPU time.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_modes.h"
#include "bench_text.h"
#include "cli/session.h"

using namespace vantorelle;
using namespace vantorelle::bench;

namespace {

// Shifts put the low byte first, as WAV requires, whatever the host's byte order: 8000 (0x1F40)
// becomes 40 1F 00 00.
void put_u32(std::ofstream& out, uint32_t v) {
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.write(b, 4);
}
void put_u16(std::ofstream& out, uint16_t v) {
    const char b[2] = {char(v), char(v >> 8)};
    out.write(b, 2);
}

// A mono 16-bit WAV of `seconds` at `rate`: `signal` (8000 Hz) looped, each sample held rate/8000 times.
bool write_recording(const std::string& path, const std::vector<int16_t>& signal, double seconds, int rate) {
    // Exact only because main accepts nothing but multiples of 8000; 48000 gives 6.
    const int hold = rate / 8000;
    // Counts samples at 8000 Hz, before holding. Six minutes are 2,880,000 frames, or 5,760,000
    // bytes at rate 8000 and six times that at 48000.
    const auto frames = static_cast<uint64_t>(seconds * 8000);
    const uint64_t bytes = frames * static_cast<uint64_t>(hold) * 2;
    // The header's size fields have 32 bits. Testing before the file is opened means that a
    // recording too long for them leaves nothing on disk.
    if (bytes > 0xFFFFFFFFu - 44) return false;
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: the 44-byte header less 8 is 36.
    put_u32(out, static_cast<uint32_t>(36 + bytes));
    out.write("WAVEfmt ", 8);
    put_u32(out, 16);
    put_u16(out, 1);
    put_u16(out, 1);
    put_u32(out, static_cast<uint32_t>(rate));
    put_u32(out, static_cast<uint32_t>(rate * 2));
    put_u16(out, 2);
    put_u16(out, 16);
    out.write("data", 4);
    put_u32(out, static_cast<uint32_t>(bytes));
    std::vector<char> block;
    for (uint64_t i = 0; i < frames; ++i) {
        // Unsigned, so that the shift below yields the plain two's complement bytes: -2 is 0xFFFE
        // and is written as FE FF.
        const auto v = static_cast<uint16_t>(signal[i % signal.size()]);
        for (int h = 0; h < hold; ++h) {
            block.push_back(static_cast<char>(v));
            block.push_back(static_cast<char>(v >> 8));
        }
        // Writing about 1 MiB at a time keeps this process's memory independent of the recording
        // length.
        if (block.size() >= (1u << 20)) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            block.clear();
        }
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    return static_cast<bool>(out);
}

struct ChildCost {
    // Stays -1 when the fork or the wait fails, which no exit code can be mistaken for.
    int status = -1;
    double peak_mb = 0;
    double cpu_s = 0;
};

// Runs argv with standard output to /dev/null and returns its own resource use.
ChildCost run_child(const std::vector<std::string>& args) {
    ChildCost cost;
    std::fflush(stdout);  // or the child would write our buffered lines again
    const pid_t pid = fork();
    if (pid < 0) return cost;
    if (pid == 0) {
        // _exit, unlike exit, does not run the parent's exit handlers or flush its copied buffers
        // in the child.
        if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execv does not search PATH, so --cli has to be a path to the program. It returns only on
        // failure, and the child then ends with 127, as a shell reports a command it cannot run.
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage use{};
    // wait4 reports this child alone. getrusage with RUSAGE_CHILDREN would give the largest peak
    // of all children so far, so a small run after a big one would show the wrong figure.
    if (wait4(pid, &status, 0, &use) != pid) return cost;
    // A child killed by a signal is shown as a shell shows it: SIGKILL (9) gives 137.
    cost.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Linux counts ru_maxrss in KiB, so 204800 prints as 200.0.
    cost.peak_mb = static_cast<double>(use.ru_maxrss) / 1024.0;
    cost.cpu_s = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                 static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    return cost;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Peak memory and CPU time of vantorelle-cli decode and waterfall on long recordings"};
    std::string cli;
    std::vector<double> minutes{6, 60, 120};
    int rate = 8000;
    bool keep = false;
    std::string folder;
    app.add_option("--cli", cli, "The vantorelle-cli to measure")->required();
    app.add_option("--minutes", minutes, "Recording lengths in minutes (default 6 60 120)");
    app.add_option("--rate", rate, "Sample rate of the recordings, a multiple of 8000 (default 8000)");
    app.add_option("--folder", folder,
                   "Folder for the recordings (default: a new temporary one, removed after)");
    app.add_flag("--keep", keep, "Keep the recordings");
    CLI11_PARSE(app, argc, argv);
    if (rate < 8000 || rate % 8000 != 0) {
        std::fprintf(stderr, "--rate must be a multiple of 8000\n");
        return 2;
    }
    // Noted before folder is filled in below, because the clean-up at the end depends on it.
    const bool own_folder = folder.empty();
    if (own_folder) {
        char pattern[] = "/tmp/vantorelle-peak-XXXXXX";
        // mkdtemp writes the chosen name over the X's, hence the writable array.
        if (!mkdtemp(pattern)) return 1;
        folder = pattern;
    }
    // Dereferenced without a test, so this label must stay in kBenchModes.
    const BenchMode& rtty = *find_bench_mode("RTTY45/170");
    std::u16string text;
    for (int i = 0; i < 5; ++i) text += bench_text() + u' ';  // about 7 minutes at 45.45 baud
    SessionResult result;
    const auto signal = session_encode(bench_setup(rtty, 1500), text, std::nullopt, result);

    std::printf("recording\tcommand\tpeak_MB\tcpu_s\texit\n");
    for (double m : minutes) {
        const std::string path = folder + "/rtty_" + std::to_string(static_cast<int>(m)) + "min.wav";
        if (!write_recording(path, signal, m * 60, rate)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        // Submode and frequency must match the signal encoded above, or the decoder would be
        // measured on something it cannot read.
        const ChildCost dec =
            run_child({cli, "decode", "--mode", "RTTY", "--submode", "HAM 45/170", "--freq", "1500", path});
        std::printf("%g min\tdecode\t%.1f\t%.2f\t%d\n", m, dec.peak_mb, dec.cpu_s, dec.status);
        const ChildCost wf = run_child({cli, "waterfall", path, "--out", folder + "/w.png"});
        std::printf("%g min\twaterfall\t%.1f\t%.2f\t%d\n", m, wf.peak_mb, wf.cpu_s, wf.status);
        std::fflush(stdout);
        std::filesystem::remove(folder + "/w.png");
        // Deleted before the next length is made, so without --keep the disk holds one recording
        // at a time.
        if (!keep) std::filesystem::remove(path);
    }
    // Only a folder made here is removed; one given with --folder stays, even without --keep.
    if (own_folder && !keep) std::filesystem::remove_all(folder);
    return 0;
}
