#include "modems/cw_rx.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace vantorelle {

namespace {

// Boxcars while the speed is searched, ms: each keys well any sender whose dot is at least as long.
constexpr int32_t kSearchBox[kCwKeyings] = {10, 20, 36, 64};
constexpr int32_t kLookAhead = kCwBoxMax / 2 + 12;  // ms from a sample to its decision, any boxcar
constexpr int32_t kForceLockGap = 3000;  // ms of silence after held marks: decide with what there is
constexpr int32_t kSettleGap = 1500;     // ms of silence that ends the trial of a lock
constexpr int32_t kUnlockGap = 6000;     // ms of silence after which the next signal is searched afresh
constexpr int32_t kMinLevel = 24;        // below this mark level there is nothing to key
constexpr int32_t kErrCap = 1024;        // one badly fitting mark or space, in the search's cost units
constexpr int kFitEvents = 12;           // the latest marks and spaces the speed is found on
constexpr int64_t kGoodFit = 100;        // mean misfit of a keyed signal; noise scatters wider
constexpr int32_t kLockContrast = 44;    // 1/16: marks this far over spaces (noise stays near 35)
constexpr int32_t kQualityBlock = 256;   // ms of envelope per contrast measurement
constexpr int32_t kProbation = 16;       // marks and spaces after a lock before its output is final
constexpr int32_t kRunUp = 600;          // ms replayed before the first mark, for the levels to settle

int32_t dot_ms(const CwRx& rx) {
    return std::max(1, rx.dot_q4 >> 4);
}

// How badly a duration d fits a nominal length x (both 1/16 ms): (d - x)² / (d x), about the squared
// log ratio, in 1/1024 and capped so one wild mark cannot outweigh the rest.
int64_t misfit(int64_t d, int64_t x) {
    // A length three times the other or more is past the cap already (from about 2.6 times on), and
    // its square could overflow: an hour-long carrier is one mark.
    if (d <= 0 || x <= 0 || d >= 3 * x || x >= 3 * d) return kErrCap;
    const int64_t e = (d - x) * (d - x) * 1024 / (d * x);
    return std::min<int64_t>(e, kErrCap);
}

// How badly one mark (positive) or space (negative, ms) fits dot length c (1/16 ms): marks are one or
// three dots; spaces one, three or seven, and anything longer is a word space. Spaces weigh half:
// hands keep them less well than marks.
int64_t event_misfit(int32_t event, int64_t c) {
    const int64_t d = int64_t{std::abs(event)} * 16;
    // The misfit only grows as x moves away from d either way, so the nearest lengths on either side
    // of d are the only ones that can fit best.
    if (event > 0) {
        if (d <= c) return misfit(d, c);
        if (d >= 3 * c) return misfit(d, 3 * c);
        return std::min(misfit(d, c), misfit(d, 3 * c));
    }
    if (d >= 7 * c) return 0;
    if (d <= c) return misfit(d, c) / 2;
    if (d >= 3 * c) return std::min(misfit(d, 3 * c), misfit(d, 7 * c)) / 2;
    return std::min(misfit(d, c), misfit(d, 3 * c)) / 2;
}

// The cost of dot length c for a run of marks and spaces, leaning a little to `prior`.
int64_t speed_cost(const int32_t* events, int count, int64_t c, int64_t prior) {
    int64_t cost = misfit(c, prior) / 8;
    for (int i = 0; i < count; ++i) cost += event_misfit(events[i], c);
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
    if (rx.probation == 0) rx.out_ready = rx.out_count;
}

// ---- Keying -----------------------------------------------------------------------------------

// The boxcar over `len` samples, summed afresh from the kept baseband.
void set_box(const CwRx& rx, CwKeying& k, int32_t len) {
    len = std::clamp(len, 4, kCwBoxMax);
    k.box_len = len;
    k.late_lag = static_cast<uint32_t>(kLookAhead - len / 2);
    k.box_shift = 0;
    while ((2 << k.box_shift) <= len) ++k.box_shift;
    k.sum_i = k.sum_q = 0;
    for (int32_t n = 1; n <= len; ++n) {
        const auto at = static_cast<std::size_t>((rx.clock - static_cast<uint32_t>(n)) & (kCwKept - 1));
        k.sum_i += rx.kept_i[at];
        k.sum_q += rx.kept_q[at];
    }
}

// The keying as it is before any signal, with the boxcar `len` long.
void clear_keying(const CwRx& rx, CwKeying& k, int32_t len) {
    k = CwKeying{};
    set_box(rx, k, len);
}

// The boxcar spans one dot: the narrowest noise bandwidth that still keys a dot's length true.
void match_box(CwRx& rx) {
    CwKeying& k = rx.keying[0];
    const int32_t want = dot_ms(rx);
    if (std::abs(want - k.box_len) * 8 > k.box_len) set_box(rx, k, want);
}

// The mean envelope of marks over that of spaces, block by block: about 2.2 on noise alone, well above
// on a readable signal. A block that holds too little of either says nothing.
void update_contrast(CwKeying& k, int32_t late) {
    if (k.key) {
        k.mark_sum += late;
        ++k.mark_count;
    } else {
        k.space_sum += late;
        ++k.space_count;
    }
    if (k.mark_count + k.space_count < kQualityBlock) return;
    if (k.mark_count >= 16 && k.space_count >= 16) {
        const int64_t marks = k.mark_sum / k.mark_count;
        const int64_t spaces = std::max<int64_t>(k.space_sum / k.space_count, 1);
        const auto ratio = static_cast<int32_t>(std::min<int64_t>(marks * 16 / spaces, 255));
        k.contrast_q4 += (ratio - k.contrast_q4) / 4;
    }
    k.mark_sum = k.space_sum = 0;
    k.mark_count = k.space_count = 0;
}

int32_t quality_of(int32_t contrast_q4) {
    return std::clamp((contrast_q4 - 40) * 100 / 24, 0, 100);
}

// One millisecond of envelope e through keying k. Returns +d when a mark of d ms ended, -g when a
// space of g ms ended, 0 otherwise.
int32_t key_step(CwRx& rx, CwKeying& k, int32_t e) {
    e = std::max(e, 0);
    // Each level follows the samples on its side of the midpoint, so the edges of a mark drag neither.
    int32_t mid = k.floor_level + (k.mark_level - k.floor_level) / 2;
    if (e > k.mark_level) k.mark_level += (e - k.mark_level + 3) >> 2;
    if (e > mid) {
        k.mark_level += (e - k.mark_level) >> 5;
    } else {
        k.floor_level += (e - k.floor_level) >> 6;
        k.mark_level -= (k.mark_level - k.floor_level) >> 11;  // a sender gone fades out in seconds
    }
    if (e < k.floor_level) k.floor_level += (e - k.floor_level) >> 3;

    // The decision looks at the envelope late, so the levels have seen the whole edge of a mark that
    // starts out of silence; boxcar and look-ahead together always lag by the same, so boxcars of any
    // length key a mark at the same time.
    const int32_t late = k.delayed[(rx.clock - k.late_lag) & (kCwDelayMax - 1)];
    k.delayed[rx.clock & (kCwDelayMax - 1)] = e;
    if (!rx.replaying) update_contrast(k, late);

    const int32_t span = k.mark_level - k.floor_level;
    mid = k.floor_level + span / 2;
    const int32_t hysteresis = span / 16;
    bool want = k.key ? late > mid - hysteresis : late > mid + hysteresis;
    if (k.mark_level < kMinLevel) want = false;

    ++k.run;
    k.run_sum += late;
    if (want == (k.key != 0)) {
        k.pending = 0;
        return 0;
    }
    const int32_t debounce = std::clamp(std::min(dot_ms(rx), 2 * k.box_len) / 8, 2, 20);
    if (++k.pending < debounce) return 0;
    // Back to where the envelope crossed; the hysteresis lengthens marks by about an eighth of the
    // boxcar's edge, taken off again here.
    const int32_t skew = k.box_len / 8;
    const int32_t ended = k.run - k.pending + (want ? skew : -skew);
    k.last_level = static_cast<int32_t>(k.run_sum / std::max(k.run, 1));
    k.run_sum = 0;
    k.run = k.pending;
    k.pending = 0;
    k.key = want ? 1 : 0;
    if (k.key) {
        k.mark_down = rx.clock;
        return ended > 0 ? -ended : 0;
    }
    return std::max(ended, 1);
}

// ---- Timing and decoding ----------------------------------------------------------------------

void learn(CwRx& rx, int32_t observed_ms, int shift) {
    const int32_t t = rx.dot_q4;
    const int32_t obs = std::clamp(observed_ms * 16, t / 2, 2 * t);
    rx.dot_q4 = std::clamp(t + ((obs - t) >> shift), kCwFastestDot * 16, kCwSlowestDot * 16);
}

void remember(CwRx& rx, int32_t event, uint32_t at) {
    if (rx.probation > 0 && --rx.probation == 0) rx.out_ready = rx.out_count;
    rx.window_at[static_cast<std::size_t>(rx.window_pos)] = at;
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

// A closed gap teaches the dot too: one inside a character, a third of one between characters.
void learn_gap(CwRx& rx, int32_t g) {
    const int32_t t = dot_ms(rx);
    if (g < 2 * t) {
        learn(rx, g, 3);
    } else if (g < 5 * t) {
        learn(rx, g / 3, 4);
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

// A new sender or a change of speed: the recent marks and spaces fit another speed far better.
void check_speed(CwRx& rx) {
    if (rx.window_count < 8 || rx.replaying) return;
    if (++rx.speed_checks % 3 != 0) return;  // every third mark is soon enough, at a third of the cost
    std::array<int32_t, kCwWindow> recent{};
    for (int i = 0; i < rx.window_count; ++i)
        recent[static_cast<std::size_t>(i)] = rx.window[static_cast<std::size_t>(i)];
    const SpeedFit fit = find_speed(recent.data(), rx.window_count, rx.dot_q4);
    const int64_t here = speed_cost(recent.data(), rx.window_count, rx.dot_q4, rx.dot_q4);
    if (here - fit.cost < 2 * kErrCap || (2 * fit.dot_q4 <= 3 * rx.dot_q4 && 3 * fit.dot_q4 >= 2 * rx.dot_q4))
        return;
    rx.dot_q4 = fit.dot_q4;
    if (rx.probation == 0 || !rx.keeps_baseband || rx.replaying || rx.relocks >= 2) return;
    // Still on trial: the signal starts where the latest events begin to fit the new speed; what the
    // wrong one printed is taken back and that stretch keyed again.
    int start = -1;
    for (int back = 0; back < rx.window_count; ++back) {
        const int i = (rx.window_pos - 1 - back + 2 * kCwWindow) % kCwWindow;
        if (event_misfit(rx.window[static_cast<std::size_t>(i)], fit.dot_q4) >= kGoodFit) break;
        if (rx.window[static_cast<std::size_t>(i)] > 0) start = i;
    }
    if (start < 0) return;
    rx.first_down = rx.window_at[static_cast<std::size_t>(start)];
    rx.out_count = rx.out_ready;
    ++rx.relocks;
    rx.replay_due = true;
}

// Locks to dot length `dot_q4`, found on keying k's held events from `first` on. The signal may have
// begun earlier: the run of events just before them that fit as well is its start.
void lock(CwRx& rx, CwKeying& k, int32_t dot_q4, int first) {
    while (first > 0 && event_misfit(k.held[static_cast<std::size_t>(first - 1)], dot_q4) < kGoodFit) --first;
    while (first < k.held_count && k.held[static_cast<std::size_t>(first)] < 0) ++first;
    rx.locked = true;
    rx.dot_q4 = dot_q4;
    rx.probation = rx.keeps_baseband ? kProbation : 0;  // only a replay can take output back
    rx.relocks = 0;
    rx.first_down = first < k.held_count ? k.held_at[static_cast<std::size_t>(first)] : rx.clock;
    if (rx.keeps_baseband) {  // keyed again from the kept baseband once this sample is done
        rx.keying[0].contrast_q4 = std::max(rx.keying[0].contrast_q4, k.contrast_q4);
        rx.replay_due = true;
        return;
    }
    for (int i = first; i < k.held_count; ++i) {
        const int32_t e = k.held[static_cast<std::size_t>(i)];
        if (e > 0) {
            decode_mark(rx, e);
        } else {
            decode_gap(rx, -e);
            learn_gap(rx, -e);
        }
        remember(rx, e, k.held_at[static_cast<std::size_t>(i)]);
    }
    match_box(rx);
}

// Keeps a mark or space of keying k while the speed is searched. Once the last few fit one speed
// well, far better than any other, out of a signal that stands clear of the noise, that is the
// sender's.
void hold(CwRx& rx, CwKeying& k, int32_t event, uint32_t at) {
    if (k.held_count == 0 && event < 0) return;  // a space before any mark says nothing
    if (k.held_count == kCwHeld) {
        std::copy(k.held.begin() + 1, k.held.end(), k.held.begin());
        std::copy(k.held_at.begin() + 1, k.held_at.end(), k.held_at.begin());
        std::copy(k.held_level.begin() + 1, k.held_level.end(), k.held_level.begin());
        --k.held_count;
    }
    k.held[static_cast<std::size_t>(k.held_count)] = event;
    k.held_at[static_cast<std::size_t>(k.held_count)] = at;
    k.held_level[static_cast<std::size_t>(k.held_count)] = k.last_level;
    ++k.held_count;
    if (event < 0) return;
    const int first = std::max(0, k.held_count - kFitEvents);
    const int n = k.held_count - first;
    int marks = 0;
    int64_t mark_level = 0, space_level = 0;
    for (int i = first; i < k.held_count; ++i) {
        const bool mark = k.held[static_cast<std::size_t>(i)] > 0;
        marks += mark ? 1 : 0;
        (mark ? mark_level : space_level) += k.held_level[static_cast<std::size_t>(i)];
    }
    // The marks stand clear of the spaces between them: noise keyed at its own midpoint does not.
    const int64_t spaces = std::max(n - marks, 1);
    const bool clear = !rx.keeps_baseband || mark_level * spaces * 16 >= space_level * marks * kLockContrast;
    if (marks < 4 || !clear) return;
    // Watching: events that fit the speed followed need no search.
    if (rx.locked && speed_cost(k.held.data() + first, n, rx.dot_q4, rx.dot_q4) <= n * kGoodFit) return;
    const SpeedFit fit = find_speed(k.held.data() + first, n, rx.prior_q4);
    // A boxcar longer than the dot blurs it: the speed is for a shorter one to find.
    const bool suits = k.box_len <= (fit.dot_q4 >> 4);
    if (!suits || fit.rival - fit.cost < kErrCap || fit.cost > n * kGoodFit) return;
    if (!rx.locked) {
        lock(rx, k, fit.dot_q4, first);
    } else if (3 * fit.dot_q4 < 2 * rx.dot_q4 && !rx.replaying &&
               speed_cost(k.held.data() + first, n, rx.dot_q4, rx.dot_q4) - fit.cost >= 2 * kErrCap) {
        // A faster sender than the matched boxcar can key: a shorter one found it, on marks and spaces
        // that the speed followed cannot explain.
        rx.dot_q4 = fit.dot_q4;
        rx.window_count = 0;
        k.held_count = 0;
        match_box(rx);
    }
}

void mark_ended(CwRx& rx, int32_t d) {
    if (rx.replaying && rx.keying[0].mark_down < rx.ignore_before) return;
    decode_mark(rx, d);
    remember(rx, d, rx.keying[0].mark_down);
    check_speed(rx);
    match_box(rx);
}

void space_ended(CwRx& rx, int32_t g) {
    decode_gap(rx, g);
    learn_gap(rx, g);
    remember(rx, -g, rx.clock);
}

// The phase turn of the mark just ended, as a frequency error, when the mark was clean enough to trust.
void measure_frequency(CwRx& rx, int32_t mark_ms) {
    int64_t re = rx.turn_re, im = rx.turn_im, p = rx.power;
    rx.turn_re = rx.turn_im = rx.power = 0;
    // Too weak a sum to measure a turn on, or no signal to trust.
    if (p < (int64_t{1} << 15) || rx.quality < 60 || !rx.locked || rx.replaying) return;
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

// Keying 0's step when it decodes (locked, or fed levels with nothing beside it).
void decode_step(CwRx& rx, int32_t e) {
    CwKeying& k = rx.keying[0];
    const int32_t event = key_step(rx, k, e);
    rx.quality = quality_of(k.contrast_q4);
    if (!rx.locked) {
        if (event != 0) hold(rx, k, event, event > 0 ? k.mark_down : rx.clock);
    } else if (event > 0) {
        mark_ended(rx, event);
        measure_frequency(rx, event);
    } else if (event < 0) {
        space_ended(rx, -event);
    }
    if (k.key || rx.replay_due) return;
    if (rx.locked) {
        decode_gap(rx, k.run);
        if (k.run > kSettleGap && rx.probation > 0) {  // the signal has paused: what it gave is final
            rx.probation = 0;
            rx.out_ready = rx.out_count;
        }
        if (k.run > kUnlockGap && !rx.replaying) {  // the sender has gone: search the next one's speed
            rx.locked = false;
            rx.window_count = 0;
            rx.probation = 0;
            rx.out_ready = rx.out_count;
            for (int i = 0; i < kCwKeyings; ++i)
                clear_keying(rx, rx.keying[static_cast<std::size_t>(i)], kSearchBox[i]);
        }
    } else if (k.held_count > 0 && k.run > kForceLockGap) {
        // Silence after marks that could not tell their speed (all dots, say): the speed leaned to,
        // if they fit it; otherwise they were noise.
        const int first = std::max(0, k.held_count - kFitEvents);
        const int n = k.held_count - first;
        const SpeedFit fit = find_speed(k.held.data() + first, n, rx.prior_q4);
        if (fit.cost <= n * kGoodFit) {
            lock(rx, k, fit.dot_q4, first);
            if (!rx.replay_due) decode_gap(rx, k.run);
        } else {
            k.held_count = 0;
        }
    }
}

// One sample through the boxcars: keying 0 always, the others while the speed is searched.
void filter_sample(CwRx& rx, int32_t re, int32_t im) {
    const auto now = static_cast<std::size_t>(rx.clock & (kCwKept - 1));
    rx.kept_i[now] = static_cast<int16_t>(re);
    rx.kept_q[now] = static_cast<int16_t>(im);
    // Once locked, the two longest boxcars shorter than the matched one stay on watch for a faster
    // sender; one that comes back on is summed afresh.
    int first = 1, last = kCwKeyings;
    if (rx.replaying) {
        last = 1;
    } else if (rx.locked) {
        while (last > 1 &&
               3 * rx.keying[static_cast<std::size_t>(last - 1)].box_len >= 2 * rx.keying[0].box_len)
            --last;
        first = std::max(1, last - 2);
    }
    for (int i = 1; i < kCwKeyings; ++i) {
        CwKeying& k = rx.keying[static_cast<std::size_t>(i)];
        const bool on = i >= first && i < last;
        if (on && !k.live) set_box(rx, k, k.box_len);
        k.live = on;
    }
    for (int i = 0; i < kCwKeyings; ++i) {
        CwKeying& k = rx.keying[static_cast<std::size_t>(i)];
        if (i > 0 && !k.live) continue;
        const auto old =
            static_cast<std::size_t>((rx.clock - static_cast<uint32_t>(k.box_len)) & (kCwKept - 1));
        k.sum_i += re - rx.kept_i[old];
        k.sum_q += im - rx.kept_q[old];
    }

    // Keying 0's turn over kCwAfcLag samples, summed over its marks for AFC; read as late as the
    // decision reads the envelope, so the sum covers the mark just keyed.
    CwKeying& main = rx.keying[0];
    rx.lagged[rx.clock & (kCwDelayMax - 1)] =
        ComplexI32{main.sum_i >> main.box_shift, main.sum_q >> main.box_shift};
    if (main.key) {
        const uint32_t late = rx.clock - main.late_lag;
        const ComplexI32 now = rx.lagged[late & (kCwDelayMax - 1)];
        const ComplexI32 then = rx.lagged[(late - kCwAfcLag) & (kCwDelayMax - 1)];
        rx.turn_re += int64_t{now.re} * then.re + int64_t{now.im} * then.im;
        rx.turn_im += int64_t{now.im} * then.re - int64_t{now.re} * then.im;
        rx.power += int64_t{now.re} * now.re + int64_t{now.im} * now.im;
    }

    for (int i = 0; i < kCwKeyings; ++i) {
        CwKeying& k = rx.keying[static_cast<std::size_t>(i)];
        if (i > 0 && !k.live) continue;
        // Mean amplitude over the boxcar.
        int64_t si = k.sum_i, sq = k.sum_q;
        // Halved until both fit 15 bits: no fewer halvings than the larger one's bits above 15 can do
        // it, so those are taken at once and the loop adds the one a negative part may still need.
        const auto top = static_cast<uint64_t>(std::max(std::abs(si), std::abs(sq)));
        int shift = std::max(0, static_cast<int>(std::bit_width(top)) - 15);
        si >>= shift;
        sq >>= shift;
        while (std::max(std::abs(si), std::abs(sq)) >= (int64_t{1} << 15)) {
            si >>= 1;
            sq >>= 1;
            ++shift;
        }
        const int64_t magnitude = int64_t{isqrt32(static_cast<uint32_t>(si * si + sq * sq))} << shift;
        const auto e = static_cast<int32_t>(magnitude / k.box_len);
        if (i == 0) {
            decode_step(rx, e);
        } else if (const int32_t event = key_step(rx, k, e); event != 0) {
            hold(rx, k, event, event > 0 ? k.mark_down : rx.clock);
        }
    }
    ++rx.clock;
}

// Keys the kept baseband again from a little before the first mark of the signal through the boxcar
// matched to the speed just found.
void replay(CwRx& rx) {
    rx.replay_due = false;
    const uint32_t now = rx.clock;
    const uint32_t oldest = now - std::min<uint32_t>(now, kCwKept - kCwBoxMax - 1);
    uint32_t from = rx.first_down - std::min<uint32_t>(rx.first_down, kRunUp);
    if (from - oldest > now - oldest) from = oldest;  // before the oldest kept sample
    rx.clock = from;
    const int32_t contrast = rx.keying[0].contrast_q4;
    clear_keying(rx, rx.keying[0], 4);
    rx.keying[0].contrast_q4 = contrast;
    match_box(rx);
    rx.lagged.fill(ComplexI32{0, 0});
    rx.pattern = 1;
    rx.elements = 0;
    rx.window_count = 0;
    rx.probation = kProbation;
    rx.ignore_before =
        rx.first_down - std::min<uint32_t>(rx.first_down, static_cast<uint32_t>(dot_ms(rx) / 2 + 10));
    rx.replaying = true;
    while (rx.clock != now) {
        const auto at = static_cast<std::size_t>(rx.clock & (kCwKept - 1));
        filter_sample(rx, rx.kept_i[at], rx.kept_q[at]);
    }
    rx.replaying = false;
    rx.probation = kProbation;  // the trial runs from here: what the replay printed is on it too
    rx.turn_re = rx.turn_im = rx.power = 0;
}

}  // namespace

void cw_rx_reset(CwRx& rx, int32_t prior_wpm) {
    rx = CwRx{};
    cw_rx_set_prior(rx, prior_wpm);
    rx.dot_q4 = rx.prior_q4;
    for (int i = 0; i < kCwKeyings; ++i)
        clear_keying(rx, rx.keying[static_cast<std::size_t>(i)], kSearchBox[i]);
}

void cw_rx_set_prior(CwRx& rx, int32_t prior_wpm) {
    rx.prior_q4 = 1200 * 16 / std::clamp(prior_wpm, 5, 60);
}

void cw_rx_level(CwRx& rx, int32_t level) {
    decode_step(rx, level);
    ++rx.clock;
}

void cw_rx_sample(CwRx& rx, int32_t re, int32_t im) {
    rx.keeps_baseband = true;
    filter_sample(rx, re, im);
    if (rx.replay_due) replay(rx);
}

void cw_rx_consume(CwRx& rx, int32_t count) {
    count = std::clamp(count, 0, rx.out_ready);
    std::copy(rx.out.begin() + count, rx.out.begin() + rx.out_count, rx.out.begin());
    rx.out_count -= count;
    rx.out_ready -= count;
}

int32_t cw_rx_wpm(const CwRx& rx) {
    return std::clamp(1200 * 16 / std::max(rx.dot_q4, 1), 5, 60);
}

}  // namespace vantorelle
