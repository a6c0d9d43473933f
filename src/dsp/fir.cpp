// Creation, design and release of FIR filters; the per-sample step is inline in the header.
#include "dsp/fir.h"

#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

namespace vantorelle {

namespace {

template <typename Real>
std::vector<int32_t> to_q15(const Real* values, int n) {
    std::vector<int32_t> out;
    if (values == nullptr || n <= 0) return out;
    try {
        out.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return {};
    }
    for (int k = 0; k < n; ++k) {
        double v = std::floor(static_cast<double>(values[k]) * 32767.0 + 0.5);
        if (std::isnan(v)) v = 0.0;
        if (v > 32767.0) v = 32767.0;
        if (v < -32767.0) v = -32767.0;
        out[k] = static_cast<int32_t>(v);
    }
    return out;
}

template <typename Real>
std::unique_ptr<FirFilter> create(int length, int decimation, const Real* coefs_i, const Real* coefs_q) {
    if (length < 1 || length > 1023 || decimation < 1) return nullptr;
    std::unique_ptr<FirFilter> f;
    try {
        f = std::make_unique<FirFilter>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    f->length = length;
    f->decimation = decimation;
    f->pointer = length;
    f->counter = 0;
    f->coef_i = to_q15(coefs_i, length);
    f->coef_q = to_q15(coefs_q, length);
    // An empty result for a table that was given means the conversion ran out of memory.
    if ((coefs_i != nullptr && f->coef_i.empty()) || (coefs_q != nullptr && f->coef_q.empty()))
        return nullptr;
    return f;
}

}  // namespace

std::vector<int32_t> coef_to_q15(const double* values, int n) {
    return to_q15(values, n);
}

std::vector<int32_t> coef_to_q15(const float* values, int n) {
    return to_q15(values, n);
}

std::unique_ptr<FirFilter> fir_create(int length, int decimation, const float* coefs_i,
                                      const float* coefs_q) {
    return create(length, decimation, coefs_i, coefs_q);
}

std::unique_ptr<FirFilter> fir_create_d(int length, int decimation, const double* coefs_i,
                                        const double* coefs_q) {
    return create(length, decimation, coefs_i, coefs_q);
}

std::unique_ptr<FirFilter> fir_lowpass(int length, int decimation, double cutoff) {
    if (length < 1 || length > 1023) return nullptr;
    std::vector<double> taps;
    try {
        taps.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    constexpr double pi = std::numbers::pi;
    const double centre = (length - 1) * 0.5;
    double sum = 0.0;
    for (int i = 0; i < length; ++i) {
        const double x = 2.0 * cutoff * (i - centre);
        const double sinc = std::fabs(x) < 1e-10 ? 1.0 : std::sin(pi * x) / (pi * x);
        // A single tap has no window span; its Hamming weight is taken as 1.
        const double w = length > 1 ? 0.54 - 0.46 * std::cos(2.0 * pi * i / (length - 1)) : 1.0;
        const double h = cutoff * sinc;
        taps[i] = 2.0 * w * h;
        sum += std::fabs(taps[i]);
    }
    if (sum > 0.0) {
        for (double& t : taps) t /= sum;
    }
    return create(length, decimation, taps.data(), taps.data());
}

void fir_free(std::unique_ptr<FirFilter>& filter) {
    filter.reset();
}

namespace detail {
void fir_rewind(FirFilter& f) {
    const size_t n = static_cast<size_t>(f.length);
    std::memmove(f.buf_i.data(), f.buf_i.data() + 1024 - n, n * sizeof(int32_t));
    std::memmove(f.buf_q.data(), f.buf_q.data() + 1024 - n, n * sizeof(int32_t));
    f.pointer = f.length;
}
}  // namespace detail

}  // namespace vantorelle
