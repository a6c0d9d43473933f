#include "modems/mfsk_demapper.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "dsp/intmath.h"

namespace vantorelle {

namespace {

constexpr int32_t kUnit = 16;       // metrics and arguments in 1/16
constexpr int32_t kI0Table = 1024;  // ln I0 tabulated up to x = 64
constexpr int32_t kJacobian = 160;  // ln(1 + e^-d) tabulated up to d = 10
constexpr int64_t kMaxArgument = int64_t{1} << 24;
constexpr int32_t kSoftPerNat = 8;    // soft units per nat of log-likelihood ratio
constexpr int32_t kAverageShift = 4;  // the level estimates follow over some 16 symbols

struct Tables {
    std::array<int32_t, kI0Table> log_i0{};
    std::array<int32_t, kJacobian> jacobian{};
};

const Tables& tables() {
    static const Tables t = [] {
        Tables out;
        for (int32_t i = 0; i < kI0Table; ++i)
            out.log_i0[static_cast<std::size_t>(i)] = static_cast<int32_t>(
                std::lround(kUnit * std::log(std::cyl_bessel_i(0.0, double(i) / kUnit))));
        for (int32_t i = 0; i < kJacobian; ++i)
            out.jacobian[static_cast<std::size_t>(i)] =
                static_cast<int32_t>(std::lround(kUnit * std::log1p(std::exp(-double(i) / kUnit))));
        return out;
    }();
    return t;
}

// ln(e^a + e^b), all in 1/16: the larger plus a correction that fades as they part.
int32_t log_add(int32_t a, int32_t b) {
    const int32_t hi = std::max(a, b);
    const int32_t d = hi - std::min(a, b);
    return d < kJacobian ? hi + tables().jacobian[static_cast<std::size_t>(d)] : hi;
}

uint32_t follow(uint32_t mean, uint32_t x) {
    const int64_t m = mean;
    return static_cast<uint32_t>(m + ((int64_t{x} - m) >> kAverageShift));
}

}  // namespace

int32_t mfsk_log_i0(int64_t x) {
    x = std::clamp<int64_t>(x, 0, kMaxArgument);
    if (x < kI0Table) return tables().log_i0[static_cast<std::size_t>(x)];
    // x − ½ ln(2πx): ½ ln 2π = 0.919, ½ ln 2 = 0.3466 per octave, the octave from the bit length of x.
    const int32_t octaves = 64 - std::countl_zero(static_cast<uint64_t>(x)) - 5;  // log2(x / 16), floored
    return static_cast<int32_t>(x) - (15 + (octaves * 2 + 1) * 111 / 40);
}

MfskDemapper mfsk_demapper(int32_t bits) {
    MfskDemapper d;
    d.bits = bits;
    d.tones = 1 << bits;
    tables();  // built with the modem, not in the middle of the first received symbol
    return d;
}

int32_t mfsk_demap(MfskDemapper& d, const uint32_t* energy, uint8_t* soft) {
    int32_t best = 0;
    uint64_t total = 0;
    for (int32_t t = 0; t < d.tones; ++t) {
        total += energy[t];
        if (energy[t] > energy[best]) best = t;
    }
    const uint32_t others =
        static_cast<uint32_t>((total - energy[best]) / static_cast<uint64_t>(d.tones - 1));
    d.noise = follow(d.noise, others);
    d.peak = follow(d.peak, energy[best]);
    if (d.noise == 0) {
        std::fill(soft, soft + d.bits, uint8_t{128});
        return best;
    }
    // The amplitude of the tone sent: the strongest tone's mean energy less the noise it carries, never
    // below a quarter of the noise so an empty channel still gives finite, small ratios.
    const uint32_t signal = std::max(d.peak > d.noise ? d.peak - d.noise : 0u, d.noise / 4);
    const int64_t amplitude = isqrt32(signal);

    std::array<int32_t, 32> metric{};
    for (int32_t t = 0; t < d.tones; ++t) {
        // x = 2 A r / σ², in 1/16.
        const int64_t r = isqrt32(energy[t]);
        metric[static_cast<std::size_t>(t)] = mfsk_log_i0(2 * kUnit * amplitude * r / int64_t{d.noise});
    }
    for (int32_t j = 0; j < d.bits; ++j) {
        const int32_t shift = d.bits - 1 - j;
        int32_t with = INT32_MIN / 2;
        int32_t without = INT32_MIN / 2;
        for (int32_t t = 0; t < d.tones; ++t) {
            const int32_t m = metric[static_cast<std::size_t>(t)];
            if (((t ^ (t >> 1)) >> shift) & 1) {
                with = log_add(with, m);
            } else {
                without = log_add(without, m);
            }
        }
        const int64_t llr = int64_t{with} - without;  // 1/16 nat
        soft[j] = static_cast<uint8_t>(std::clamp<int64_t>(128 + llr * kSoftPerNat / kUnit, 0, 255));
    }
    return best;
}

}  // namespace vantorelle
