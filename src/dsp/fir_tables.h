// The stored coefficient tables of the PSK and CW receivers, single precision; the filters use their
// Q15 conversions (see coef_to_q15).
#pragma once

namespace vantorelle {

extern const float kPskMatchedFilter[64];  // Hann shape, taps sum to 0.5
extern const float kPskSecondFilter[64];   // symmetric about tap 32
extern const float kCwFrontFilter[65];     // taps 0..63 symmetric, tap 64 is 0

}  // namespace vantorelle
