// The Olivia-family receiver: 8000 Hz samples in, decoded characters out through its byte queue.
// Twice per symbol separation a windowed FFT gives the tone energies; for 17 trial frequency offsets
// (half a tone apart) and both time phases the energies become soft symbol bits, and each trial's
// decoder decodes the block ending at every symbol. Signal and noise of each (slice, offset) are
// integrated over eight block periods; the strongest trial's newest block is printed three eighths of
// a block period after it led, when that block's own signal-to-noise figure reaches the threshold,
// decoded once more from its tone energies as the most likely reading of the whole block
// (olivia_block.h), whose likelihood against noise is the block's quality. A leader that is new and
// weak is not trusted yet: its blocks are held back until it has led a while and its blocks read as a
// signal, and whichever trial leads when they are printed decodes them, so a weak signal's first blocks
// come out as its own. A trusted leader that reads as a signal yields only to a trial that reads better.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "modems/byte_queue.h"
#include "modems/olivia.h"
#include "modems/olivia_block.h"

namespace vantorelle {

// Sum of the last kMovingLength values added.
constexpr int32_t kMovingLength = 8;
struct MovingSum {
    int32_t values[kMovingLength] = {};
    int32_t index = 0;
    int32_t sum = 0;
};

inline void moving_sum_add(MovingSum& m, int32_t v) {
    m.sum += v - m.values[m.index];
    m.values[m.index] = v;
    m.index = (m.index + 1) % kMovingLength;
}

inline int32_t moving_sum_newest(const MovingSum& m) {
    return m.values[(m.index + kMovingLength - 1) % kMovingLength];
}

// Block periods a trial must lead before its blocks print, unless it stands clear of noise at once.
constexpr int32_t kTrustPeriods = 3;
// Blocks held back at most while no trial is trusted; the oldest then prints as the leader reads it.
// A weak signal's trial may take the lead seven blocks in, and the sums keep each block's figure only
// as long.
constexpr int32_t kHoldBlocks = kMovingLength - 1;
// For kStrayWindow block periods after a trusted trial last led, another must lead kStrayExtra periods
// longer to be trusted: a weak signal loses the lead to noise now and then for a block or two.
constexpr int32_t kStrayWindow = 4;
constexpr int32_t kStrayExtra = 2;
// Blocks that printed nothing just before a trial came to be trusted, decoded again on it.
constexpr int32_t kCatchUpBlocks = 2;

// One trial (time phase, frequency offset): its soft symbols and the result of its last block decode.
struct OliviaDecoder {
    int32_t signal = 0;  // sum of the winning transform magnitudes
    int32_t noise = 0;   // sum of the other transform energies
    // The last S symbols' soft bits (scaled to ±(2^(16 − log2 S) − 1)) in B diagonal rings of 2S entries:
    // ring q holds bit (q + n) mod B of symbol n, twice, S apart.
    std::vector<int16_t> diagonals;
    int32_t position = 0;  // ring index of the oldest symbol, where the next one is written
    int32_t phase = 0;     // the number of the next symbol, modulo B
    std::array<int32_t, kOliviaMaxBits> square_sums{};  // per ring: the sum of squares of its last S entries
    uint64_t packed = 0;  // the B characters of the last decode, character 0 in the low byte
};

struct OliviaReceiver {
    OliviaParams params;
    int32_t margin = 8;                   // M: bins searched either side
    int32_t integration = kMovingLength;  // I: block periods integrated
    int32_t offsets = 17;                 // F = 2M + 1
    int32_t slices = 128;                 // T = 2S
    int32_t bins = 0;                     // K = 2 (tones + M) − 1
    int32_t threshold = 0;                // minimum signal-to-noise figure for printing
    int32_t first_carrier = 0;            // FFT bin of the lowest tone at offset index M
    bool carrier_set = false;             // first_carrier has been worked out once
    bool reverse = false;
    int32_t rx_freq = 0;  // 1/16 Hz: the channel frequency the bins were placed for

    // AFC: how far the best trial's strongest tone turns between the frames of a step places the signal
    // between the bins; a trial that stands clear of noise moves rx_freq.
    bool afc = false;
    int32_t afc_level = 0;   // block figure below which AFC holds still, and a new leader is not trusted at once
    bool afc_moved = false;  // rx_freq was moved since the modem last asked
    int64_t fine_re = 0;     // that turn as a complex sum, an eighth taken off every block period
    int64_t fine_im = 0;
    int32_t fine_trial = -1;       // the offset index the sums belong to
    int32_t fine_periods = 0;      // block periods it has been summed over
    std::vector<int32_t> spectra;  // 12K: A and B (re, im) per energy index, this step then the two before
    std::array<int32_t, 2> step_extra{};  // samples this step and the last ran over L/2 (timing corrections)
    // Earlier steps (0..2) kept whose spectra are of the same bins; −1 when not even this step's is.
    int32_t spectra_steps = 0;

