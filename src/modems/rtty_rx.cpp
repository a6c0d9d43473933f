#include "modems/rtty_rx.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "dsp/intmath.h"

namespace vantorelle {

namespace {

constexpr uint32_t kMask = kRttyRingUnits - 1;
constexpr int32_t kHalf = kRttyUnitsPerBit / 2;
// The start test needs the whole frame of every candidate up to half a bit after it.
constexpr int32_t kNearby = kRttyUnitsPerBit;  // units either side a start is compared with
constexpr int32_t kEdgeLag = 7 * kRttyUnitsPerBit + kNearby;
constexpr int32_t kRefine = 4;  // units a start may move when the whole frame is matched
// Frame periods the rhythm follows, 1/16 unit: one to about two and a half stop bits.
constexpr int32_t kPeriodLow = (7 * kRttyUnitsPerBit - kHalf) * 16;
constexpr int32_t kPeriodHigh = (8 * kRttyUnitsPerBit + kHalf) * 16 + 8 * 16;
constexpr int32_t kRhythmWindow = 4 * 16;  // a start this close to the rhythm's is averaged with it
constexpr int32_t kRhythmWeight = 2;
constexpr int32_t kShareFull = 1 << 16;  // upper_share of a signal always on the upper tone
constexpr int32_t kShareShift = 8;       // its average spans some 256 soft values, sixteen bits
constexpr int32_t kSideShift = 6;        // each side's quality average spans some 64 of its soft values
constexpr int64_t kSampleRateUnits = 8000 * 16;  // 1/16 Hz per cycle per sample
constexpr int32_t kQualityShift = 8;  // the quality average spans some 256 soft values, sixteen bits

uint32_t isqrt64(uint64_t x) {
    // The fewest even halvings that bring x within 32 bits.
    const int bits = x == 0 ? 0 : 64 - __builtin_clzll(x);
    const int s = bits > 32 ? (bits - 31) & ~1 : 0;
    return isqrt32(static_cast<uint32_t>(x >> s)) << (s / 2);
}

int64_t magnitude(int32_t re, int32_t im) {
    return isqrt64(static_cast<uint64_t>(int64_t{re} * re + int64_t{im} * im));
}

int32_t soft_at(const RttyRx& rx, uint32_t u) {
    return rx.soft[u & kMask];
}

// How well a frame starting at unit x fits: the step from mark into the start bit, every data bit's
// window clear of an edge, and a mark stop bit. At the true start no window straddles an edge, so the
// frame's every transition sharpens the timing, not only the start edge.
int32_t frame_fit(const RttyRx& rx, uint32_t x) {
    int32_t fit = soft_at(rx, x) - soft_at(rx, x + kRttyUnitsPerBit);
    for (uint32_t j = 2; j <= 6; ++j) {
        const int32_t v = soft_at(rx, x + j * kRttyUnitsPerBit);
        fit += v < 0 ? -v : v;
    }
    return fit + soft_at(rx, x + 7 * kRttyUnitsPerBit);
}

bool later(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) > 0;
}

// A frame may start at x when its start bit's window is clearly space and the bit before it is not
// silent and, where the sender's rhythm puts a frame, not clearly space; elsewhere it must be clearly
// mark. So a signal that opens on space (or in noise, on a window half full) holds no start edge.
// Right after a frame whose stop bit was space, that space may well be the one before this start.
bool start_bit_at(const RttyRx& rx, uint32_t x) {
    const uint32_t start = x + kRttyUnitsPerBit;
    const int64_t before = rx.energy[x & kMask];
    const int64_t d = soft_at(rx, x);
    const uint32_t due = rx.last_start + static_cast<uint32_t>((rx.last_frac + rx.period) >> 4);
    const int32_t from_due = static_cast<int32_t>(x - due);
    const bool in_rhythm = rx.rhythm && from_due >= -kHalf && from_due <= kHalf;
    const bool before_ok = rx.framing_error || (in_rhythm ? -8 * d <= before : 8 * d > before);
    return -8 * int64_t{soft_at(rx, start)} > rx.energy[start & kMask] && before_ok &&
           2 * before >= rx.energy[start & kMask];
}

// A frame starts at x when it may, and fits there better than at any other unit nearby where it may
// (ties go to the earlier unit). Nearby is a bit either side, since noise can let a start seem to begin
// in the middle of the stop bit before it, over half a bit early.
bool start_edge(const RttyRx& rx, uint32_t x) {
    if (!start_bit_at(rx, x)) return false;
    const int32_t f = frame_fit(rx, x);
    for (int32_t k = -kNearby; k <= kNearby; ++k) {
        const uint32_t y = x + static_cast<uint32_t>(k);
        if (k == 0 || later(rx.earliest, y) || !start_bit_at(rx, y)) continue;
        const int32_t g = frame_fit(rx, y);
        if (k < 0 ? g >= f : g > f) return false;
    }
    return true;
}

// Reads the next bit of the frame: where the level changes within the bit moves its window by a unit
// toward the change, so a sender's clock a few percent off is followed.
int32_t read_bit(RttyRx& rx) {
    uint32_t next = rx.window_end + kRttyUnitsPerBit;
    for (int32_t k = 1; k <= kRttyUnitsPerBit; ++k) {
        if ((soft_at(rx, rx.window_end + static_cast<uint32_t>(k)) > 0 ? 1 : 0) == rx.level) continue;
        if (2 * k < kRttyUnitsPerBit) next -= 1;
        if (2 * k > kRttyUnitsPerBit) next += 1;
        break;
    }
    rx.window_end = next;
    rx.level = soft_at(rx, next) > 0 ? 1 : 0;
    // A bit far weaker than the start bit is no bit of this signal: it ended, or the start was noise.
    if (4 * int64_t{rx.energy[next & kMask]} < rx.frame_energy) rx.faded = true;
    return rx.level;
}

// The weights frame_match gives the soft values after a frame's start, for each code: the share of mark
// minus space in the window ending there (chips of the bits before it, a chip being a unit's worth of a
// bit; a window sums its last 16 chips). The frame's bits: bit j + 1 is bit j of start, five data bits,
// stop, with the mark before as bit 0.
constexpr int32_t kShapeUnits = 7 * kRttyUnitsPerBit;
struct FrameShapes {
    int8_t weight[32][kShapeUnits];
};
constexpr FrameShapes make_frame_shapes() {
    FrameShapes shapes{};
    for (int32_t code = 0; code < 32; ++code) {
        const int32_t bits = 1 | (code << 2) | (1 << 7);
        int32_t shape = 0;
        for (int32_t k = 0; k < 8 * kRttyUnitsPerBit; ++k) {
            shape += (bits >> (k / kRttyUnitsPerBit)) & 1 ? 1 : -1;
            if (k >= kRttyUnitsPerBit) {
                shape -= (bits >> ((k - kRttyUnitsPerBit) / kRttyUnitsPerBit)) & 1 ? 1 : -1;
                shapes.weight[code][k - kRttyUnitsPerBit] = static_cast<int8_t>(shape);
            }
        }
    }
    return shapes;
}
constexpr FrameShapes kFrameShapes = make_frame_shapes();

// How well the soft values over a frame starting at x match what the bits `code` would give: each
// window's share of mark minus space, against its value.
int64_t frame_match(const RttyRx& rx, uint32_t x, int32_t code) {
    const int8_t* weight = kFrameShapes.weight[code & 31];
    const uint32_t first = (x + 1) & kMask;
    int64_t match = 0;
    if (first + kShapeUnits <= kRttyRingUnits) {
        const int32_t* soft = rx.soft.data() + first;
        for (int32_t k = 0; k < kShapeUnits; ++k) match += int64_t{soft[k]} * weight[k];
        return match;
    }
    for (int32_t k = 0; k < kShapeUnits; ++k)
        match += int64_t{soft_at(rx, x + 1 + static_cast<uint32_t>(k))} * weight[k];
    return match;
}

// The start found by the frame's fit at its windows is moved, by a few units at most, to where the whole
// run of soft values matches the frame's bits best: the slopes across its edges time it more finely.
uint32_t refine_start(const RttyRx& rx, uint32_t found) {
    int32_t code = 0;
    for (int32_t j = 0; j < 5; ++j)
        if (soft_at(rx, found + static_cast<uint32_t>((j + 2) * kRttyUnitsPerBit)) > 0) code |= 1 << j;
    uint32_t best = found;
    int64_t best_match = frame_match(rx, found, code);
    for (int32_t k = -kRefine; k <= kRefine; ++k) {
        const uint32_t x = found + static_cast<uint32_t>(k);
        if (k == 0 || later(rx.earliest, x)) continue;
        const int64_t match = frame_match(rx, x, code);
        if (match > best_match) {
            best_match = match;
            best = x;
        }
    }
    return best;
}

// Frames sent back to back follow each other at the sender's frame period; where a start is found near
// where the period puts it, the two are averaged, which halves the timing error of each frame's own fit.
// Returns the unit the frame is read from.
uint32_t follow_rhythm(RttyRx& rx, uint32_t found) {
    const int32_t since = static_cast<int32_t>(found - rx.last_start) * kRttyUnitsPerBit;  // 1/16 unit
    const int32_t error = since - (rx.last_frac + rx.period);
    int32_t at = since;
    if (rx.rhythm && error >= -kRhythmWindow && error <= kRhythmWindow) {
        at = rx.last_frac + rx.period + error / kRhythmWeight;
        rx.period += error / 16;
        if (rx.period < kPeriodLow) rx.period = kPeriodLow;
        if (rx.period > kPeriodHigh) rx.period = kPeriodHigh;
        rx.rhythm_misses = 0;
    } else if (rx.rhythm && ++rx.rhythm_misses < 2) {
        // One start off the rhythm (a pause, or a poor fit) does not yet replace it.
    } else {
        rx.rhythm = since >= kPeriodLow && since <= kPeriodHigh;
        if (rx.rhythm) rx.period = since;
        rx.rhythm_misses = 0;
    }
    const uint32_t start = rx.last_start + static_cast<uint32_t>(at >> 4);
    rx.last_frac = at & 15;
    rx.last_start = start;
    return start + static_cast<uint32_t>(rx.last_frac >> 3);
}

void find_frames(RttyRx& rx, RttyRxOutput& out) {
    const uint32_t t = rx.unit;
    for (;;) {
        if (!rx.in_frame) {
            // The search never looks further back than the ring holds.
            const uint32_t oldest =
                t - static_cast<uint32_t>(kRttyRingUnits - kEdgeLag - 2 * kRttyUnitsPerBit);
            if (later(oldest, rx.hunt)) rx.hunt = oldest;
            if (later(rx.earliest, rx.hunt)) rx.hunt = rx.earliest;
            if (static_cast<int32_t>(t - rx.hunt) < kEdgeLag) return;
            if (!start_edge(rx, rx.hunt)) {
                ++rx.hunt;
                continue;
            }
            rx.in_frame = true;
            rx.frame_start = follow_rhythm(rx, refine_start(rx, rx.hunt));
            rx.window_end = rx.frame_start + kRttyUnitsPerBit;
            rx.level = 0;
            rx.bit_index = 0;
            rx.code = 0;
            rx.frame_energy = rx.energy[rx.window_end & kMask];
            rx.faded = false;
            continue;
        }
        // A bit may be read once its window, moved a unit later, is complete.
        if (static_cast<int32_t>(t - rx.window_end) < kRttyUnitsPerBit + 1) return;
        const int32_t bit = read_bit(rx);
        if (rx.bit_index < 5) {
            rx.code |= bit << rx.bit_index;
            ++rx.bit_index;
            continue;
        }
        rx.in_frame = false;
        bool accept = true;
        if (rx.faded) {
            accept = false;
        } else if (bit) {
            rx.framing_error = 0;
        } else if (rx.framing_error) {
            accept = false;
        } else {
            rx.framing_error = 1;  // one bad stop bit is forgiven, two in a row are not
        }
        if (accept && out.count < kRttyMaxCodes) {
            out.codes[out.count++] = rx.code;
            // A sender with one stop bit (and a fast clock) starts the next frame a little before this one's
            // stop bit ends; the bits' tracking is not trusted to say where.
            rx.earliest = rx.frame_start + 7 * kRttyUnitsPerBit - kHalf;
        } else {
            rx.earliest = rx.frame_start + 1;
        }
        rx.hunt = rx.earliest;
    }
}

// The turn of the dominant tone over one soft value feeds the AFC; values where neither tone dominates
// (edges, noise) are left out, since a window straddling an edge turns by only part of the error.
void track_frequency(RttyRx& rx, bool hi_dominant, int32_t q, int32_t afc_gate, RttyRxOutput& out) {
    const int32_t o = hi_dominant ? 0 : 2;
    if (q > kRttyQualityFull / 2) {
        const int64_t cr = rx.sum[o], ci = rx.sum[o + 1];
        const int64_t pr = rx.prev[o], pi = rx.prev[o + 1];
        rx.turn_re += (cr * pr + ci * pi) >> 8;
        rx.turn_im += (ci * pr - cr * pi) >> 8;
        ++rx.turn_units;
    }
    for (int32_t i = 0; i < 4; ++i) rx.prev[i] = rx.sum[i];
    rx.upper_share += ((hi_dominant ? kShareFull : 0) - rx.upper_share) >> kShareShift;
    int32_t& side = rx.side_quality[hi_dominant ? 0 : 1];
    side += ((q << 8) - side) >> kSideShift;
    if ((rx.unit & (kRttyUnitsPerBit - 1)) != 0) return;
    int64_t re = rx.turn_re, im = rx.turn_im;
    const int32_t units = rx.turn_units;
    rx.turn_re = rx.turn_im = 0;
    rx.turn_units = 0;
    // A steady tone (a carrier, or a sender idling on mark) is no keying to follow; nor is one tone with
    // noise that now and then outweighs it in the other integrator: where that noise wins, it wins by
    // as little as noise does, while each of two keyed tones wins clearly.
    const bool keyed = rx.upper_share > kShareFull / 25 && rx.upper_share < kShareFull - kShareFull / 25 &&
                       rx.side_quality[0] >= kRttyQualityKeyed * 256 &&
                       rx.side_quality[1] >= kRttyQualityKeyed * 256;
    if (units < kHalf || !keyed || rtty_rx_quality_percent(rx) < afc_gate) return;
    while (re > INT32_MAX / 2 || re < -INT32_MAX / 2 || im > INT32_MAX / 2 || im < -INT32_MAX / 2) {
        re >>= 1;
        im >>= 1;
    }
    const int64_t angle = atan2_u16(static_cast<int32_t>(im), static_cast<int32_t>(re));  // per soft value
    // Binary angle per `step` samples to 1/16 Hz; held to half a baud, the most the integrators can see.
    int64_t error = angle * kSampleRateUnits / (65536 * int64_t{rx.step});
    const int64_t limit = kSampleRateUnits / (2 * int64_t{rx.bit_len});
    if (error > limit) error = limit;
    if (error < -limit) error = -limit;
    out.afc_ready = true;
    out.afc_error = static_cast<int32_t>(error);
}

}  // namespace

