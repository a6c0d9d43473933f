// Receive throughput: samples per second through one channel of each mode, and through ten BPSK31
// channels on one capture stream, with the ratio to real time (8000 samples per second).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_modes.h"
#include "bench_text.h"
#include "cli/session.h"

using namespace vantorelle;
using namespace vantorelle::bench;

namespace {

std::vector<int16_t> signal_for(const BenchMode& mode, double freq) {
    SessionResult result;
    return session_encode(bench_setup(mode, freq), bench_text().substr(0, 120), std::nullopt, result);
}

// Feeds `signal` block by block to every open channel, as the capture dispatch does.
void run_receive(benchmark::State& state, FileStation& fs, const std::vector<int16_t>& signal, int channels) {
    std::size_t pos = 0;
    for (auto _ : state) {
        if (pos + kBlockSamples > signal.size()) pos = 0;
        const int16_t* block = signal.data() + pos;
        for (auto& channel : fs.station.channels)
            if (channel && channel->modem_ops.rx_process) channel->modem_ops.rx_process(*channel, block, kBlockSamples);
        pos += kBlockSamples;
    }
    state.SetItemsProcessed(state.iterations() * kBlockSamples);
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlockSamples / 8000.0,
                                                      benchmark::Counter::kIsRate);
    state.counters["channels"] = channels;
}

void BM_ReceiveOneChannel(benchmark::State& state) {
    const BenchMode& mode = kBenchModes[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::string(mode.label));
    const auto signal = signal_for(mode, 1500);
    std::vector<std::string> errors;
    FileStation fs({}, errors);
    configure_channel(fs.channel(0), bench_setup(mode, 1500));
    run_receive(state, fs, signal, 1);
}

void BM_ReceiveTenBpsk31(benchmark::State& state) {
    const auto signal = signal_for(kBenchModes[0], 1500);
    std::vector<std::string> errors;
    FileStation fs({}, errors);
    for (int i = 0; i < 10; ++i) {
        if (i > 0) channel_open_new(fs.station);
        configure_channel(*station_current(fs.station), bench_setup(kBenchModes[0], 600.0 + 200.0 * i));
    }
    run_receive(state, fs, signal, 10);
}

}  // namespace

BENCHMARK(BM_ReceiveOneChannel)->DenseRange(0, static_cast<int>(kBenchModes.size()) - 1);
BENCHMARK(BM_ReceiveTenBpsk31);
BENCHMARK_MAIN();
