// Receive throughput: samples per second through one channel of each mode, through ten BPSK31
// channels on one capture stream and through ten channels of different modes listening to their ten
// signals at once, with the ratio to real time (8000 samples per second).
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>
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

// One channel each of ten modes an operator might watch together, every one on its own signal.
constexpr std::array<std::string_view, 10> kTenMixed = {"BPSK31", "QPSK31",  "BPSK63", "RTTY45/170",  "CW",
                                                        "MFSK16", "MFSK8",   "THROB2", "THROBX2", "OLIVIA8-500"};

void BM_ReceiveTenMixed(benchmark::State& state) {
    std::vector<int32_t> sum;
    std::vector<std::string> errors;
    FileStation fs({}, errors);
    for (std::size_t i = 0; i < kTenMixed.size(); ++i) {
        const BenchMode& mode = *find_bench_mode(kTenMixed[i]);
        const double freq = 500.0 + 300.0 * static_cast<double>(i);
        const auto signal = signal_for(mode, freq);
        if (sum.size() < signal.size()) sum.resize(signal.size());
        for (std::size_t n = 0; n < signal.size(); ++n) sum[n] += signal[n];
        if (i > 0) channel_open_new(fs.station);
        configure_channel(*station_current(fs.station), bench_setup(mode, freq));
    }
    std::vector<int16_t> mixed(sum.size());
    for (std::size_t n = 0; n < sum.size(); ++n) mixed[n] = static_cast<int16_t>(sum[n] / 10);
    run_receive(state, fs, mixed, 10);
}

}  // namespace

BENCHMARK(BM_ReceiveOneChannel)->DenseRange(0, static_cast<int>(kBenchModes.size()) - 1);
BENCHMARK(BM_ReceiveTenBpsk31);
BENCHMARK(BM_ReceiveTenMixed);
BENCHMARK_MAIN();
