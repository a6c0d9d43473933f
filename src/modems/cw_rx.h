// The CW receiver: complex baseband at 1000 samples a second in (the channel frequency mixed down and
// band-limited), Morse receive patterns and word spaces out. A boxcar matched to the estimated dot, a
// mark/space decision against a tracked mark level and noise floor, the sender's speed found from the
// first marks and spaces (held until dots and dashes can be told apart, then decoded) and followed after;
// per mark a frequency error for AFC, and a signal-to-noise figure for the squelch.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/intmath.h"

namespace vantorelle {

constexpr int kCwRxRate = 1000;       // samples a second
constexpr int kCwBoxMax = 256;        // longest matched filter, samples (a power of two: ring index)
constexpr int kCwHeld = 48;           // marks and spaces kept while the speed is not known
constexpr int kCwWindow = 24;         // recent marks and spaces the speed is checked against
constexpr int kCwOutMax = 64;         // output items between two reads
constexpr int kCwAfcLag = 4;          // samples between the ends of a phase difference (±125 Hz)
constexpr int kCwMaxElements = 255;   // elements of one character before it is discarded
constexpr int kCwKept = 4096;         // baseband samples kept to decode again once the speed is known
constexpr int32_t kCwWordSpace = -1;  // output item: a word space
// Every other output item is a receive pattern of morse.h (1, then one bit per element, dash 1), or 0
// for a character of more than seven elements.

constexpr int32_t kCwSlowestDot = 240;  // ms: 5 WPM
constexpr int32_t kCwFastestDot = 20;   // ms: 60 WPM

struct CwRx {
    // Matched filter: a running sum over the last `box_len` samples of the ring.
    std::array<int32_t, kCwBoxMax> ring_i{}, ring_q{};
    int32_t ring_pos = 0;
    int32_t box_len = 0;    // samples, 4..kCwBoxMax - 1
    int32_t box_shift = 0;  // floor(log2(box_len)): the sums scaled for the phase difference
    int32_t sum_i = 0, sum_q = 0;
    std::array<ComplexI32, kCwAfcLag> lagged{};  // the last boxcar sums, for the phase difference
    int32_t lag_pos = 0;

    // Keying, on the boxcar's mean amplitude.
    int32_t mark_level = 0;   // followed during marks, fast to rise
    int32_t floor_level = 0;  // noise floor, followed during spaces, fast to fall
    int32_t key = 0;          // 0 space, 1 mark
    int32_t run = 0;          // ms in the current state
    int32_t pending = 0;      // ms the envelope has been on the other side of the threshold
    std::array<int32_t, kCwBoxMax> delayed{};  // the envelope, for the decision's look-ahead
    int32_t delay_pos = 0;

    // Timing: the dot length (1/16 ms), found from held marks and spaces and then followed.
    int32_t dot_q4 = 0;
    int32_t prior_q4 = 0;  // where the search leans when the marks cannot tell
    bool locked = false;
    std::array<int32_t, kCwHeld> held{};  // ms; marks positive, spaces negative
    int32_t held_count = 0;
    std::array<int32_t, kCwWindow> window{};  // the latest marks and spaces, same signs
    int32_t window_count = 0, window_pos = 0;

    // The baseband of the last seconds: once the speed is found, the held marks and spaces are
    // measured again through the matched filter, which the search could not use yet.
    std::array<int16_t, kCwKept> kept_i{}, kept_q{};
    uint32_t clock = 0;          // ms since the reset
    uint32_t mark_down = 0;      // `clock` at the last key-down
    uint32_t first_down = 0;     // `clock` at the key-down of the first held mark
    uint32_t ignore_before = 0;  // marks keyed down before this are the run-up of a replay
    bool keeps_baseband = false;  // fed through cw_rx_sample, not straight with levels
    bool replay_due = false;
    bool replaying = false;

    // The character being received.
    uint32_t pattern = 1;
    int32_t elements = 0;
    bool space_sent = true;  // no word space before the first character

    // AFC: the phase turn over kCwAfcLag samples, summed over a mark.
    int64_t turn_re = 0, turn_im = 0, power = 0;
    int32_t freq_step = 0;    // 1/256 Hz: the correction the last trustworthy mark asks for
    bool freq_valid = false;  // a new estimate; the reader clears it

    // Squelch: mark over space envelope (1/16), from blocks of marks and spaces.
    int64_t mark_sum = 0, space_sum = 0;
    int32_t mark_count = 0, space_count = 0;
    int32_t contrast_q4 = 16;
    int32_t quality = 0;  // 0..100

    std::array<int32_t, kCwOutMax> out{};
    int32_t out_count = 0;
};

// Clears the receiver; the speed search leans to `prior_wpm` (clamped to 5..60) where it cannot tell.
void cw_rx_reset(CwRx& rx, int32_t prior_wpm);
// Moves where the search leans; a speed already found stays.
void cw_rx_set_prior(CwRx& rx, int32_t prior_wpm);
// One baseband sample (both parts within ±32767).
void cw_rx_sample(CwRx& rx, int32_t re, int32_t im);
// One millisecond of envelope, bypassing the matched filter (what cw_rx_sample feeds the keying).
void cw_rx_level(CwRx& rx, int32_t level);
// The estimated speed in WPM.
int32_t cw_rx_wpm(const CwRx& rx);

}  // namespace vantorelle
