// The rig's dial frequency as the logs, the QSO record and the macros use it: the carrier the rig is
// tuned to and its sideband, the RF frequency a channel's audio frequency lands on, and the amateur
// band that holds it.
#pragma once

#include <cstdint>
#include <string>

namespace vantorelle {

struct DialFrequency {
    bool known = false;  // false while no rig reports one
    int64_t dial_hz = 0;
    bool lower = false;  // lower sideband: the audio is subtracted from the dial
};

// The RF frequency in hertz of an audio frequency (1/16 Hz), rounded; 0 when the dial is unknown.
int64_t dial_rf_hz(const DialFrequency& dial, int32_t audio_freq);
// "14071.500": kHz with three decimals; empty for 0.
std::string dial_format_khz(int64_t hz);
// "MHz" with six decimals as logs store it ("14.071500"); empty for 0.
std::string dial_format_mhz(int64_t hz);
// The amateur band ("160m" .. "70cm") holding the frequency, or empty outside every band.
std::string dial_band(int64_t hz);

}  // namespace vantorelle
