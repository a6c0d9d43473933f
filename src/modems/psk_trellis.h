// The QPSK31 decoder that works on the coherent symbols themselves: one trellis over the convolutional
// code's 16 states and the carrier's 4 absolute phases, so the differential phase coding and the code
// are decoded together and each symbol is compared with the point it should be, not with its noisy
// neighbour. Input: one derotated symbol per call; output: the data bit decided kPskTrellisDelay
// symbols earlier.
#pragma once

#include <array>
#include <cstdint>

namespace vantorelle {

constexpr int kPskTrellisStates = 64;  // code state × 4 + phase quarter
constexpr int kPskTrellisDelay = 32;   // symbols from a symbol in to its bit out, 1..63
constexpr int kPskTrellisFloor = 6;    // how far one phase class may fall behind the other, in symbol levels

struct PskTrellis {
    std::array<int32_t, 32> code{};                   // 2-bit code symbol of each 5-bit encoder register
    std::array<int32_t, kPskTrellisStates> metric{};  // path metric of each state, best near 0
    std::array<uint64_t, kPskTrellisStates>
        bits{};  // the data bits of each state's survivor, newest in bit 0
    // The two states each state is entered from (older code bit 0, then 1), for each sideband, and the
    // phase class of each state: fixed by the code, so worked out once.
    std::array<std::array<uint8_t, 2 * kPskTrellisStates>, 2> from{};
    std::array<uint8_t, kPskTrellisStates> phase_class{};
};

// Builds the code table for constraint length 5 and the two generator polynomials, and resets.
void psk_trellis_create(PskTrellis& t, int poly1, int poly2);  // poly1 of even weight (see the step)
void psk_trellis_reset(PskTrellis& t);
// One symbol (re, im) in the carrier loop's frame, its points on the axes, and the mean symbol
// magnitude `level`; returns the delayed bit. `reverse` mirrors the phase steps, for a signal sent on
// the other sideband.
int psk_trellis_step(PskTrellis& t, int32_t re, int32_t im, int32_t level, bool reverse);
// The same step working every predecessor and class out afresh, as first written: the reference for
// the tables.
int psk_trellis_step_plain(PskTrellis& t, int32_t re, int32_t im, int32_t level, bool reverse);

}  // namespace vantorelle
