// The modes the benchmarks measure: one line per mode (and submode). A new modem joins with a line.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "channel/mode_table.h"
#include "cli/session.h"

namespace vantorelle::bench {

struct BenchMode {
    std::string_view label;  // also what the command line names
    ModeId mode;
    int submode;     // 0: the default
    int cw_wpm = 0;  // CW transmit speed; 0: the channel's default
};

inline constexpr std::array kBenchModes = {
    BenchMode{"BPSK31", kModeBpsk31, 0},
    BenchMode{"QPSK31", kModeQpsk31, 0},
    BenchMode{"BPSK63", kModePsk63, 0},
    BenchMode{"RTTY45/170", kModeRtty, 33017},
    BenchMode{"RTTY45/200", kModeRtty, 33018},
    BenchMode{"RTTY50/85", kModeRtty, 33019},
    BenchMode{"RTTY50/450", kModeRtty, 33020},
    BenchMode{"CW", kModeCw, 0, 20},
    BenchMode{"MFSK16", kModeMfsk16, 0},
    BenchMode{"MFSK8", kModeMfsk8, 0},
    BenchMode{"THROB1", kModeThrob, 33000},
    BenchMode{"THROB2", kModeThrob, 33001},
    BenchMode{"THROB4", kModeThrob, 33002},
    BenchMode{"THROBX1", kModeThrobx, 33000},
    BenchMode{"THROBX2", kModeThrobx, 33001},
};

inline const BenchMode* find_bench_mode(std::string_view label) {
    for (const BenchMode& m : kBenchModes)
        if (m.label == label) return &m;
    return nullptr;
}

// The mode's signal as the Send command makes it on channel 0 (see session_encode), at the mode's
// benchmark CW speed when it names one.
inline std::vector<int16_t> bench_encode(const BenchMode& mode, const ChannelSetup& setup, std::u16string_view text,
                                         SessionResult& result) {
    if (mode.cw_wpm == 0) return session_encode(setup, text, std::nullopt, result);
    FileStation session({}, result.errors);
    Channel& channel = session.channel(0);
    channel.cw_tx_wpm = mode.cw_wpm;  // the CW modem takes it when the mode switch builds it
    configure_channel(channel, setup);
    channel_append_tx_text(channel, text);
    channel_append_tx_text(channel, std::u16string(1, kEndMarkerKeep));
    channel_send(channel);
    session.run();
    return session.audio.played();
}

}  // namespace vantorelle::bench
