// White Gaussian noise at a signal-to-noise ratio measured in a 2500 Hz bandwidth: the signal power is
// the mean square of the whole recording; white noise of per-sample variance s² at 8000 Hz has
// s² × 2500 / 4000 of its power inside 2500 Hz. Where the sum would come near full scale, signal and
// noise are scaled down together, so nothing is clipped and the ratio holds.
#pragma once

#include <cstdint>
#include <vector>

namespace vantorelle::bench {

std::vector<int16_t> add_noise(const std::vector<int16_t>& signal, double snr_db, uint32_t seed);

}  // namespace vantorelle::bench
