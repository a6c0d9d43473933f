// The modes the benchmarks measure: one line per mode (and submode). A new modem joins with a line.
#pragma once

#include <array>
#include <string_view>

#include "channel/mode_table.h"

namespace vantorelle::bench {

struct BenchMode {
    std::string_view label;  // also what the command line names
    ModeId mode;
    int submode;  // 0: the default
};

inline constexpr std::array kBenchModes = {
    BenchMode{"BPSK31", kModeBpsk31, 0},
    BenchMode{"QPSK31", kModeQpsk31, 0},
    BenchMode{"BPSK63", kModePsk63, 0},
};

inline const BenchMode* find_bench_mode(std::string_view label) {
    for (const BenchMode& m : kBenchModes)
        if (m.label == label) return &m;
    return nullptr;
}

}  // namespace vantorelle::bench
