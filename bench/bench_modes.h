// The modes the benchmarks measure: one line per mode (and submode). A new modem joins with a line.
#pragma once

#include <array>
#include <string_view>

#include "cli/session.h"
#include "modems/mode_table.h"

namespace vantorelle::bench {

struct BenchMode {
    std::string_view label;  // also what the command line names
    ModeId mode;
    int submode;            // 0: the default
    int cw_wpm = 0;         // CW speed; 0: the channel's default
    bool capitals = false;  // the code has no lower case: the receiver prints capitals, which are no errors
};

inline constexpr std::array kBenchModes = {
    BenchMode{"BPSK31", kModeBpsk31, 0},
    BenchMode{"QPSK31", kModeQpsk31, 0},
    BenchMode{"BPSK63", kModePsk63, 0},
    BenchMode{"RTTY45/170", kModeRtty, 33017, 0, true},
    BenchMode{"RTTY45/200", kModeRtty, 33018, 0, true},
    BenchMode{"RTTY50/85", kModeRtty, 33019, 0, true},
    BenchMode{"RTTY50/450", kModeRtty, 33020, 0, true},
    BenchMode{"CW", kModeCw, 0, 20, true},
    BenchMode{"MFSK16", kModeMfsk16, 0},
    BenchMode{"MFSK8", kModeMfsk8, 0},
    BenchMode{"THROB1", kModeThrob, 33000, 0, true},
    BenchMode{"THROB2", kModeThrob, 33001, 0, true},
    BenchMode{"THROB4", kModeThrob, 33002, 0, true},
    BenchMode{"THROBX1", kModeThrobx, 33000, 0, true},
    BenchMode{"THROBX2", kModeThrobx, 33001, 0, true},
    BenchMode{"OLIVIA4-250", kModeOlivia, 33010},
    BenchMode{"OLIVIA4-500", kModeOlivia, 33011},
    BenchMode{"OLIVIA16-500", kModeOlivia, 33012},
    BenchMode{"OLIVIA16-1K", kModeOlivia, 33013},
    BenchMode{"OLIVIA8-250", kModeOlivia, 33014},
    BenchMode{"OLIVIA8-500", kModeOlivia, 33015},
    BenchMode{"OLIVIA32-1K", kModeOlivia, 33016},
    BenchMode{"CONTESTIA4-250", kModeContestia, 33010, 0, true},
    BenchMode{"CONTESTIA4-500", kModeContestia, 33011, 0, true},
    BenchMode{"CONTESTIA16-500", kModeContestia, 33012, 0, true},
    BenchMode{"CONTESTIA16-1K", kModeContestia, 33013, 0, true},
    BenchMode{"CONTESTIA8-250", kModeContestia, 33014, 0, true},
    BenchMode{"CONTESTIA8-500", kModeContestia, 33015, 0, true},
    BenchMode{"CONTESTIA32-1K", kModeContestia, 33016, 0, true},
    BenchMode{"RTTYM4-250", kModeRttym, 33010, 0, true},
    BenchMode{"RTTYM4-500", kModeRttym, 33011, 0, true},
    BenchMode{"RTTYM16-500", kModeRttym, 33012, 0, true},
    BenchMode{"RTTYM16-1K", kModeRttym, 33013, 0, true},
    BenchMode{"RTTYM8-250", kModeRttym, 33014, 0, true},
    BenchMode{"RTTYM8-500", kModeRttym, 33015, 0, true},
    BenchMode{"RTTYM32-1K", kModeRttym, 33016, 0, true},
};

inline const BenchMode* find_bench_mode(std::string_view label) {
    for (const BenchMode& m : kBenchModes)
        if (m.label == label) return &m;
    return nullptr;
}

// The channel a benchmark sends and receives the mode on.
inline ChannelSetup bench_setup(const BenchMode& mode, double freq_hz) {
    ChannelSetup setup;
    setup.mode = mode.mode;
    setup.submode = mode.submode;
    setup.freq_hz = freq_hz;
    if (mode.cw_wpm) setup.cw_wpm = mode.cw_wpm;
    return setup;
}

}  // namespace vantorelle::bench
