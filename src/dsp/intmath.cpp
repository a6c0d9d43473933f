// Integer square root, binary-angle arctangent, phase difference and fixed-point decibels.
#include "dsp/intmath.h"

#include <cstring>

#include "dsp/simd.h"

// Vector values pass only between helpers inlined into each build, so the compiler's note that their
// calling convention differs between instruction sets does not apply.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace vantorelle {

namespace {

// Entry k = round(65536 × 10 log10((64 + k) / 128)): the mantissa below the leading one, 6 bits.
constexpr int32_t kDbMantissa[64] = {
    -197283, -192870, -188525, -184245, -180028, -175873, -171778, -167740, -163760, -159834, -155961,
    -152141, -148371, -144651, -140978, -137352, -133772, -130236, -126744, -123294, -119885, -116517,
    -113188, -109898, -106645, -103429, -100249, -97104,  -93993,  -90916,  -87872,  -84860,  -81880,
    -78930,  -76011,  -73122,  -70261,  -67429,  -64625,  -61848,  -59098,  -56375,  -53677,  -51004,
    -48357,  -45733,  -43134,  -40558,  -38006,  -35476,  -32968,  -30482,  -28018,  -25575,  -23153,
    -20751,  -18369,  -16007,  -13664,  -11341,  -9036,   -6750,   -4482,   -2232,
};

constexpr int64_t kAtanSteps[5] = {4836, 2555, 1297, 651, 326};  // atan(2^-k), k = 1..5, binary angle

// The arctangent on 64-bit values: for inputs whose 32-bit working values do not overflow, the result is
// the same as in 32 bits; beyond that it stays correct where 32 bits would wrap.
int32_t atan2_wide(int64_t y, int64_t x) {
    if (x == 0 && y == 0) return 0;
    int64_t acc = 0;
    if (y < 0) {
        x = -x;
        y = -y;
        acc = -32768;
    }
    if (x < 0) {
        const int64_t t = x;
        x = y;
        y = -t;
        acc += 16384;
    }
    if (y > x) {
        const int64_t t = x;
        x = t + y;
        y = y - t;
        acc += 8192;
    }
    for (int k = 1; k <= 5; ++k) {
        const int64_t ys = y << k;
        if (ys > x) {
            const int64_t t = x;
            x = y + (t << k);
            y = ys - t;
            acc += kAtanSteps[k - 1];
        }
    }
    return static_cast<int32_t>(acc + (y * 10427) / x);
}

// |x| and the running maximum in 32-bit lanes, where -32768 has its magnitude.
[[gnu::always_inline]] inline int32_t peak_body(const int16_t* samples, int n) {
    using simd::I32x8;
    using I16x8 = int16_t __attribute__((vector_size(16)));
    I32x8 peak{};
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        I16x8 raw;
        std::memcpy(&raw, samples + i, sizeof raw);
        const I32x8 v = __builtin_convertvector(raw, I32x8);
        const I32x8 sign = v >> 31;
        const I32x8 mag = (v ^ sign) - sign;
        const I32x8 larger = mag > peak;  // all ones where the new value wins
        peak = (mag & larger) | (peak & ~larger);
    }
    int32_t best = 0;
    for (int l = 0; l < 8; ++l) best = peak[l] > best ? peak[l] : best;
    const int32_t rest = peak_magnitude_plain(samples + i, n - i);
    return rest > best ? rest : best;
}

// Eight lanes are the most a block's peak needs; the 512-bit processors run the 256-bit build.
VANTORELLE_TARGET("avx2") int32_t peak_256(const int16_t* s, int n) {
    return peak_body(s, n);
}
int32_t peak_128(const int16_t* s, int n) {
    return peak_body(s, n);
}

}  // namespace

int32_t peak_magnitude_at(simd::Isa isa, const int16_t* samples, int n) {
    return isa == simd::Isa::k128 ? peak_128(samples, n) : peak_256(samples, n);
}

int32_t peak_magnitude(const int16_t* samples, int n) {
    static const auto peak = simd::isa_supported(simd::Isa::k256) ? peak_256 : peak_128;
    return peak(samples, n);
}

uint32_t isqrt32_plain(uint32_t x) {
    // r holds twice the root built so far; no multiplication in the loop.
    uint32_t r = 0;
    if (x >= (1u << 30)) {
        r = 0x10000;
        x -= 1u << 30;
    }
    for (int k = 14; k >= 1; --k) {
        const uint32_t t = (r + (1u << k)) << k;
        if (x >= t) {
            x -= t;
            r |= 1u << (k + 1);
        }
    }
    if (x >= r + 1) r |= 2;
    return r >> 1;
}

int32_t atan2_u16(int32_t y, int32_t x) {
    return atan2_wide(y, x);
}

int32_t phase_diff(ComplexI32 a, ComplexI32 b) {
    int64_t y = int64_t{a.re} * b.im - int64_t{b.re} * a.im;
    int64_t x = int64_t{b.re} * a.re + int64_t{b.im} * a.im;
    // Where the 32-bit products and sums would wrap, scale both down instead; below that the values are
    // exactly the 32-bit ones.
    while (y > INT32_MAX || y < INT32_MIN || x > INT32_MAX || x < INT32_MIN) {
        y >>= 1;
        x >>= 1;
    }
    return atan2_wide(y, x);
}

int32_t db_q16(uint32_t x) {
    if (x == 0) return 0;
    int32_t n = 31;
    x <<= 1;
    while ((x & 0x80000000u) == 0) {
        --n;
        x <<= 1;
        if (n == 0) break;
    }
    return kDbMantissa[(x >> 25) & 63] + n * 197283;
}

}  // namespace vantorelle
