#include "noise.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace vantorelle::bench {
namespace {

constexpr double kMaxRms = 6000;  // about 5.5 standard deviations below full scale

}  // namespace

std::vector<int16_t> add_noise(const std::vector<int16_t>& signal, double snr_db, uint32_t seed) {
    double power = 0;
    for (int16_t s : signal) power += static_cast<double>(s) * s;
    power /= std::max<std::size_t>(signal.size(), 1);
    const double noise_in_band = power / std::pow(10.0, snr_db / 10.0);
    const double sigma = std::sqrt(noise_in_band * 4000.0 / 2500.0);
    // Signal and noise are scaled together so that their sum is not clipped (the SNR is unchanged).
    const double total_rms = std::sqrt(power + sigma * sigma);
    const double scale = std::min(1.0, kMaxRms / std::max(total_rms, 1.0));
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, sigma);
    std::vector<int16_t> out(signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const double v = std::round(scale * (signal[i] + gauss(rng)));
        out[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    return out;
}

}  // namespace vantorelle::bench
