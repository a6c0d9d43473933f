// A fixed receive workload for instruction counting under callgrind: one channel of the named mode
// decodes `--seconds` of its own signal. Instructions per input sample = the total count of
// `receive_workload` divided by the sample count this prints.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <vector>

#include "bench_modes.h"
#include "bench_text.h"
#include "cli/session.h"

using namespace vantorelle;
using namespace vantorelle::bench;

namespace {

__attribute__((noinline)) void receive_workload(Channel& channel, const std::vector<int16_t>& signal, long samples) {
    long done = 0;
    std::size_t pos = 0;
    while (done < samples) {
        if (pos + kBlockSamples > signal.size()) pos = 0;
        channel.modem_ops.rx_process(channel, signal.data() + pos, kBlockSamples);
        pos += kBlockSamples;
        done += kBlockSamples;
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Receive workload for callgrind"};
    std::string label = "BPSK31";
    double seconds = 10;
    app.add_option("--mode", label, "Mode label");
    app.add_option("--seconds", seconds, "Seconds of signal to decode");
    CLI11_PARSE(app, argc, argv);
    const BenchMode* mode = find_bench_mode(label);
    if (!mode) {
        std::fprintf(stderr, "unknown mode label '%s'\n", label.c_str());
        return 2;
    }
    const ChannelSetup setup = bench_setup(*mode, 1500);
    SessionResult result;
    const auto signal = session_encode(setup, bench_text().substr(0, 120), std::nullopt, result);
    std::vector<std::string> errors;
    FileStation fs({}, errors);
    configure_channel(fs.channel(0), setup);
    const long samples = static_cast<long>(seconds * 8000) / kBlockSamples * kBlockSamples;
    receive_workload(fs.channel(0), signal, samples);
    std::printf("%s: %ld samples decoded\n", mode->label.data(), samples);
    return 0;
}