bool rtty_rx_create(RttyRx& rx, int32_t bit_len) {
    try {
        rx.bit_len = bit_len;
        rx.step = bit_len / kRttyUnitsPerBit;
        rx.lines.assign(4 * static_cast<std::size_t>(bit_len + kRttyChunk), 0);
        rx.taken = 0;
        rx.soft.assign(kRttyRingUnits, 0);
        rx.energy.assign(kRttyRingUnits, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    rtty_rx_reset(rx);
    return true;
}

void rtty_rx_reset(RttyRx& rx) {
    std::fill(rx.soft.begin(), rx.soft.end(), 0);
    std::fill(rx.energy.begin(), rx.energy.end(), 0);
    // What leaves the integrators over the next bit is silence: the bit before the chunk's next sample.
    std::fill_n(rx.lines.begin() + 4 * static_cast<std::ptrdiff_t>(rx.taken), 4 * rx.bit_len, 0);
    for (int32_t i = 0; i < 4; ++i) rx.sum[i] = rx.prev[i] = 0;
    rx.countdown = rx.step;
    rx.unit = 0;
    rx.in_frame = false;
    // A start edge needs a whole bit before it: the integrators fill during the first.
    rx.hunt = rx.earliest = kRttyUnitsPerBit;
    rx.window_end = rx.frame_start = 0;
    rx.level = rx.bit_index = rx.code = rx.framing_error = 0;
    rx.rhythm = false;
    rx.rhythm_misses = 0;
    rx.frame_energy = 0;
    rx.faded = false;
    rx.last_start = 0;
    rx.last_frac = rx.period = 0;
    rx.quality = 0;
    rx.turn_re = rx.turn_im = 0;
    rx.turn_units = 0;
    rx.upper_share = kShareFull / 2;
    rx.side_quality[0] = rx.side_quality[1] = 0;
}

void rtty_rx_chunk_end(RttyRx& rx) {
    int32_t* lines = rx.lines.data();
    std::memmove(lines, lines + 4 * rx.taken, 4 * static_cast<std::size_t>(rx.bit_len) * sizeof(int32_t));
    rx.taken = 0;
}

void rtty_rx_probe(RttyRx& rx, int32_t& hi, int32_t& lo) {
    rx.countdown = rx.step;
    hi = static_cast<int32_t>(magnitude(rx.sum[0], rx.sum[1]));
    lo = static_cast<int32_t>(magnitude(rx.sum[2], rx.sum[3]));
}

void rtty_rx_unit(RttyRx& rx, bool mark_high, int32_t afc_gate, RttyRxOutput& out) {
    rx.countdown = rx.step;
    const uint32_t t = ++rx.unit;
    const int64_t hi = magnitude(rx.sum[0], rx.sum[1]);
    const int64_t lo = magnitude(rx.sum[2], rx.sum[3]);
    const int64_t d = mark_high ? hi - lo : lo - hi;
    const int64_t e = hi + lo;
    rx.soft[t & kMask] = static_cast<int32_t>(d);
    rx.energy[t & kMask] = static_cast<int32_t>(e);
    const int32_t q = e > 0 ? static_cast<int32_t>(((d < 0 ? -d : d) * kRttyQualityFull) / e) : 0;
    rx.quality += ((q << 8) - rx.quality) >> kQualityShift;
    out.count = 0;
    out.afc_ready = false;
    track_frequency(rx, hi > lo, q, afc_gate, out);
    find_frames(rx, out);
}

}  // namespace vantorelle
