#include "modems/psk_trellis.h"

#include "dsp/intmath.h"

namespace vantorelle {

namespace {

// Quarter turns each transmitted code symbol moves the carrier: 0 by -1, 1 by -i, 2 by 1, 3 by +i.
constexpr int32_t kQuarters[4] = {2, 3, 0, 1};

// The phase class of a state: its quarter plus the parity of code-state bits 0, 2 and 3, which every
// transition of this code keeps.
int phase_class(int state) {
    return ((state & 3) + popcount32(static_cast<uint32_t>(state >> 2) & 13u)) & 1;
}

}  // namespace

void psk_trellis_create(PskTrellis& t, int poly1, int poly2) {
    for (uint32_t i = 0; i < t.code.size(); ++i) {
        const int b0 = popcount32(static_cast<uint32_t>(poly1) & i) & 1;
        const int b1 = popcount32(static_cast<uint32_t>(poly2) & i) & 1;
        t.code[i] = b0 | (b1 << 1);
    }
    for (int reverse = 0; reverse < 2; ++reverse)
        for (int next = 0; next < kPskTrellisStates; ++next) {
            const int s = next >> 2;
            for (int older = 0; older < 2; ++older) {
                const int prev_s = (s >> 1) | (older << 3);
                const int32_t step = kQuarters[t.code[static_cast<std::size_t>((prev_s << 1) | (s & 1))]];
                const int prev_p = ((next & 3) - (reverse ? -step : step)) & 3;
                t.from[static_cast<std::size_t>(reverse)][static_cast<std::size_t>(2 * next + older)] =
                    static_cast<uint8_t>(prev_s * 4 + prev_p);
            }
        }
    for (int s = 0; s < kPskTrellisStates; ++s)
        t.phase_class[static_cast<std::size_t>(s)] = static_cast<uint8_t>(phase_class(s));
    psk_trellis_reset(t);
}

namespace {

// Every metric relative to the best, the class behind (by `class_of`) lifted to within the floor of the other.
template <typename ClassOf>
void store_metrics(PskTrellis& t, const std::array<int32_t, kPskTrellisStates>& metric, const int32_t* class_best,
                   int32_t best, int32_t level, ClassOf class_of) {
    const int behind = class_best[0] < class_best[1] ? 0 : 1;
    const int32_t gap = class_best[1 - behind] - class_best[behind];
    const int32_t allowed = kPskTrellisFloor * (level < 1 ? 1 : level);
    const int32_t lift = gap > allowed ? gap - allowed : 0;
    for (int s = 0; s < kPskTrellisStates; ++s) {
        const int32_t m = metric[static_cast<std::size_t>(s)] - best;
        t.metric[static_cast<std::size_t>(s)] = class_of(s) == behind ? m + lift : m;
    }
}

}  // namespace

void psk_trellis_reset(PskTrellis& t) {
    t.metric.fill(0);
    t.bits.fill(0);
}

int psk_trellis_step(PskTrellis& t, int32_t re, int32_t im, int32_t level, bool reverse) {
    const int32_t match[4] = {re, im, -re, -im};
    const auto& from = t.from[reverse ? 1 : 0];
    std::array<int32_t, kPskTrellisStates> metric;
    std::array<uint64_t, kPskTrellisStates> bits;
    int32_t best = INT32_MIN;
    int best_state = 0;
    int32_t class_best[2] = {INT32_MIN, INT32_MIN};
    for (int next = 0; next < kPskTrellisStates; ++next) {
        const int a = from[static_cast<std::size_t>(2 * next)];
        const int b = from[static_cast<std::size_t>(2 * next + 1)];
        const int32_t ma = t.metric[static_cast<std::size_t>(a)];
        const int32_t mb = t.metric[static_cast<std::size_t>(b)];
        int32_t chosen = INT32_MIN;
        uint64_t chosen_bits = 0;
        if (ma > chosen) {
            chosen = ma;
            chosen_bits = t.bits[static_cast<std::size_t>(a)];
        }
        if (mb > chosen) {
            chosen = mb;
            chosen_bits = t.bits[static_cast<std::size_t>(b)];
        }
        chosen += match[next & 3];
        metric[static_cast<std::size_t>(next)] = chosen;
        bits[static_cast<std::size_t>(next)] = (chosen_bits << 1) | static_cast<uint64_t>((next >> 2) & 1);
        if (chosen > best) {
            best = chosen;
            best_state = next;
        }
        int32_t& cb = class_best[t.phase_class[static_cast<std::size_t>(next)]];
        if (chosen > cb) cb = chosen;
    }
    // As in the plain step below: the class behind is held within a few symbols of the other.
    store_metrics(t, metric, class_best, best, level,
                  [&](int s) { return static_cast<int>(t.phase_class[static_cast<std::size_t>(s)]); });
    t.bits = bits;
    return static_cast<int>((t.bits[static_cast<std::size_t>(best_state)] >> kPskTrellisDelay) & 1u);
}

int psk_trellis_step_plain(PskTrellis& t, int32_t re, int32_t im, int32_t level, bool reverse) {
    // How well the symbol matches the point of each phase quarter: 1, i, -1, -i.
    const int32_t match[4] = {re, im, -re, -im};
    std::array<int32_t, kPskTrellisStates> metric;
    std::array<uint64_t, kPskTrellisStates> bits;
    int32_t best = INT32_MIN;
    int best_state = 0;
    for (int next = 0; next < kPskTrellisStates; ++next) {
        const int s = next >> 2;  // code state: the last 4 data bits, newest in bit 0
        const int p = next & 3;
        const int bit = s & 1;
        int32_t chosen = INT32_MIN;
        uint64_t chosen_bits = 0;
        for (int older = 0; older < 2; ++older) {
            const int prev_s = (s >> 1) | (older << 3);
            const int32_t step = kQuarters[t.code[static_cast<std::size_t>((prev_s << 1) | bit)]];
            const int prev_p = (p - (reverse ? -step : step)) & 3;
            const int prev = prev_s * 4 + prev_p;
            const int32_t m = t.metric[static_cast<std::size_t>(prev)];
            if (m > chosen) {
                chosen = m;
                chosen_bits = t.bits[static_cast<std::size_t>(prev)];
            }
        }
        chosen += match[p];
        metric[static_cast<std::size_t>(next)] = chosen;
        bits[static_cast<std::size_t>(next)] = (chosen_bits << 1) | static_cast<uint64_t>(bit);
        if (chosen > best) {
            best = chosen;
            best_state = next;
        }
    }
    // Every metric relative to the best keeps them in range. The code's first polynomial has an even
    // weight, so no path turns the phase by an odd number of quarters against another: the states fall
    // into two classes that never meet. The class behind is held within a few symbols of the other, or
    // after a long over it could not take over when the next one (or a slip of the carrier loop) comes
    // a quarter turn away; within a class nothing changes.
    int32_t class_best[2] = {INT32_MIN, INT32_MIN};
    for (int s = 0; s < kPskTrellisStates; ++s) {
        const int c = phase_class(s);
        if (metric[static_cast<std::size_t>(s)] > class_best[c])
            class_best[c] = metric[static_cast<std::size_t>(s)];
    }
    store_metrics(t, metric, class_best, best, level, phase_class);
    t.bits = bits;
    return static_cast<int>((t.bits[static_cast<std::size_t>(best_state)] >> kPskTrellisDelay) & 1u);
}

}  // namespace vantorelle
