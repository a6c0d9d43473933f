// The CW receiver: complex baseband at 1000 samples a second in (the channel frequency mixed down and
// band-limited), Morse receive patterns and word spaces out. A boxcar matched to the estimated dot, a
// mark/space decision against a tracked mark level and noise floor, the sender's speed found from the
// first marks and spaces (four boxcars, for fast to slow senders, key side by side until one
// of them shows a clear speed; the start of the signal is then keyed again through the matched boxcar)
// and followed after; per mark a frequency error for AFC, and a signal-to-noise figure for the squelch.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/intmath.h"

namespace vantorelle {

constexpr int kCwRxRate = 1000;       // samples a second
constexpr int kCwDelayMax = 256;      // ms of envelope kept for the decision's look-ahead (a power of two)
constexpr int kCwBoxMax = 200;        // longest matched filter, samples
constexpr int kCwKept = 4096;         // baseband samples kept (a power of two)
constexpr int kCwHeld = 48;           // marks and spaces kept per boxcar while the speed is not known
constexpr int kCwWindow = 24;         // recent marks and spaces the speed is checked against
constexpr int kCwOutMax = 64;         // output items between two reads
constexpr int kCwAfcLag = 4;          // samples between the ends of a phase difference (±125 Hz)
constexpr int kCwMaxElements = 255;   // elements of one character before it is discarded
constexpr int kCwKeyings = 4;         // boxcars keying side by side while the speed is searched
constexpr int32_t kCwWordSpace = -1;  // output item: a word space
// Every other output item is a receive pattern of morse.h (1, then one bit per element, dash 1), or 0
// for a character of more than seven elements.

constexpr int32_t kCwSlowestDot = 240;  // ms: 5 WPM
constexpr int32_t kCwFastestDot = 20;   // ms: 60 WPM

// One boxcar over the kept baseband and the mark/space decision on its mean amplitude.
struct CwKeying {
    bool live = true;       // fed every sample (keying[0] always)
    int32_t box_len = 0;    // samples, 4..kCwBoxMax
    int32_t box_shift = 0;  // floor(log2(box_len)): the sums scaled for the phase difference
    uint32_t late_lag = 0;  // ms from a sample to its decision with this boxcar, set with it
    int32_t sum_i = 0, sum_q = 0;
    std::array<int32_t, kCwDelayMax> delayed{};  // the envelope, indexed by the clock
    int32_t mark_level = 0;                      // followed on samples above the midpoint, fast to rise
    int32_t floor_level = 0;                     // noise floor, followed below the midpoint, fast to fall
    int32_t key = 0;                             // 0 space, 1 mark
    int32_t run = 0;                             // ms in the current state
    int32_t pending = 0;     // ms the envelope has been on the other side of the threshold
    uint32_t mark_down = 0;  // clock at the last key-down
    int64_t run_sum = 0;     // envelope summed over the current state
    int32_t last_level = 0;  // mean envelope of the mark or space just ended
    // Contrast, for the squelch: mean envelope of marks over that of spaces (1/16), block by block.
    int64_t mark_sum = 0, space_sum = 0;
    int32_t mark_count = 0, space_count = 0;
    int32_t contrast_q4 = 16;
    // Marks (positive) and spaces (negative), ms, while the speed is searched; oldest first.
    std::array<int32_t, kCwHeld> held{};
    std::array<uint32_t, kCwHeld> held_at{};    // clock at the start of each
    std::array<int32_t, kCwHeld> held_level{};  // mean envelope of each
    int32_t held_count = 0;
};

struct CwRx {
    // The baseband of the last seconds, indexed by the clock: the boxcars' input, and what the start of
    // a signal is keyed again from once its speed is known.
    std::array<int16_t, kCwKept> kept_i{}, kept_q{};
    uint32_t clock = 0;  // ms since the reset
    // keying[0] decodes; while the speed is searched it is the fastest boxcar, the others key beside it.
    std::array<CwKeying, kCwKeyings> keying{};
    std::array<ComplexI32, kCwDelayMax> lagged{};  // keying[0]'s sums (scaled), for the phase difference

    // Timing: the dot length (1/16 ms), found and then followed.
    int32_t dot_q4 = 0;
    int32_t prior_q4 = 0;  // where the search leans when the marks cannot tell
    bool locked = false;
    std::array<int32_t, kCwWindow> window{};      // the latest marks and spaces decoded, same signs
    std::array<uint32_t, kCwWindow> window_at{};  // clock at the start of each
    int32_t window_count = 0, window_pos = 0;
    uint32_t speed_checks = 0;  // marks since the lock, for checking the speed on every third
    // Marks and spaces still on trial after a lock: a speed found on a mix of noise and the first
    // marks can still be corrected, and what it printed taken back.
    int32_t probation = 0;
    int32_t relocks = 0;
    uint32_t first_down = 0;      // clock at the key-down of the first mark of the signal
    uint32_t ignore_before = 0;   // marks keyed down before this are the run-up of a replay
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

    int32_t quality = 0;  // 0..100, from keying[0]'s contrast

    std::array<int32_t, kCwOutMax> out{};
    int32_t out_count = 0;
    int32_t out_ready = 0;  // out[0, out_ready) may be printed; the rest is still on trial
};

// Clears the receiver; the speed search leans to `prior_wpm` (clamped to 5..60) where it cannot tell.
void cw_rx_reset(CwRx& rx, int32_t prior_wpm);
// Moves where the search leans; a speed already found stays.
void cw_rx_set_prior(CwRx& rx, int32_t prior_wpm);
// One baseband sample (both parts within ±32767).
void cw_rx_sample(CwRx& rx, int32_t re, int32_t im);
// One millisecond of envelope straight into keying[0], with no baseband behind it (no replay, no
// search beside it).
void cw_rx_level(CwRx& rx, int32_t level);
// Drops the first `count` items of `out` (the ones read), keeping those still on trial.
void cw_rx_consume(CwRx& rx, int32_t count);
// The estimated speed in WPM.
int32_t cw_rx_wpm(const CwRx& rx);

}  // namespace vantorelle
