// The status line of the current channel: what an operator glances at while tuning or transmitting.
// Input: the station; output: the texts of the line's fields, by value, for the host to show.
#pragma once

#include <cstdint>
#include <string>

namespace vantorelle {

struct Station;

struct StatusLine {
    std::u16string mode;   // "BPSK31", "RTTY HAM 45/170"
    std::u16string rx;     // "RX 1500.0 Hz"
    std::u16string tx;     // "TX 1500.0 Hz"
    std::u16string flags;  // "AFC SQL 50% TX Lock Rev", only what is on
    std::u16string state;  // "RX", "TX", "TUNE", "STOP"
    int32_t signal_db = 0;  // the channel's signal above the noise floor, whole dB
    int32_t squelch_level = 0;
};

// The fields for the current channel; empty texts without one.
StatusLine status_line(const Station& station);

// The input level meter: a peak magnitude (0..32768) in whole dB below full scale (0 at full scale,
// -90 for silence), and whether it reached the clipping level.
int status_input_dbfs(int peak);
bool status_input_clipping(int peak);

// A frequency typed by the operator ("1500", "1234.5", " 800 Hz"): the channel frequency in 1/16 Hz,
// or -1 when it is not a number within 0..4000 Hz.
int32_t status_parse_frequency(std::u16string_view text);

}  // namespace vantorelle
