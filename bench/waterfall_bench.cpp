// Waterfall cost: one spectrum line (window, FFT, power, decibels, level and colours) at each zoom, and
// the ratio to real time of whole capture blocks at each zoom with the fastest line rate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "cli/memory_host.h"
#include "waterfall/waterfall.h"

using namespace vantorelle;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Ten seconds of noise with three carriers, so the level and colour steps see a real spectrum.
const std::vector<int16_t>& test_signal() {
    static const std::vector<int16_t> signal = [] {
        std::vector<int16_t> s(80000);
        std::mt19937 rng(1);
        std::normal_distribution<double> noise(0.0, 1500.0);
        for (std::size_t i = 0; i < s.size(); ++i) {
            double v = noise(rng);
            for (double f : {800.0, 1500.0, 2200.0})
                v += 4000 * std::sin(2 * kPi * f * static_cast<double>(i) / 8000);
            s[i] = static_cast<int16_t>(std::clamp(v, -32000.0, 32000.0));
        }
        return s;
    }();
    return signal;
}

struct Bench {
    Bench(int zoom, int speed) {
        waterfall_init(wf, settings);
        waterfall_set_zoom(wf, zoom, false);
        waterfall_set_speed(wf, speed);
        waterfall_resize(wf, 640, 160 + kWaterfallBarHeight, WaterfallResize::kClear);
    }
    MemorySettings settings;
    Waterfall wf;
};

// Each iteration feeds one hop, which completes exactly one frame: the cost of one line.
void BM_WaterfallLine(benchmark::State& state) {
    Bench b(static_cast<int>(state.range(0)), 3);
    const std::vector<int16_t>& s = test_signal();
    const int hop = waterfall_hop(3);
    waterfall_feed(b.wf, s.data(), b.wf.fft_size);  // the first frame
    std::size_t pos = static_cast<std::size_t>(b.wf.fft_size);
    const int64_t before = b.wf.lines;
    for (auto _ : state) {
        if (pos + static_cast<std::size_t>(hop) > s.size()) pos = 0;
        waterfall_feed(b.wf, s.data() + pos, hop);
        pos += static_cast<std::size_t>(hop);
    }
    if (b.wf.lines - before != state.iterations()) state.SkipWithError("not one line per hop");
    state.counters["fft_size"] = b.wf.fft_size;
    state.counters["lines_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WaterfallLine)->DenseRange(0, 3)->ArgName("zoom");

// Capture blocks of 2000 samples through the feed; x_realtime is seconds of audio per second of work.
void BM_WaterfallRealTime(benchmark::State& state) {
    Bench b(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::vector<int16_t>& s = test_signal();
    constexpr int kBlock = 2000;
    std::size_t pos = 0;
    for (auto _ : state) {
        if (pos + kBlock > s.size()) pos = 0;
        waterfall_feed(b.wf, s.data() + pos, kBlock);
        pos += kBlock;
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlock / 8000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WaterfallRealTime)
    ->ArgNames({"zoom", "speed"})
    ->Args({0, 3})
    ->Args({1, 3})
    ->Args({2, 3})
    ->Args({3, 3})
    ->Args({1, 1});

}  // namespace

BENCHMARK_MAIN();
