#include "modems/throb_rx.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <new>
#include <numbers>

#include "dsp/mix_scaled.h"
#include "dsp/sine.h"

namespace vantorelle {

namespace {

constexpr int kInputTaps = 127;
constexpr int kDecimation = 32;        // 8000 Hz down to 250 Hz
constexpr int kLnI0Steps = 4;          // table entries per unit of x
constexpr int kLnI0Entries = 4096;     // x up to 1024
constexpr int32_t kCoherent = 176;     // pairs agree with θ: cosine of the error, Q8, on average
constexpr int64_t kHeardEnergy = 16384;  // a tone of about one input step, in sums >> 8 squared

// ln I0(x): the power series while it converges quickly, the asymptotic series above.
double ln_bessel_i0(double x) {
    if (x < 30.0) {
        const double q = x * x / 4.0;
        double term = 1.0;
        double sum = 1.0;
        for (int k = 1; k < 200 && term > 1e-17 * sum; ++k) {
            term *= q / (static_cast<double>(k) * k);
            sum += term;
        }
        return std::log(sum);
    }
    return x - 0.5 * std::log(2.0 * std::numbers::pi * x) + std::log1p(1.0 / (8.0 * x) + 9.0 / (128.0 * x * x));
}

// ln I0 of x in Q8, the result in Q8; linear past the table, where it grows like x.
int64_t ln_i0_q8(const ThrobRx& rx, int64_t x_q8) {
    const int64_t last = kLnI0Entries - 1;
    const int64_t i = x_q8 * kLnI0Steps >> 8;
    if (i >= last) return rx.ln_i0[last] + (x_q8 - (last << 8) / kLnI0Steps);
    return rx.ln_i0[static_cast<std::size_t>(i)];
}

// Gain of the input filter at f Hz against its gain at 0 Hz.
double input_gain(const FirFilter& f, double hz) {
    std::complex<double> sum = 0.0;
    double dc = 0.0;
    for (int i = 0; i < f.length; ++i) {
        const double c = f.coef_i[static_cast<std::size_t>(i)];
        sum += std::polar(c, -2.0 * std::numbers::pi * hz * i / 8000.0);
        dc += c;
    }
    return dc != 0.0 ? std::abs(sum) / std::abs(dc) : 1.0;
}

// floor(sqrt(v)) bit by bit; 0 for v <= 0.
int64_t isqrt64(int64_t v) {
    if (v <= 0) return 0;
    auto x = static_cast<uint64_t>(v);
    uint64_t root = 0;
    uint64_t bit = uint64_t{1} << 62;
    while (bit > x) bit >>= 2;
    while (bit != 0) {
        if (x >= root + bit) {
            x -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return static_cast<int64_t>(root);
}

// The angle of (re, im) in binary units, the parts first brought into 32 bits together.
int32_t angle_of(int64_t re, int64_t im) {
    // Most of the halvings at once: below 2^(b - 1) in magnitude (b the bits of the larger part) neither
    // part can come into range, so b - 30 halvings are always due; the loop does the rest one at a time.
    const uint64_t bits = static_cast<uint64_t>(re ^ (re >> 63)) | static_cast<uint64_t>(im ^ (im >> 63));
    const int b = bits == 0 ? 0 : 64 - __builtin_clzll(bits);
    if (b > 30) {
        re >>= b - 30;
        im >>= b - 30;
    }
    while (re > INT32_MAX / 2 || re < -(INT32_MAX / 2) || im > INT32_MAX / 2 || im < -(INT32_MAX / 2)) {
        re >>= 1;
        im >>= 1;
    }
    return atan2_u16(static_cast<int32_t>(im), static_cast<int32_t>(re));
}

// dB × 256 of a ratio given as numerator and denominator (both >= 0).
int32_t ratio_db_q8(int64_t num, int64_t den) {
    if (den < 1) den = 1;
    if (num < 1) num = 1;
    while (num > (int64_t{1} << 31) || den > (int64_t{1} << 31)) {
        num >>= 1;
        den >>= 1;
        if (den < 1) den = 1;
    }
    if (num < 1) num = 1;
    return (db_q16(static_cast<uint32_t>(num)) - db_q16(static_cast<uint32_t>(den))) >> 8;
}

struct ComplexI64 {
    int64_t re;
    int64_t im;
};

// Every tone's correlation over each sub-window of the window and over each half of one, raw products
// >> 8; a sub-window's sum is taken from its halves' before the shift, so it is what a whole one gives.
void correlate(ThrobRx& rx) {
    const ComplexI32* w = rx.window.data();
    const int32_t half = rx.sub / 2;
    for (int32_t k = 0; k < rx.tones; ++k) {
        const ComplexI32* c = rx.correlators.data() + static_cast<std::ptrdiff_t>(k) * rx.n;
        ComplexI32* out = rx.sums.data() + static_cast<std::ptrdiff_t>(k) * rx.subs;
        ComplexI32* halves = rx.halves.data() + static_cast<std::ptrdiff_t>(k) * 2 * rx.subs;
        for (int32_t m = 0; m < 2 * rx.subs; ++m) {
            const int32_t base = m * half;
            uint32_t re = 0;
            uint32_t im = 0;
            for (int32_t i = base; i < base + half; ++i) {
                re += static_cast<uint32_t>(w[i].re) * static_cast<uint32_t>(c[i].re) -
                      static_cast<uint32_t>(w[i].im) * static_cast<uint32_t>(c[i].im);
                im += static_cast<uint32_t>(w[i].im) * static_cast<uint32_t>(c[i].re) +
                      static_cast<uint32_t>(w[i].re) * static_cast<uint32_t>(c[i].im);
            }
            halves[m] = ComplexI32{static_cast<int32_t>(re), static_cast<int32_t>(im)};
        }
        for (int32_t m = 0; m < rx.subs; ++m) {
            const ComplexI32 a = halves[2 * m];
            const ComplexI32 b = halves[2 * m + 1];
            out[m] = ComplexI32{static_cast<int32_t>(static_cast<uint32_t>(a.re) + static_cast<uint32_t>(b.re)) >> 8,
                                static_cast<int32_t>(static_cast<uint32_t>(a.im) + static_cast<uint32_t>(b.im)) >> 8};
        }
        for (int32_t m = 0; m < 2 * rx.subs; ++m) halves[m] = ComplexI32{halves[m].re >> 8, halves[m].im >> 8};
    }
}

// The turns of tone k from each of `count` correlations to the next, summed: its frequency error.
void add_turns(const ComplexI32* s, int32_t count, int64_t& re, int64_t& im) {
    for (int32_t m = 0; m + 1 < count; ++m) {
        const int64_t ar = s[m].re, ai = s[m].im, br = s[m + 1].re, bi = s[m + 1].im;
        re += br * ar + bi * ai;
        im += bi * ar - br * ai;
    }
}

// A turn per sub-window (65536 per cycle), which wraps a tone half a spacing off, freed of the wrap by
// the turn per half sub-window (`coarse`), which does not: within a spacing either way.
int32_t unwrapped_turn(int32_t fine, int32_t coarse) {
    const int32_t predicted = 2 * coarse;
    int32_t best = fine;
    for (const int32_t k : {-65536, 65536})
        if (std::abs(fine + k - predicted) < std::abs(best - predicted)) best = fine + k;
    return best;
}

// e^(-j angle) × z, angle in binary units.
ComplexI64 rotate(ComplexI64 z, int32_t angle) {
    const Phase ph = static_cast<Phase>(-angle) << 16;
    const int64_t c = sine_q15(ph + (1u << 30));
    const int64_t s = sine_q15(ph);
    return ComplexI64{(z.re * c - z.im * s) >> 15, (z.re * s + z.im * c) >> 15};
}

int64_t energy_of(ComplexI64 z) {
    return z.re * z.re + z.im * z.im;
}

// An angle of 2^20 per turn brought within half a turn.
int32_t wrap_fine(int32_t angle) {
    return static_cast<int32_t>(static_cast<uint32_t>(angle) << 12) >> 12;
}

// Cosine and sine, Q15, of a binary angle (65536 per turn).
int32_t cos_u16(int32_t angle) {
    return sine_q15((static_cast<Phase>(angle) << 16) + (1u << 30));
}
int32_t sin_u16(int32_t angle) {
    return sine_q15(static_cast<Phase>(angle) << 16);
}

// Until θ is known, every pair's turn is kept as evidence, referred to where the window first stood
// (the window's moves since taken out), one average per spread d; the θ that agrees best with all of
// them, weighed over a grid of a 256th of a turn, is taken once the agreement is clear.
void search_pair_phase(ThrobRx& rx, int d, int32_t turn) {
    const int32_t ref = turn - d * rx.moved;
    for (Evidence& e : rx.evidence) {
        e.re -= e.re >> 5;
        e.im -= e.im >> 5;
    }
    rx.evidence[d].re += cos_u16(ref);
    rx.evidence[d].im += sin_u16(ref);
    rx.evidence_count += 256 - (rx.evidence_count >> 5);  // Q8
    if (rx.evidence_count < 6 * 256) return;
    int64_t scores[256];
    int best_i = 0;
    for (int i = 0; i < 256; ++i) {
        int64_t score = 0;
        for (int k = 1; k < rx.tones; ++k) {
            const auto j = static_cast<std::size_t>((k * i) & 255);
            score += rx.evidence[k].re * rx.grid_cos[j] + rx.evidence[k].im * rx.grid_sin[j];
        }
        scores[i] = score;
        if (score > scores[best_i]) best_i = i;
    }
    // The best must stand alone: spreads of one kind only (all even, say) leave twins a turn / d apart.
    int64_t rival = INT64_MIN;
    for (int i = 0; i < 256; ++i)
        if (std::abs(static_cast<int8_t>(i - best_i)) > 16) rival = std::max(rival, scores[i]);
    // Mean agreement, Q8: the score over the pairs seen, each at most 32767 × 32767 (about 2^30).
    const auto mean = static_cast<int32_t>((scores[best_i] >> 14) / rx.evidence_count);
    const auto rival_mean = static_cast<int32_t>((rival >> 14) / rx.evidence_count);
    // Random turns (a sender whose tones start apart) line up by chance at some θ; over N pairs their
    // best agreement falls like 2 / sqrt(N), so the agreement must stand well clear of that.
    const int64_t z2 = static_cast<int64_t>(mean) * mean * rx.evidence_count;  // mean² N, Q24
    if (mean < kCoherent || mean - rival_mean < 64 || z2 < int64_t{12} * 65536 * 256) return;
    const int32_t best_c = best_i * 256;
    rx.theta = wrap_fine(static_cast<int32_t>(static_cast<int16_t>(best_c + rx.moved)) * 16);
    rx.coherence = mean;
}

// Both tones of a pair start a symbol in the same phase, so seen from a window that starts δ late,
// tone k stands turned by k × θ, θ = 2π × spacing × δ. With θ known the pair adds up coherently (some
// 2 dB over adding energies). θ is found from the pairs decided (above), then followed; while the
// pairs do not agree with it (no lock yet, or a sender that does not start its tones together) the
// tones are weighed by energy alone.
void follow_pair_phase(ThrobRx& rx, const ComplexI64* x, int lo, int hi) {
    const int d = hi - lo;
    if (d == 0) return;
    const ComplexI64 a = x[lo];
    const ComplexI64 b = x[hi];
    const int32_t turn = angle_of(b.re * a.re + b.im * a.im, b.im * a.re - b.re * a.im);
    if (rx.coherence < kCoherent) {
        search_pair_phase(rx, d, turn);
        return;
    }
    const int32_t error = wrap_fine(turn * 16 - d * rx.theta);  // within half a turn
    // Agreement: the cosine of the error, Q8, smoothed over about eight pairs.
    const int32_t agree = cos_u16(error >> 4) >> 7;
    rx.coherence += (agree - rx.coherence) / 8;
    if (rx.coherence < kCoherent) {
        // Lost: the search starts afresh.
        for (auto& e : rx.evidence) e = Evidence{};
        rx.evidence_count = 0;
        return;
    }
    rx.theta = wrap_fine(rx.theta + error / d / 16);
}

void decide(ThrobRx& rx, ThrobDecision& out) {
    const int32_t mask = rx.n - 1;
    for (int32_t i = 0; i < rx.n; ++i)
        rx.window[static_cast<std::size_t>(i)] = rx.ring[static_cast<std::size_t>((rx.ring_index + 1 + i) & mask)];
    correlate(rx);
    // The window moved against the symbols by what this interval differs from a symbol.
    rx.theta = wrap_fine(rx.theta + (rx.since - rx.n) * rx.theta_per_sample * 16);
    rx.moved = static_cast<int16_t>(rx.moved + (rx.since - rx.n) * rx.theta_per_sample);

    int64_t total = 0;
    ComplexI64 x[11];
    for (int32_t k = 0; k < rx.tones; ++k) {
        const ComplexI32* s = rx.sums.data() + static_cast<std::ptrdiff_t>(k) * rx.subs;
        int64_t re = 0;
        int64_t im = 0;
        for (int32_t m = 0; m < rx.subs; ++m) {
            re += s[m].re;
            im += s[m].im;
        }
        x[k] = ComplexI64{re, im};
        rx.energy[k] = energy_of(x[k]);
        total += rx.energy[k];
    }
    // The two strongest tones.
    int s1 = 0;
    for (int k = 1; k < rx.tones; ++k)
        if (rx.energy[k] > rx.energy[s1]) s1 = k;
    int s2 = s1 == 0 ? 1 : 0;
    for (int k = 0; k < rx.tones; ++k)
        if (k != s1 && rx.energy[k] > rx.energy[s2]) s2 = k;
    const int64_t e1 = rx.energy[s1];
    const int64_t e2 = rx.energy[s2];
    out.heard = e1 >= kHeardEnergy;

    // The best pair: the two strongest, or with θ known the pair that adds up strongest.
    const bool coherent = rx.coherence >= kCoherent;
    int a = std::min(s1, s2);
    int b = std::max(s1, s2);
    int64_t sum_energy = 0;  // |Ya + Yb|²
    if (coherent) {
        ComplexI64 y[11];
        for (int k = 0; k < rx.tones; ++k) y[k] = rotate(x[k], k * ((rx.theta + 8) >> 4));
        for (int i = 0; i < rx.tones; ++i) {
            for (int j = i + 1; j < rx.tones; ++j) {
                const int64_t e = energy_of(ComplexI64{y[i].re + y[j].re, y[i].im + y[j].im});
                if (e > sum_energy) {
                    sum_energy = e;
                    a = i;
                    b = j;
                }
            }
        }
    }

    // The others' mean energy: noise (and a little of the signal's skirts).
    const int64_t rest = (total - e1 - e2) / (rx.tones - 2);
    if (!rx.primed && out.heard) {
        // Nothing known yet of the levels: a second tone under a quarter of the first's energy makes
        // this one tone alone (the preamble's idle) and says the pair tone's level.
        rx.noise = rest;
        const bool alone = rx.singles && 4 * e2 < e1;
        rx.level = std::max<int64_t>(alone ? (e1 - rest) / 4 : (e1 + e2) / 2 - rest, 0);
        rx.primed = true;
    }

    // A single tone carries twice a pair tone's amplitude. With A that amplitude and s² the noise in
    // a tone slot, the single tone wins over the pair when ln I0(4A|X1|/s²) - 4A²/s² beats the pair's
    // ln I0(2A|Xa|/s²) + ln I0(2A|Xb|/s²) - 2A²/s², or ln I0(2A|Ya + Yb|/s²) - 2A²/s² coherently.
    bool single = false;
    if (rx.singles) {
        const int64_t s2q = std::max({rx.noise, rx.level / 64, int64_t{1}});
        const int64_t amp = isqrt64(rx.level);
        const auto g = [&](int64_t energy) { return 512 * amp * isqrt64(energy) / s2q; };  // 2A|X|/s², Q8
        const int64_t pair_ll = coherent ? ln_i0_q8(rx, g(sum_energy))
                                         : ln_i0_q8(rx, g(rx.energy[a])) + ln_i0_q8(rx, g(rx.energy[b]));
        const int64_t energy_term = rx.level * 512 / s2q;
        single = ln_i0_q8(rx, 2 * g(e1)) - pair_ll > energy_term;
    }
    const int p = single ? s1 : a;
    const int q = single ? s1 : b;

    int64_t signal;  // energy of one pair tone's worth, this symbol
    int64_t others;
    if (single) {
        others = (total - e1) / (rx.tones - 1);
        signal = (e1 - others) / 4;
    } else {
        others = (total - rx.energy[a] - rx.energy[b]) / (rx.tones - 2);
        signal = (rx.energy[a] + rx.energy[b]) / 2 - others;
    }
    if (out.heard) {
        rx.level += (std::max<int64_t>(signal, 0) - rx.level) / 4;
        rx.noise += (others - rx.noise) / 4;
        if (!single) follow_pair_phase(rx, x, a, b);
    }
    const int32_t db = ratio_db_q8(single ? e1 : (rx.energy[a] + rx.energy[b]) / 2, others);
    rx.quality_q8 += (db - rx.quality_q8) / 2;

    out.lo = p;
    out.hi = q;
    // The smoothed figure from 4 dB (noise alone sits near 6) to 16 dB maps onto 0..100.
    out.quality = std::clamp((rx.quality_q8 - 4 * 256) * 100 / (12 * 256), 0, 100);

    // The chosen tones' turn from one sub-window to the next is what is left of the mistuning; the turn
    // across half sub-windows tells which way it wraps, so a tone up to a spacing away is measured.
    const auto tone_turn = [&rx](int k, int64_t& re, int64_t& im, int64_t& half_re, int64_t& half_im) {
        add_turns(rx.sums.data() + static_cast<std::ptrdiff_t>(k) * rx.subs, rx.subs, re, im);
        add_turns(rx.halves.data() + static_cast<std::ptrdiff_t>(k) * 2 * rx.subs, 2 * rx.subs, half_re, half_im);
    };
    const auto to_error = [&rx](int32_t turn) {  // a turn per sub-window in 1/256 Hz
        return static_cast<int32_t>(static_cast<int64_t>(turn) * 64000 / rx.sub / 65536);
    };
    int64_t d_re = 0;
    int64_t d_im = 0;
    int64_t h_re = 0;
    int64_t h_im = 0;
    tone_turn(p, d_re, d_im, h_re, h_im);
    if (q != p) tone_turn(q, d_re, d_im, h_re, h_im);
    out.freq_error = to_error(angle_of(d_re, d_im));
    out.far_error = to_error(unwrapped_turn(angle_of(d_re, d_im), angle_of(h_re, h_im)));
    out.freq_valid = out.heard && (d_re != 0 || d_im != 0);
    // Each tone's energy over its sub-windows, which a tone up to half a spacing off still gives (split
    // between two correlators), where the whole symbol's correlations sit near the nulls between tones.
    int64_t near[11] = {};
    for (int k = 0; k < rx.tones; ++k) {
        const ComplexI32* sk = rx.sums.data() + static_cast<std::ptrdiff_t>(k) * rx.subs;
        for (int32_t m = 0; m < rx.subs; ++m)
            near[k] += int64_t{sk[m].re} * sk[m].re + int64_t{sk[m].im} * sk[m].im;
    }
    // The search figure: the two strongest pairs of neighbouring correlators (a tone on one or between
    // two) against the mean of the rest, smoothed and scaled as the quality.
    {
        int best = 0;
        for (int k = 1; k + 1 < rx.tones; ++k)
            if (near[k] + near[k + 1] > near[best] + near[best + 1]) best = k;
        int second = -1;
        for (int k = 0; k + 1 < rx.tones; ++k)
            if ((k + 1 < best || k > best + 1) &&
                (second < 0 || near[k] + near[k + 1] > near[second] + near[second + 1]))
                second = k;
        int64_t rest = 0;
        for (int k = 0; k < rx.tones; ++k)
            if (k != best && k != best + 1 && k != second && k != second + 1) rest += near[k];
        const int64_t strong = near[best] + near[best + 1] + near[second] + near[second + 1];
        const int32_t far_db = ratio_db_q8(strong * (rx.tones - 4), rest * 2);
        rx.far_quality_q8 += ((out.heard ? far_db : 0) - rx.far_quality_q8) / 2;
        out.far_quality = std::clamp((rx.far_quality_q8 - 4 * 256) * 100 / (12 * 256), 0, 100);
    }
    // THROB's idle is the centre tone alone. One tone halfway between the centre and a neighbour (the two
    // correlators see it turning opposite ways, half a spacing each) is taken for the idle, so a receiver
    // half a spacing off pulls in toward the centre from either side and not a tone away. The tones are
    // weighed by their sub-windows' energies here: half a spacing off, the whole symbol's correlations
    // sit near the nulls between tones and say little about which is nearer.
    {
        const int centre = rx.tones / 2;
        int n1 = 0;
        for (int k = 0; k < rx.tones; ++k)
            if (near[k] > near[n1]) n1 = k;
        int n2 = n1 == 0 ? 1 : 0;
        for (int k = 0; k < rx.tones; ++k)
            if (k != n1 && near[k] > near[n2]) n2 = k;
        if (!rx.singles) {
            // THROBX sends its centre tone in both the idle and the space pair, beside an outer one:
            // the centre correlator and the stronger of its neighbours, if both are among the
            // strongest four (the two tones of a pair half a spacing off fill four).
            n1 = near[centre - 1] > near[centre + 1] ? centre - 1 : centre + 1;
            n2 = centre;
            if (near[n2] > near[n1]) std::swap(n1, n2);
            int above = 0;
            for (int k = 0; k < rx.tones; ++k) above += near[k] > near[n2] ? 1 : 0;
            if (above > 3) n2 = n1;
        }
        const int lower = std::min(n1, n2);
        if (std::abs(n1 - n2) == 1 && (lower == centre || lower + 1 == centre) && 4 * near[n2] > near[n1]) {
            int32_t turns[2];
            for (const int side : {0, 1}) {
                int64_t re = 0, im = 0, hre = 0, him = 0;
                tone_turn(lower + side, re, im, hre, him);
                turns[side] = unwrapped_turn(angle_of(re, im), angle_of(hre, him));
            }
            // The lower correlator sees it turn by +x, the upper by x - spacing; a pair of tones turns
            // alike in both.
            const int32_t apart = to_error(turns[0] - turns[1]);  // 1/256 Hz
            if (2 * apart > 16 * rx.spacing && 2 * apart < 3 * 16 * rx.spacing) {
                out.idle_error = to_error(turns[lower == centre ? 0 : 1]);
                out.idle_valid = out.heard;
            }
        }
    }

    // The same turn over every tone, without a decision: noise tones add nothing on average, so over
    // a few symbols it finds a mistuned signal whose tones the correlators hardly hear yet.
    int64_t w_re = 0;
    int64_t w_im = 0;
    int64_t w_mag = 0;
    for (int32_t k = 0; k < rx.tones; ++k) {
        const ComplexI32* s = rx.sums.data() + static_cast<std::ptrdiff_t>(k) * rx.subs;
        for (int32_t m = 0; m + 1 < rx.subs; ++m) {
            const int64_t ar = s[m].re, ai = s[m].im, br = s[m + 1].re, bi = s[m + 1].im;
            w_re += br * ar + bi * ai;
            w_im += bi * ar - br * ai;
            w_mag += (ar * ar + ai * ai + br * br + bi * bi) / 2;  // at least the product's magnitude
        }
    }
    if (!out.heard) {
        w_re = w_im = w_mag = 0;
    }
    rx.wide_re += (w_re - rx.wide_re) / 4;
    rx.wide_im += (w_im - rx.wide_im) / 4;
    rx.wide_mag += (w_mag - rx.wide_mag) / 4;
    rx.wide_symbols = std::min(rx.wide_symbols + 1, 64);
    // Noise alone leaves the average's length well under a quarter of the magnitudes'.
    int64_t re = rx.wide_re;
    int64_t im = rx.wide_im;
    int64_t mag = rx.wide_mag;
    while (mag > (int64_t{1} << 28) || std::abs(re) > (int64_t{1} << 28) || std::abs(im) > (int64_t{1} << 28)) {
        re /= 2;
        im /= 2;
        mag /= 2;
    }
    // Some 200 turns in the average, whatever the symbol's length.
    const int32_t enough = std::max(2, (200 + rx.tones * (rx.subs - 1) - 1) / (rx.tones * (rx.subs - 1)));
    out.wide_valid = rx.wide_symbols >= enough && mag > 0 && 16 * (re * re + im * im) >= mag * mag;
    out.wide_error = static_cast<int32_t>(static_cast<int64_t>(angle_of(rx.wide_re, rx.wide_im)) * 64000 / rx.sub / 65536);
}

// One output of the input filter: the ring, the symbol clock and, when due, a decision.
bool decimated(ThrobRx& rx, const int32_t filtered[2], ThrobDecision& out) {
    const ComplexI32 x{filtered[0] >> 15, filtered[1] >> 15};
    const auto t = static_cast<std::size_t>(rx.ring_index);
    rx.ring[t] = x;
    // The power's component at the symbol rate points at the middle of the symbols.
    const int64_t power = (static_cast<int64_t>(x.re) * x.re + static_cast<int64_t>(x.im) * x.im) >> 2;
    rx.z_re += power * rx.cos_q14[t] - (rx.z_re >> rx.avg_shift);
    rx.z_im -= power * rx.sin_q14[t] + (rx.z_im >> rx.avg_shift);
    ++rx.since;

    // Once the pairs agree with θ, it is the finer clock: one symbol apart, a sample less or more
    // whenever the window has come half a sample off.
    const bool locked = rx.coherence >= kCoherent;
    bool ready = rx.since >= rx.interval;
    if (!locked) {
        // Decide when the ring holds the symbol centred there: the middle sits (n - 1) / 2 samples back.
        const int32_t angle = angle_of(rx.z_re, rx.z_im);
        const int64_t centre_q8 = -static_cast<int64_t>(angle) * rx.n * 256 / 65536;
        const int64_t due_q8 = centre_q8 + static_cast<int64_t>(rx.n - 1) * 128 + 128;
        const auto due = static_cast<int32_t>((due_q8 >> 8) & (rx.n - 1));
        ready = (rx.ring_index == due && rx.since >= rx.n / 2) || rx.since >= rx.n + rx.n / 2;
    }
    if (ready) {
        decide(rx, out);
        rx.since = 0;
        rx.interval = rx.n;
        if (rx.theta > rx.theta_per_sample * 8) rx.interval = rx.n - 1;
        if (rx.theta < -rx.theta_per_sample * 8) rx.interval = rx.n + 1;
    }
    rx.ring_index = (rx.ring_index + 1) & (rx.n - 1);
    return ready;
}

}  // namespace

std::vector<double> throb_pulse_shape(int n, bool raised_cosine) {
    std::vector<double> s(static_cast<std::size_t>(n));
    const int a = n / 5;
    const int b = 4 * n / 5;
    for (int i = 0; i < n; ++i) {
        double v = 1.0;
        if (raised_cosine) v = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * i / n));
        else if (i < a) v = 0.5 * (1.0 - std::cos(std::numbers::pi * i / (0.2 * n)));
        else if (i >= b) v = 0.5 * (1.0 + std::cos(std::numbers::pi * (i - b) / (0.2 * n)));
        s[static_cast<std::size_t>(i)] = v;
    }
    return s;
}

bool throb_rx_create(ThrobRx& rx, const ThrobRxParams& p) {
    if (p.n < 16 || (p.n & (p.n - 1)) != 0 || p.tones < 3 || p.tones > 11 || !p.offsets) return false;
    try {
        rx.n = p.n;
        rx.tones = p.tones;
        rx.spacing = p.offsets[1] - p.offsets[0];
        rx.sub = p.raised_cosine ? 16 : 32;
        rx.subs = rx.n / rx.sub;
        rx.singles = p.singles;
        rx.avg_shift = 4;
        for (int32_t v = rx.n; v > 1; v >>= 1) ++rx.avg_shift;
        rx.theta_per_sample =
            static_cast<int32_t>(std::lround(65536.0 * (p.offsets[1] - p.offsets[0]) / 16.0 / 250.0));
        rx.input = fir_lowpass(kInputTaps, kDecimation, p.cutoff);
        if (!rx.input) return false;

        const std::vector<double> shape = throb_pulse_shape(rx.n, p.raised_cosine);
        double shape_sum = 0.0;
        for (double v : shape) shape_sum += v;
        // The input filter passes the outer tones weaker; each correlator undoes its tone's loss, so
        // equal tones compare equal (noise at a tone is scaled with it, so nothing is lost). The
        // largest correlator's absolute sum stays within 32767: no 32-bit overflow.
        std::vector<double> gain(static_cast<std::size_t>(rx.tones));
        double worst = 0.0;
        for (int k = 0; k < rx.tones; ++k) {
            gain[static_cast<std::size_t>(k)] = 1.0 / input_gain(*rx.input, p.offsets[k] / 16.0);
            worst = std::max(worst, gain[static_cast<std::size_t>(k)]);
        }
        rx.correlators.resize(static_cast<std::size_t>(rx.tones) * static_cast<std::size_t>(rx.n));
        for (int k = 0; k < rx.tones; ++k) {
            const double f = p.offsets[k] / 16.0;
            const double scale = 32767.0 / (shape_sum * worst) * gain[static_cast<std::size_t>(k)];
            for (int j = 0; j < rx.n; ++j) {
                const double angle = -2.0 * std::numbers::pi * f * j / 250.0;
                const double v = shape[static_cast<std::size_t>(j)] * scale;
                rx.correlators[static_cast<std::size_t>(k * rx.n + j)] =
                    ComplexI32{static_cast<int32_t>(std::lround(v * std::cos(angle))),
                               static_cast<int32_t>(std::lround(v * std::sin(angle)))};
            }
        }
        rx.cos_q14.resize(static_cast<std::size_t>(rx.n));
        rx.sin_q14.resize(static_cast<std::size_t>(rx.n));
        for (int i = 0; i < rx.n; ++i) {
            const double a = 2.0 * std::numbers::pi * i / rx.n;
            rx.cos_q14[static_cast<std::size_t>(i)] = static_cast<int32_t>(std::lround(16384.0 * std::cos(a)));
            rx.sin_q14[static_cast<std::size_t>(i)] = static_cast<int32_t>(std::lround(16384.0 * std::sin(a)));
        }
        rx.grid_cos.resize(256);
        rx.grid_sin.resize(256);
        for (int i = 0; i < 256; ++i) {
            rx.grid_cos[static_cast<std::size_t>(i)] = cos_u16(i * 256);
            rx.grid_sin[static_cast<std::size_t>(i)] = sin_u16(i * 256);
        }
        rx.ln_i0.resize(kLnI0Entries);
        for (int i = 0; i < kLnI0Entries; ++i)
            rx.ln_i0[static_cast<std::size_t>(i)] =
                static_cast<int32_t>(std::lround(256.0 * ln_bessel_i0(static_cast<double>(i) / kLnI0Steps)));
        rx.ring.assign(static_cast<std::size_t>(rx.n), ComplexI32{0, 0});
        rx.window.assign(static_cast<std::size_t>(rx.n), ComplexI32{0, 0});
        rx.sums.assign(static_cast<std::size_t>(rx.tones * rx.subs), ComplexI32{0, 0});
        rx.halves.assign(static_cast<std::size_t>(2 * rx.tones * rx.subs), ComplexI32{0, 0});
    } catch (const std::bad_alloc&) {
        return false;
    }
    throb_rx_reset(rx);
    return true;
}

void throb_rx_reset(ThrobRx& rx) {
    rx.z_re = 0;
    rx.z_im = 0;
    rx.since = 0;
    rx.noise = 0;
    rx.level = 0;
    rx.quality_q8 = 0;
    rx.far_quality_q8 = 0;
    rx.primed = false;
    rx.theta = 0;
    rx.coherence = 0;
    rx.moved = 0;
    throb_rx_retuned(rx);
    for (auto& e : rx.evidence) e = Evidence{};
    rx.evidence_count = 0;
}

void throb_rx_retuned(ThrobRx& rx) {
    rx.wide_re = rx.wide_im = rx.wide_mag = 0;
    rx.wide_symbols = 0;
}

int throb_rx_feed(ThrobRx& rx, const int16_t* samples, int count, int32_t rx_freq, ThrobDecision& out,
                  bool& decided) {
    decided = false;
    FirFilter& f = *rx.input;
    const Phase step = phase_step(rx_freq);
    int done = 0;
    while (done < count) {
        // The mixer writes straight into the filter's histories (its products rounded to Q15), up to the
        // next output instant or the end of the history, whichever comes first.
        const int run = std::min({count - done, f.decimation - f.counter, 1024 - f.pointer});
        int32_t* xi = f.buf_i.data() + f.pointer;
        int32_t* xq = f.buf_q.data() + f.pointer;
        rx.phase = mix_block_scaled(samples + done, run, rx.phase, step, 0x3FFF, 15, xi, xq);
        done += run;
        f.pointer += run;
        f.counter += run;
        const bool ready = f.counter == f.decimation;
        int32_t filtered[2];
        if (ready) {
            detail::fir_outputs(f, f.pointer - 1, filtered);
            f.counter = 0;
        }
        if (f.pointer == 1024) detail::fir_rewind(f);
        if (ready && decimated(rx, filtered, out)) {
            decided = true;
            break;
        }
    }
    return done;
}

}  // namespace vantorelle
