#include "modems/cw_rx.h"

#include <algorithm>
#include <cstdlib>

namespace vantorelle {

namespace {

constexpr int32_t kSearchBox = 10;     // ms: the matched filter while the speed is unknown (up to 60 WPM)
constexpr int32_t kForceLockGap = 3000;  // ms of silence after held marks: decide with what there is
constexpr int32_t kMinLevel = 24;        // below this mark level there is nothing to key
constexpr int32_t kErrCap = 1024;        // one badly fitting mark or space, in the search's cost units
constexpr int32_t kQualityBlock = 256;   // ms of envelope per contrast measurement
constexpr int32_t kRunUp = 600;          // ms replayed before the first held mark, for the levels to settle
constexpr int32_t kUnlockGap = 6000;     // ms of silence after which the next signal is searched afresh

int32_t dot_ms(const CwRx& rx) {
    return std::max(1, rx.dot_q4 >> 4);
}

// How badly a duration d fits a nominal length x (both 1/16 ms): (d - x)² / (d x), about the squared
// log ratio, in 1/1024 and capped so one wild mark cannot outweigh the rest.
int64_t misfit(int64_t d, int64_t x) {
    if (d <= 0 || x <= 0) return kErrCap;
    const int64_t e = (d - x) * (d - x) * 1024 / (d * x);
    return std::min<int64_t>(e, kErrCap);
}

// The cost of dot length c (1/16 ms) for a run of marks (positive) and spaces (negative, ms): marks are
// one or three dots; spaces one, three or seven, and anything longer is a word space. Spaces weigh half:
// hands keep them less well than marks.
int64_t speed_cost(const int32_t* events, int count, int64_t c, int64_t prior) {
    int64_t cost = misfit(c, prior) / 8;
    for (int i = 0; i < count; ++i) {
        const int64_t d = int64_t{std::abs(events[i])} * 16;
        if (events[i] > 0) {
            cost += std::min(misfit(d, c), misfit(d, 3 * c));
        } else if (d < 7 * c) {
            cost += std::min({misfit(d, c), misfit(d, 3 * c), misfit(d, 7 * c)}) / 2;
        }
    }
    return cost;
}

struct SpeedFit {
    int32_t dot_q4 = 0;
    int64_t cost = 0;
    int64_t rival = 0;  // the best cost of a dot length far from the winner: how sure the fit is
};

// Dot lengths from 60 WPM down to 5 WPM, 3 % apart.
struct Candidates {
    std::array<int32_t, 96> dot_q4{};
    int count = 0;
    constexpr Candidates() {
        int64_t c = int64_t{kCwFastestDot} * 16 * 1024;
        while (count < static_cast<int>(dot_q4.size()) && c <= int64_t{kCwSlowestDot} * 16 * 1024) {
            dot_q4[static_cast<std::size_t>(count++)] = static_cast<int32_t>(c / 1024);
            c = c * 103 / 100;
        }
    }
};
constexpr Candidates kCandidates;

SpeedFit find_speed(const int32_t* events, int count, int32_t prior_q4) {
    std::array<int64_t, 96> costs{};
    SpeedFit fit;
    int best = 0;
    for (int k = 0; k < kCandidates.count; ++k) {
        costs[static_cast<std::size_t>(k)] =
            speed_cost(events, count, kCandidates.dot_q4[static_cast<std::size_t>(k)], prior_q4);
        if (costs[static_cast<std::size_t>(k)] < costs[static_cast<std::size_t>(best)]) best = k;
    }
    fit.dot_q4 = kCandidates.dot_q4[static_cast<std::size_t>(best)];
    fit.cost = costs[static_cast<std::size_t>(best)];
    fit.rival = INT64_MAX;
    for (int k = 0; k < kCandidates.count; ++k) {
        const int32_t c = kCandidates.dot_q4[static_cast<std::size_t>(k)];
        // Dot lengths within a factor 1.6 are the same speed; beyond, a dash taken for a dot.
        if (5 * c > 8 * fit.dot_q4 || 8 * c < 5 * fit.dot_q4)
            fit.rival = std::min(fit.rival, costs[static_cast<std::size_t>(k)]);
    }
    return fit;
}

void emit(CwRx& rx, int32_t item) {
    if (rx.out_count < kCwOutMax) rx.out[static_cast<std::size_t>(rx.out_count++)] = item;
}

// The matched filter over `len` samples, summed afresh from the ring.
void set_box(CwRx& rx, int32_t len) {
    len = std::clamp(len, 4, kCwBoxMax - 1);
    if (len == rx.box_len) return;
    rx.box_len = len;
    rx.box_shift = 0;
    while ((2 << rx.box_shift) <= len) ++rx.box_shift;
    rx.sum_i = rx.sum_q = 0;
    for (int32_t k = 1; k <= len; ++k) {
        const auto at = static_cast<std::size_t>((rx.ring_pos - k) & (kCwBoxMax - 1));
        rx.sum_i += rx.ring_i[at];
        rx.sum_q += rx.ring_q[at];
    }
}

// A dot of T: the boxcar spans most of it, for noise bandwidth without blurring the gaps.
void match_box(CwRx& rx) {
    const int32_t want = dot_ms(rx) * 3 / 4;
    if (std::abs(want - rx.box_len) * 8 > rx.box_len) set_box(rx, want);
}

void learn(CwRx& rx, int32_t observed_ms, int shift) {
    const int32_t t = rx.dot_q4;
    const int32_t obs = std::clamp(observed_ms * 16, t / 2, 2 * t);
    rx.dot_q4 = std::clamp(t + ((obs - t) >> shift), kCwFastestDot * 16, kCwSlowestDot * 16);
}

void remember(CwRx& rx, int32_t event) {
    rx.window[static_cast<std::size_t>(rx.window_pos)] = event;
    rx.window_pos = (rx.window_pos + 1) % kCwWindow;
    rx.window_count = std::min(rx.window_count + 1, kCwWindow);
}

void end_character(CwRx& rx) {
    if (rx.elements == 0) return;
    emit(rx, rx.elements <= 7 ? static_cast<int32_t>(rx.pattern) : 0);
    rx.pattern = 1;
    rx.elements = 0;
    rx.space_sent = false;
}

// A gap of g ms, decided on while it grows and again when it closes (both are idempotent).
void decode_gap(CwRx& rx, int32_t g) {
    const int32_t t = dot_ms(rx);
    if (g > 2 * t) end_character(rx);
    if (g > 5 * t && !rx.space_sent) {
        emit(rx, kCwWordSpace);
        rx.space_sent = true;
    }
}

void decode_mark(CwRx& rx, int32_t d) {
    const bool dash = d > 2 * dot_ms(rx);
    if (rx.elements < 7) rx.pattern = (rx.pattern << 1) | (dash ? 1u : 0u);
    if (++rx.elements >= kCwMaxElements) {  // no character gap in sight: drop the pattern
        rx.pattern = 1;
        rx.elements = 0;
    }
    learn(rx, dash ? d / 3 : d, 3);
}

// A closed gap teaches the dot too: one inside a character, a third of one between characters.
void learn_gap(CwRx& rx, int32_t g) {
    const int32_t t = dot_ms(rx);
    if (g < 2 * t) {
        learn(rx, g, 3);
    } else if (g < 5 * t) {
        learn(rx, g / 3, 4);
    }
}

void lock(CwRx& rx, int32_t dot_q4) {
    rx.locked = true;
    rx.dot_q4 = dot_q4;
    if (rx.keeps_baseband) {  // decoded again from the kept baseband once this sample is done
        rx.held_count = 0;
        rx.replay_due = true;
        return;
    }
    for (int i = 0; i < rx.held_count; ++i) {
        const int32_t e = rx.held[static_cast<std::size_t>(i)];
        if (e > 0) {
            decode_mark(rx, e);
        } else {
            decode_gap(rx, -e);
            learn_gap(rx, -e);
        }
        remember(rx, e);
    }
    rx.held_count = 0;
    match_box(rx);
}

void hold(CwRx& rx, int32_t event) {
    if (rx.held_count == 0 && event < 0) return;  // a space before any mark says nothing
    if (rx.held_count == 0) rx.first_down = rx.mark_down;
    rx.held[static_cast<std::size_t>(rx.held_count++)] = event;
    int marks = 0;
    for (int i = 0; i < rx.held_count; ++i) marks += rx.held[static_cast<std::size_t>(i)] > 0;
    if (event < 0 && rx.held_count < kCwHeld) return;
    const SpeedFit fit = find_speed(rx.held.data(), rx.held_count, rx.prior_q4);
    if (rx.held_count >= kCwHeld || (marks >= 3 && fit.rival - fit.cost >= kErrCap)) lock(rx, fit.dot_q4);
}

void mark_ended(CwRx& rx, int32_t d) {
    if (rx.replaying && rx.mark_down < rx.ignore_before) return;
    if (!rx.locked) {
        hold(rx, d);
        return;
    }
    decode_mark(rx, d);
    remember(rx, d);
    // A new sender or a change of speed: the recent marks and spaces fit another speed far better.
    std::array<int32_t, kCwWindow> recent{};
    for (int i = 0; i < rx.window_count; ++i)
        recent[static_cast<std::size_t>(i)] = rx.window[static_cast<std::size_t>(i)];
    if (rx.window_count >= 8) {
        const SpeedFit fit = find_speed(recent.data(), rx.window_count, rx.dot_q4);
        const int64_t here = speed_cost(recent.data(), rx.window_count, rx.dot_q4, rx.dot_q4);
        if (here - fit.cost >= 2 * kErrCap && (2 * fit.dot_q4 > 3 * rx.dot_q4 || 3 * fit.dot_q4 < 2 * rx.dot_q4))
            rx.dot_q4 = fit.dot_q4;
    }
    match_box(rx);
}

void space_ended(CwRx& rx, int32_t g) {
    if (!rx.locked) {
        hold(rx, -g);
        return;
    }
    decode_gap(rx, g);
    learn_gap(rx, g);
    remember(rx, -g);
}

// The phase turn of the mark just ended, as a frequency error, when the mark was clean enough to trust.
void measure_frequency(CwRx& rx, int32_t mark_ms) {
    int64_t re = rx.turn_re, im = rx.turn_im, p = rx.power;
    rx.turn_re = rx.turn_im = rx.power = 0;
    if (p <= 0 || rx.quality < 60) return;
    while (std::max({std::abs(re), std::abs(im), p}) >= (int64_t{1} << 15)) {
        re >>= 1;
        im >>= 1;
        p >>= 1;
    }
    const auto magnitude = static_cast<int64_t>(isqrt32(static_cast<uint32_t>(re * re + im * im)));
    if (4 * magnitude < 3 * p) return;  // the phase wanders: noise more than tone
    const int32_t angle = atan2_u16(static_cast<int32_t>(im), static_cast<int32_t>(re));
    // Binary angle over kCwAfcLag ms, in 1/256 Hz; a correction of an eighth of it per dot of mark
    // length (at most a half), so noise on one mark moves little and a few dashes pull in.
    const int64_t error = int64_t{angle} * 256 * kCwRxRate / (65536 * kCwAfcLag);
    const int64_t weight = std::min<int64_t>(int64_t{mark_ms} * 16 * 32 / std::max(rx.dot_q4, 1), 128);
    rx.freq_step = static_cast<int32_t>(error * weight / 256);
    rx.freq_valid = true;
}

// The mean envelope of marks over that of spaces, block by block: about 2.2 on noise alone, well above
// on a readable signal. A block that holds too little of either says nothing.
void update_quality(CwRx& rx, int32_t late) {
    if (rx.replaying) return;  // counted once already
    if (rx.key) {
        rx.mark_sum += late;
        ++rx.mark_count;
    } else {
        rx.space_sum += late;
        ++rx.space_count;
    }
    if (rx.mark_count + rx.space_count < kQualityBlock) return;
    if (rx.mark_count >= 16 && rx.space_count >= 16) {
        const int64_t marks = rx.mark_sum / rx.mark_count;
        const int64_t spaces = std::max<int64_t>(rx.space_sum / rx.space_count, 1);
        const auto ratio = static_cast<int32_t>(std::min<int64_t>(marks * 16 / spaces, 255));
        rx.contrast_q4 += (ratio - rx.contrast_q4) / 4;
    }
    rx.mark_sum = rx.space_sum = 0;
    rx.mark_count = rx.space_count = 0;
    rx.quality = std::clamp((rx.contrast_q4 - 40) * 100 / 24, 0, 100);
}

void filter_sample(CwRx& rx, int32_t re, int32_t im) {
    const auto at = static_cast<std::size_t>(rx.ring_pos);
    const auto old = static_cast<std::size_t>((rx.ring_pos - rx.box_len) & (kCwBoxMax - 1));
    rx.sum_i += re - rx.ring_i[old];
    rx.sum_q += im - rx.ring_q[old];
    rx.ring_i[at] = re;
    rx.ring_q[at] = im;
    rx.ring_pos = (rx.ring_pos + 1) & (kCwBoxMax - 1);

    // The boxcar's turn since kCwAfcLag samples ago, summed over marks for AFC.
    const ComplexI32 now{rx.sum_i >> rx.box_shift, rx.sum_q >> rx.box_shift};
    ComplexI32& then = rx.lagged[static_cast<std::size_t>(rx.lag_pos)];
    rx.lag_pos = (rx.lag_pos + 1) % kCwAfcLag;
    if (rx.key) {
        rx.turn_re += int64_t{now.re} * then.re + int64_t{now.im} * then.im;
        rx.turn_im += int64_t{now.im} * then.re - int64_t{now.re} * then.im;
        rx.power += int64_t{now.re} * now.re + int64_t{now.im} * now.im;
    }
    then = now;

    // Mean amplitude over the boxcar.
    int64_t si = rx.sum_i, sq = rx.sum_q;
    int shift = 0;
    while (std::max(std::abs(si), std::abs(sq)) >= (int64_t{1} << 15)) {
        si >>= 1;
        sq >>= 1;
        ++shift;
    }
    const int64_t magnitude = int64_t{isqrt32(static_cast<uint32_t>(si * si + sq * sq))} << shift;
    cw_rx_level(rx, static_cast<int32_t>(magnitude / rx.box_len));
}


// Decodes the kept baseband again from a little before the first held mark, keying afresh through the
// filter matched to the speed just found.
void replay(CwRx& rx) {
    rx.replay_due = false;
    const uint32_t now = rx.clock;
    uint32_t from = rx.first_down > static_cast<uint32_t>(kRunUp) ? rx.first_down - kRunUp : 0;
    if (now - from > static_cast<uint32_t>(kCwKept)) from = now - kCwKept;
    rx.ring_i.fill(0);
    rx.ring_q.fill(0);
    rx.delayed.fill(0);
    rx.lagged.fill(ComplexI32{0, 0});
    rx.ring_pos = rx.lag_pos = rx.delay_pos = 0;
    rx.sum_i = rx.sum_q = 0;
    rx.box_len = 0;
    match_box(rx);
    rx.mark_level = rx.floor_level = 0;
    rx.key = rx.run = rx.pending = 0;
    rx.pattern = 1;
    rx.elements = 0;
    rx.window_count = 0;
    rx.ignore_before = rx.first_down - std::min<uint32_t>(rx.first_down, static_cast<uint32_t>(dot_ms(rx) / 2 + 10));
    rx.replaying = true;
    for (uint32_t c = from; c != now; ++c) {
        rx.clock = c;
        const auto at = static_cast<std::size_t>(c & (kCwKept - 1));
        filter_sample(rx, rx.kept_i[at], rx.kept_q[at]);
    }
    rx.replaying = false;
    rx.freq_valid = false;  // measured on the past, at what may be another frequency
    rx.turn_re = rx.turn_im = rx.power = 0;
}

}  // namespace

void cw_rx_reset(CwRx& rx, int32_t prior_wpm) {
    rx = CwRx{};
    cw_rx_set_prior(rx, prior_wpm);
    rx.dot_q4 = rx.prior_q4;
    set_box(rx, kSearchBox);
}

void cw_rx_set_prior(CwRx& rx, int32_t prior_wpm) {
    rx.prior_q4 = 1200 * 16 / std::clamp(prior_wpm, 5, 60);
}

void cw_rx_level(CwRx& rx, int32_t e) {
    e = std::max(e, 0);
    ++rx.clock;
    // Each level follows the samples on its side of the midpoint, so the edges of a mark drag neither.
    int32_t mid = rx.floor_level + (rx.mark_level - rx.floor_level) / 2;
    if (e > rx.mark_level) rx.mark_level += (e - rx.mark_level + 3) >> 2;
    if (e > mid) {
        rx.mark_level += (e - rx.mark_level) >> 5;
    } else {
        rx.floor_level += (e - rx.floor_level) >> 6;
        rx.mark_level -= (rx.mark_level - rx.floor_level) >> 11;  // a sender gone fades out in seconds
    }
    if (e < rx.floor_level) rx.floor_level += (e - rx.floor_level) >> 3;

    // The decision looks at the envelope late, so the levels have seen the whole edge of a mark that
    // starts out of silence; boxcar and look-ahead together always lag by the same, so a new boxcar
    // length does not move the marks in time.
    const auto at = static_cast<std::size_t>(rx.delay_pos);
    const int32_t delay = kCwBoxMax / 2 + 12 - rx.box_len / 2;
    const int32_t late = rx.delayed[static_cast<std::size_t>((rx.delay_pos - delay) & (kCwBoxMax - 1))];
    rx.delayed[at] = e;
    rx.delay_pos = (rx.delay_pos + 1) & (kCwBoxMax - 1);
    update_quality(rx, late);

    const int32_t span = rx.mark_level - rx.floor_level;
    mid = rx.floor_level + span / 2;
    const int32_t hysteresis = span / 16;
    bool want = rx.key ? late > mid - hysteresis : late > mid + hysteresis;
    if (rx.mark_level < kMinLevel) want = false;

    ++rx.run;
    const int32_t debounce = std::clamp(dot_ms(rx) / 8, 2, 20);
    if (want != (rx.key != 0)) {
        if (++rx.pending >= debounce) {
            // Back to where the envelope crossed; the hysteresis lengthens marks by about an eighth of
            // the boxcar's edge, taken off again here.
            const int32_t skew = rx.box_len / 8;
            const int32_t ended = rx.run - rx.pending + (want ? skew : -skew);
            rx.run = rx.pending;
            rx.pending = 0;
            rx.key = want ? 1 : 0;
            if (rx.key) {
                rx.mark_down = rx.clock;
                if (ended > 0) space_ended(rx, ended);
            } else {
                mark_ended(rx, ended);
                measure_frequency(rx, ended);
            }
        }
    } else {
        rx.pending = 0;
    }

    if (rx.key) return;
    if (rx.locked) {
        decode_gap(rx, rx.run);
        if (rx.run > kUnlockGap && !rx.replaying) {  // the sender has gone: find the next one's speed
            rx.locked = false;
            rx.window_count = 0;
            set_box(rx, kSearchBox);
        }
    } else if (rx.held_count > 0 && rx.run > kForceLockGap) {
        const SpeedFit fit = find_speed(rx.held.data(), rx.held_count, rx.prior_q4);
        lock(rx, fit.dot_q4);
        decode_gap(rx, rx.run);
    }
}

void cw_rx_sample(CwRx& rx, int32_t re, int32_t im) {
    const auto at = static_cast<std::size_t>(rx.clock & (kCwKept - 1));
    rx.kept_i[at] = static_cast<int16_t>(re);
    rx.kept_q[at] = static_cast<int16_t>(im);
    rx.keeps_baseband = true;
    filter_sample(rx, re, im);
    if (rx.replay_due) replay(rx);
}

int32_t cw_rx_wpm(const CwRx& rx) {
    return std::clamp(1200 * 16 / std::max(rx.dot_q4, 1), 5, 60);
}

}  // namespace vantorelle