    std::vector<int16_t> window;  // L: Q15 analysis window (the raw symbol shape)
    std::vector<int16_t> ring;    // L: the last L input samples
    int32_t ring_position = 0;    // the oldest sample, and the next write position
    std::vector<int16_t> piece;   // L/2 + L/8: input waiting for the next spectrum step
    int32_t piece_count = 0;
    int32_t timing_adjust = 0;         // samples added to (or taken from) the next step, |.| ≤ L/8
    int32_t periods_since_timing = 0;  // block periods since the last timing correction
    std::vector<int16_t> frame_a;      // L: FFT work, real parts (frame ending L/4 earlier)
    std::vector<int16_t> frame_b;      // L: FFT work, imaginary parts (the newer frame)
    std::vector<int32_t> energy_a;     // K (and zeros after): power spectrum of time phase 0
    std::vector<int32_t> energy_b;     // K (and zeros after): power spectrum of time phase 1
    std::vector<int16_t> soft;         // [F][kOliviaMaxBits]: the soft bits of the current symbol
    // The last `history_steps` steps' power spectra ([step][time phase][K]), so that the printed block
    // can be decoded again from its tone energies, jointly across its characters.
    std::vector<int32_t> history;
    int32_t history_steps = 0;
    int32_t history_step = 0;  // where the next step's spectra go
    int32_t led_slice = -1;    // the trial that led at the last printing time (−1: none)
    int32_t led_offset = -1;
    int32_t lead_periods = 0;    // printing times in a row it has led
    bool trusted = false;        // it has led long enough, or stood clear of noise
    int32_t lead_quality = 0;    // its blocks' search quality, a running mean over its lead
    int32_t probe_rank = 0;      // which of the runners-up is searched at the next printing time
    int32_t held = 0;            // blocks since the last one printed or passed over, the newest included
    int32_t quiet = 0;           // blocks passed over in a row before those
    int32_t trusted_slice = -1;  // the trial last trusted (−1: none)
    int32_t trusted_offset = -1;
    int32_t since_trusted = 0;  // printing times since it last led, counted to kHoldBlocks + 1
    OliviaBlockDecoder block;
    // The last block searched (history step, time phase, offset, steps back) and its reading, so the
    // block judged for trust is not searched again when it prints; −1: none since the bins moved.
    std::array<int32_t, 4> searched{-1, -1, -1, -1};
    uint64_t searched_reading = 0;

    std::vector<OliviaDecoder> decoders;  // 2F: time phase p, offset f at p × F + f
    // [2][B][2S][16]: the diagonal rings of each phase's first 16 trials again, trial f in lane f.
    std::vector<int16_t> lanes;
    int32_t slice = 0;                   // current time slice 0..T−1
    std::vector<MovingSum> noise_sums;   // [T][F]
    std::vector<MovingSum> signal_sums;  // [T][F]
    std::vector<int32_t> long_sums;      // [T][F]: the signal, 16 per unit, averaged over 16 block periods
    int32_t best_signal = 0;
    int32_t best_slice = 0;
    int32_t best_offset = 0;
    int32_t best_own = 0;           // the best trial's newest block signal
    std::vector<uint64_t> decodes;  // [T][F]: the newest packed decode of each trial

    std::vector<uint32_t> exp_table;    // 2048: 65536 exp(−q / 256)
    std::vector<int32_t> log_table;     // 256: 4096 ln(1 + m / 256)
    std::vector<int32_t> inverse_gray;  // per tone: the symbol value it carries
    std::vector<int16_t> sign_masks;    // [B][S]: −1 where character c's scrambling negates chip i, else 0

    ByteQueue output;  // 1024: decoded characters for the modem
};

// Builds a receiver for the parameters; null when an allocation fails (nothing is kept).
std::unique_ptr<OliviaReceiver> olivia_rx_create(const OliviaParams& params, int32_t sync_margin,
                                                 int32_t threshold);
// Forgets every decode, sum and soft symbol and empties the output queue (the sample ring stays).
void olivia_rx_reset(OliviaReceiver& rx);
// The per-block settings: threshold, the channel frequency (1/16 Hz), the reverse switch and AFC. A new
// frequency moves every trial's sums and soft symbols with the bins they were measured on.
void olivia_rx_set(OliviaReceiver& rx, int32_t threshold, int32_t rx_freq, bool reverse, bool afc = false);
// True once after AFC moved the receiver; `freq` is where it now listens (1/16 Hz, inside 0..4000 Hz).
bool olivia_rx_afc_moved(OliviaReceiver& rx, int32_t& freq);
// Consumes samples; characters go to the output queue, RTTYM codes decoded with `shift`.
void olivia_rx_feed(OliviaReceiver& rx, const int16_t* samples, int count, int32_t& shift);

// One block decode of decoder `d` at its current position: its characters, signal and noise.
void olivia_rx_decode_block(OliviaReceiver& rx, OliviaDecoder& d);

}  // namespace vantorelle
