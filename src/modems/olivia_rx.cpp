#include "modems/olivia_rx.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

#include "dsp/fft.h"
#include "dsp/fir.h"
#include "dsp/intmath.h"
#include "dsp/sine.h"
#include "dsp/window_q15.h"
#include "modems/modem_context.h"
#include "modems/olivia_soft.h"
#include "modems/olivia_walsh.h"

namespace vantorelle {

namespace {

constexpr int32_t kOutputCapacity = 1024;
// Below this figure a block is all but empty (a window holding a symbol or two of a signal that has
// ended, in digital silence); noise on the air stays well above it, so the squelch-off receiver still
// prints noise.
constexpr int32_t kMinFigure = 5;
// Search qualities (256 per nat, see olivia_block_search): a leader whose blocks read this well keeps
// the lead from challengers that read worse; a new leader is trusted when its blocks read this well
// over the periods it must lead (a little below the noise's best: with few tones a weak signal's block
// cannot stand above that alone); a runner-up whose block reads that well takes the lead. (A leader is
// not trusted at once on that: a window half a block off across a sender's steady opening tones can
// read that well.)
constexpr int32_t kKeepQuality = 3 * 256;
constexpr int32_t kTrustQuality = -2 * 256;
constexpr int32_t kSureQuality = 12 * 256;
// Block periods between timing corrections, and the blocks each correction is measured on.
constexpr int32_t kTimingPeriods = 4;
// AFC: bins of frequency offset per turn of a tone between the frames of a step.
constexpr int64_t kBinsPerTurn = 8;

int32_t log2_of(int32_t v) {
    int32_t n = 0;
    while ((1 << (n + 1)) <= v) ++n;
    return n;
}

// The signal-to-noise figure of the newest block decode alone, on the scale of a four-block figure
// (four times the signal over the root of four times the noise), which the squelch levels are set in.
// The printed block is judged by itself: the integrated sums that pick the trial still carry earlier
// blocks after a signal has ended, and only a part of the first one when a signal begins.
int32_t block_figure(const MovingSum& signal, const MovingSum& noise) {
    const int32_t own = moving_sum_newest(signal);
    const int32_t own_noise = moving_sum_newest(noise);
    int32_t h = own_noise > 0 ? static_cast<int32_t>(isqrt32(static_cast<uint32_t>(own_noise))) : 0;
    if (h < 1) h = 1;
    return static_cast<int32_t>(2 * static_cast<int64_t>(own) / h);
}

void put_decoded(OliviaReceiver& rx, uint64_t packed, int32_t& shift) {
    for (int32_t c = 0; c < rx.params.bits; ++c) {
        const int32_t v = static_cast<int32_t>((packed >> (8 * c)) & 0x7F);
        int32_t ch = v;
        if (rx.params.mode == kModeContestia) {
            ch = contestia_decode(v);
        } else if (rx.params.mode == kModeRttym) {
            ch = rttym_decode(shift, v);
        }
        if (ch >= 0) byte_queue_put(rx.output, static_cast<uint8_t>(ch));
    }
}

// Files one symbol's soft bits into the decoder's diagonal rings: ring q takes bit (q + n) mod B of
// symbol n, so that every character of a block reads one ring straight through. Each ring is written
// twice, S apart, so a block never wraps.
// The first kOliviaWalshLanes trials of a time phase also keep the same rings side by side, one lane per
// trial (`lanes`, null for the others), for the decode that takes them all at once.
void push_symbol(const OliviaReceiver& rx, OliviaDecoder& d, const int16_t* soft, int16_t* lanes) {
    const int32_t b = rx.params.bits;
    const int32_t s = rx.params.symbols;
    constexpr std::ptrdiff_t kL = kOliviaWalshLanes;
    const int32_t shift = rx.params.char_bits - 1;  // log2 S
    const int32_t limit = (1 << (15 - shift)) - 1;
    const int32_t half = 1 << (shift - 1);
    const int32_t position = d.position;
    int16_t* ring = d.diagonals.data() + position;
    int32_t bit = d.phase;  // (q + phase) mod B
    for (int32_t q = 0; q < b; ++q) {
        const int32_t v = std::clamp((soft[bit] + half) >> shift, -limit, limit);
        if (++bit == b) bit = 0;
        const int32_t leaving = ring[0];
        d.square_sums[static_cast<std::size_t>(q)] += v * v - leaving * leaving;
        ring[0] = static_cast<int16_t>(v);
        ring[s] = static_cast<int16_t>(v);
        ring += 2 * s;
        if (lanes) {
            int16_t* row = lanes + (static_cast<std::ptrdiff_t>(q) * 2 * s + position) * kL;
            row[0] = static_cast<int16_t>(v);
            row[s * kL] = static_cast<int16_t>(v);
        }
    }
    if (++d.position == s) d.position = 0;
    if (++d.phase == b) d.phase = 0;
}

// Frames come a quarter symbol apart, so the best trial can sit up to an eighth of a symbol off the
// true alignment, which costs up to 2 dB. The signal of the best slice and of the frames a quarter
// symbol before and after it, over the last four blocks, place the true alignment (a parabola through
// the three), and the next step's length moves the frame grid there, by up to an eighth of a symbol, so
// one correction can remove the largest error. Corrections come four block periods apart, so each is
// measured on the grid the previous one left.
void track_timing(OliviaReceiver& rx) {
    if (++rx.periods_since_timing < kTimingPeriods) return;
    const int32_t t = rx.slices;
    const int32_t f_count = rx.offsets;
    auto sum_at = [&](int32_t slice) {
        const MovingSum& m =
            rx.signal_sums[static_cast<std::size_t>(((slice % t + t) % t) * f_count + rx.best_offset)];
        int64_t sum = 0;
        for (int32_t k = 1; k <= kTimingPeriods; ++k)
            sum += m.values[(m.index - k + kMovingLength) % kMovingLength];
        return sum;
    };
    const int64_t before = sum_at(rx.best_slice - 1);
    const int64_t centre = sum_at(rx.best_slice);
    const int64_t after = sum_at(rx.best_slice + 1);
    const int64_t curvature = 2 * centre - before - after;
    if (centre <= 0 || curvature <= 0) return;
    // The peak lies (after − before) / (2 curvature) quarter symbols from the centre.
    const int32_t quarter = rx.params.symbol_len / 4;
    const int64_t samples = (after - before) * quarter / (2 * curvature);
    const int32_t limit = rx.params.symbol_len / 8;
    rx.timing_adjust = static_cast<int32_t>(std::clamp<int64_t>(samples, -limit, limit));
    if (rx.timing_adjust != 0) rx.periods_since_timing = 0;
}

// The FFT bin of the lowest tone at offset index M for a channel frequency (1/16 Hz).
int32_t carrier_for(const OliviaReceiver& rx, int32_t rx_freq) {
    const int32_t len = rx.params.symbol_len;
    const int64_t scaled = (static_cast<int64_t>(rx_freq) - rx.params.bandwidth * 8) * (len >> 4) / 500;
    const int64_t first = (scaled >> 4) + 1;
    return static_cast<int32_t>(std::clamp<int64_t>(first, rx.margin, len));
}

// Moves every per-offset record d offset indices up (down when d < 0), so that each stays with the
// bins it was measured on after the bins were placed anew; records moving in start empty.
template <typename T, typename Clear>
void shift_range(T* first, int32_t count, int32_t d, Clear clear) {
    if (d >= count || -d >= count) {
        for (int32_t i = 0; i < count; ++i) clear(first[i]);
    } else if (d > 0) {
        std::rotate(first, first + count - d, first + count);
        for (int32_t i = 0; i < d; ++i) clear(first[i]);
    } else if (d < 0) {
        std::rotate(first, first - d, first + count);
        for (int32_t i = count + d; i < count; ++i) clear(first[i]);
    }
}

void rebuild_lanes(OliviaReceiver& rx);

void shift_offsets(OliviaReceiver& rx, int32_t d) {
    const int32_t f_count = rx.offsets;
    const auto clear_decoder = [](OliviaDecoder& x) {
        std::fill(x.diagonals.begin(), x.diagonals.end(), int16_t{0});
        x.square_sums.fill(0);
        x.signal = 0;
        x.noise = 0;
        x.packed = 0;
    };
    for (int32_t p = 0; p < 2; ++p) shift_range(rx.decoders.data() + p * f_count, f_count, d, clear_decoder);
    rebuild_lanes(rx);
    for (int32_t t = 0; t < rx.slices; ++t) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(t) * f_count;
        shift_range(rx.noise_sums.data() + at, f_count, d, [](MovingSum& m) { m = MovingSum{}; });
        shift_range(rx.signal_sums.data() + at, f_count, d, [](MovingSum& m) { m = MovingSum{}; });
        shift_range(rx.long_sums.data() + at, f_count, d, [](int32_t& v) { v = 0; });
        shift_range(rx.decodes.data() + at, f_count, d, [](uint64_t& v) { v = 0; });
    }
    // The kept spectra move the same way, so that a block decoded again across the move reads each
    // symbol's tones where they were.
    for (int32_t row = 0; row < 2 * rx.history_steps; ++row)
        shift_range(rx.history.data() + static_cast<std::ptrdiff_t>(row) * rx.bins, rx.bins, d,
                    [](int32_t& v) { v = 0; });
    rx.searched.fill(-1);
    if (rx.led_offset >= 0) rx.led_offset += d;
    if (rx.trusted_offset >= 0) rx.trusted_offset += d;
    rx.best_offset += d;
    if (rx.best_offset < 0 || rx.best_offset >= f_count) {
        rx.best_offset = std::clamp(rx.best_offset, 0, f_count - 1);
        rx.best_signal = 0;
        rx.best_own = 0;
    }
    rx.fine_re = 0;
    rx.fine_im = 0;
}

// Places the bins for a channel frequency, carrying the trials along when they move.
void place_bins(OliviaReceiver& rx, int32_t rx_freq) {
    rx.rx_freq = rx_freq;
    const int32_t carrier = carrier_for(rx, rx_freq);
    // Offset index f + 2t reads bin first_carrier − M + f + 2t (mirrored when reversed).
    if (rx.carrier_set && carrier != rx.first_carrier) {
        const int32_t moved = carrier - rx.first_carrier;
        shift_offsets(rx, rx.reverse ? moved : -moved);
    }
    // The spectrum of the step under way was taken on the old bins too.
    if (carrier != rx.first_carrier) rx.spectra_steps = -1;
    rx.first_carrier = carrier;
    rx.carrier_set = true;
}

// The strongest tone of trial f in a power spectrum: its energy index.
int32_t strongest(const OliviaReceiver& rx, const int32_t* energy, int32_t f) {
    int32_t top = -1;
    int32_t at = f;
    for (int32_t t = 0; t < rx.params.tones; ++t) {
        if (energy[f + 2 * t] > top) {
            top = energy[f + 2 * t];
            at = f + 2 * t;
        }
    }
    return at;
}

// Adds z × conj(w) of spectrum entries (re, im pairs) to the sum, turned back as far as a tone on bin k
// turns from w's frame to z's: k quarter turns when the frames are L/4 apart, and k × extra / L turn more
// when a timing correction made the gap `extra` samples longer (a sample of it turns the tone by up to
// a fifth of a turn).
void add_turn(OliviaReceiver& rx, const int32_t* z, const int32_t* w, int32_t k, int32_t extra = 0) {
    int64_t re = int64_t{z[0]} * w[0] + int64_t{z[1]} * w[1];
    int64_t im = int64_t{z[1]} * w[0] - int64_t{z[0]} * w[1];
    for (int32_t q = 0; q < (k & 3); ++q) {  // × (−j) per quarter turn
        const int64_t t = re;
        re = im;
        im = -t;
    }
    if (extra != 0) {
        const int64_t len = rx.params.symbol_len;
        const int64_t part = ((int64_t{k} * extra) % len + len) % len;
        const auto turn = static_cast<Phase>((part << 32) / len);
        const int64_t c = sine_q15(turn + (Phase{1} << 30));
        const int64_t sn = sine_q15(turn);
        const int64_t r = (re * c + im * sn) >> 15;
        im = (im * c - re * sn) >> 15;
        re = r;
    }
    rx.fine_re += re;
    rx.fine_im += im;
}

// Energy indices apart (two tones) beyond which a neighbouring symbol's tone leaks too little into a
// tone's bin to turn its phase measurably.
constexpr int32_t kClearNeighbours = 4;

// How far one symbol's tone turns from the frame a quarter symbol before its aligned frame to it and
// from it to the frame a quarter symbol after: a tone exactly on bin k turns k quarter turns, one δ bins
// above it δ/8 turn more (a steady tone would turn δ/4, but the symbol's shape moves a quarter symbol
// within the window, which takes back half of it). The symbols either side overlap those frames, and a
// tone of theirs one tone spacing away (or the same tone) turns the phase by an amount that depends on
// the data and grows as the signal leaves the bin centre; so only symbols whose neighbours' tones (the
// strongest of their own aligned frames) lie two tone spacings or more away are measured, one step
// late, once the next symbol is known.
void gather_fine(OliviaReceiver& rx) {
    const int32_t k_count = rx.bins;
    const int32_t f = rx.best_offset;
    if (f != rx.fine_trial) {
        rx.fine_re = 0;
        rx.fine_im = 0;
        rx.fine_periods = 0;
        rx.fine_trial = f;
    }
    if (rx.spectra_steps < 2) return;
    // Entries: A re, A im, B re, B im at 4j.. of this step, then of the two steps before it.
    const int32_t* now = rx.spectra.data();
    const int32_t* before = now + 4 * k_count;
    const int32_t* earlier = before + 4 * k_count;
    const int32_t phase = rx.best_slice & 1;
    const int32_t h = rx.history_steps;
    const auto tone_at = [&](int32_t back) {
        const int32_t step = ((rx.history_step - 1 - back) % h + h) % h;
        return strongest(rx, rx.history.data() + (static_cast<std::ptrdiff_t>(step) * 2 + phase) * k_count,
                         f);
    };
    const int32_t j = tone_at(1);
    if (std::abs(tone_at(0) - j) < kClearNeighbours || std::abs(tone_at(2) - j) < kClearNeighbours) return;
    const int32_t bin = rx.first_carrier - rx.margin + (rx.reverse ? k_count - 1 - j : j);
    if (phase == 0) {
        // The aligned frame is the last step's A: the B before it, it, and the last step's B.
        add_turn(rx, before + 4 * j, earlier + 4 * j + 2, bin, rx.step_extra[1]);
        add_turn(rx, before + 4 * j + 2, before + 4 * j, bin);
    } else {
        // The aligned frame is the last step's B: the last step's A, it, and this step's A.
        add_turn(rx, before + 4 * j + 2, before + 4 * j, bin);
        add_turn(rx, now + 4 * j, before + 4 * j + 2, bin, rx.step_extra[0]);
    }
}

// Keeps this step's spectrum as the last one, and the last as the one before.
void keep_spectra(OliviaReceiver& rx) {
    const std::ptrdiff_t n = 4 * static_cast<std::ptrdiff_t>(rx.bins);
    int32_t* now = rx.spectra.data();
    std::copy(now + n, now + 2 * n, now + 2 * n);
    std::copy(now, now + n, now + n);
    rx.spectra_steps = std::min(rx.spectra_steps + 1, 2);
    rx.step_extra[1] = rx.step_extra[0];
}

// Where the signal lies from its bins, 1/16 Hz upward, from the summed turn.
int32_t fine_offset(const OliviaReceiver& rx) {
    int64_t x = rx.fine_re;
    int64_t y = rx.fine_im;
    while (std::max(std::abs(x), std::abs(y)) >= (int64_t{1} << 30)) {
        x >>= 1;
        y >>= 1;
    }
    const int64_t angle = atan2_u16(static_cast<int32_t>(y), static_cast<int32_t>(x));
    // Eight bins per turn, and 128000 / L 1/16 Hz per bin.
    return static_cast<int32_t>(angle * kBinsPerTurn * 128000 / (int64_t{65536} * rx.params.symbol_len));
}

// Once a block period: a trial whose integrated figure stands clear of noise moves rx_freq part of the way
// to where the best trial found the signal (the whole way when that is over half a bin off); anything
// weaker leaves it.
void track_frequency(OliviaReceiver& rx, const MovingSum& signal, const MovingSum& noise) {
    const auto root = static_cast<int32_t>(isqrt32(static_cast<uint32_t>(std::max(noise.sum, 1))));
    const int32_t figure = signal.sum / std::max(root, 1);
    ++rx.fine_periods;
    // A trial that has led for a whole period only: a new leader's sums start from nothing. The newest
    // block must stand clear of noise too: the integrated sums hold a signal for eight block periods
    // after it has ended, while the turn measured meanwhile is the noise's.
    if (rx.afc && figure >= rx.afc_level && block_figure(signal, noise) >= rx.afc_level &&
        rx.fine_periods >= 2 && (rx.fine_re != 0 || rx.fine_im != 0)) {
        const int32_t bin = 128000 / rx.params.symbol_len;
        const int32_t tones = rx.params.tones;
        const int32_t from_centre = rx.best_offset - rx.margin;
        const int32_t centre = rx.first_carrier + tones - 1 + (rx.reverse ? -from_centre : from_centre);
        const int32_t fine = fine_offset(rx);
        const int32_t measured = centre * bin + fine;
        const int32_t error = measured - rx.rx_freq;
        // A strong signal's estimate is clean enough to close half the gap each period, so a short
        // transmission ends on frequency; near the threshold an eighth keeps the noise of the estimate out.
        const int32_t part = figure >= 2 * rx.afc_level ? 2 : 8;
        int32_t next = 2 * std::abs(error) > bin ? measured : rx.rx_freq + error / part;
        next = std::clamp(next, kAfcLowest, kAfcHighest);
        if (next != rx.rx_freq) {
            place_bins(rx, next);
            rx.afc_moved = true;
        }
    }
    // The estimate spans about eight block periods: with four tones only one symbol in seven or so is
    // measured, and a few blocks' worth leave it a hertz or so astray in noise.
    rx.fine_re -= rx.fine_re / 8;
    rx.fine_im -= rx.fine_im / 8;
}

// A trial's block decoded again from its tone energies as the most likely reading of the whole block,
// its newest symbol `steps_ago` spectrum steps back (0: the step just taken); rx.block.quality says
// how far it stands out of noise.
uint64_t search_block(OliviaReceiver& rx, int32_t phase, int32_t offset, int32_t steps_ago) {
    const int32_t k_count = rx.bins;
    const int32_t h = rx.history_steps;
    const int32_t s = rx.params.symbols;
    const std::array<int32_t, 4> key{rx.history_step, phase, offset, steps_ago};
    if (key == rx.searched) return rx.searched_reading;
    const int32_t last = rx.history_step - 1 - steps_ago;
    const auto energy = [&](int32_t i) {
        const int32_t step = ((last - (s - 1) + i) % h + h) % h;
        return rx.history.data() + (static_cast<std::ptrdiff_t>(step) * 2 + phase) * k_count + offset;
    };
    rx.searched = key;
    rx.searched_reading = olivia_block_decode(rx.block, energy);
    return rx.searched_reading;
}

// Spectrum steps back to the newest symbol of the best trial's block at its printing time, 3S/8 steps
// after its slice was visited (this one included), or of the block `back` block periods before it.
int32_t printing_steps(const OliviaReceiver& rx, int32_t back) {
    const int32_t s = rx.params.symbols;
    return 3 * s / 8 + back * s;
}

// A block whose code words fit no better than noise's, and whose strongest tones either stand 12 dB or
// more above the others (a signal is surely there) or stand 6 dB out and hold still for a quarter of
// the block, eight symbols at least (data changes tone from symbol to symbol, so four alike in a row are
// rare, though with four tones a short block has a few by chance), carries no data: the steady tones
// before and after a transmission, a carrier, a window across the edge of either. It prints
// nothing, squelch or not. A weak signal's tones never stand that far out nor hold still, and noise's
// do neither, so both still print with the squelch off.
constexpr int64_t kCarrierRatio = 16;  // strongest tone's signal over the mean of the others' energy

bool strong_but_not_data(const OliviaReceiver& rx, int32_t phase, int32_t offset, int32_t figure,
                         int32_t steps_ago) {
    if (figure >= rx.afc_level) return false;
    const int32_t k_count = rx.bins;
    const int32_t h = rx.history_steps;
    const int32_t s = rx.params.symbols;
    const int32_t last = rx.history_step - 1 - steps_ago;
    int64_t all = 0;
    int64_t tops = 0;
    int32_t previous = -1;
    int32_t run = 0;    // symbols since the strongest tone last changed
    int32_t still = 0;  // symbols whose strongest tone is that of the three before
    for (int32_t i = 0; i < s; ++i) {
        const int32_t step = ((last - (s - 1) + i) % h + h) % h;
        const int32_t* e =
            rx.history.data() + (static_cast<std::ptrdiff_t>(step) * 2 + phase) * k_count + offset;
        int32_t top = 0;
        int32_t at = 0;
        for (int32_t t = 0; t < rx.params.tones; ++t) {
            all += e[2 * t];
            if (e[2 * t] > top) {
                top = e[2 * t];
                at = t;
            }
        }
        tops += top;
        run = top > 0 && at == previous ? run + 1 : 0;
        if (run >= 3) ++still;
        previous = top > 0 ? at : -1;
    }
    // Mean top − mean other ≥ ratio × mean other, both per symbol: top (T − 1) ≥ (ratio + 1) × others.
    const auto stands_out = [&](int64_t ratio) {
        return tops > 0 && tops * (rx.params.tones - 1) >= (ratio + 1) * (all - tops);
    };
    return stands_out(kCarrierRatio) || (still >= std::max(s / 4, 8) && stands_out(kCarrierRatio / 4));
}

// Whether two trials read the same block alignment and tone set, give or take the timing tracking's
// and the frequency search's neighbours.
bool same_trial(const OliviaReceiver& rx, int32_t slice_a, int32_t offset_a, int32_t slice_b,
                int32_t offset_b) {
    const int32_t t = rx.slices;
    const int32_t apart = ((slice_a - slice_b) % t + t) % t;
    return std::min(apart, t - apart) <= 2 && std::abs(offset_a - offset_b) <= 1;
}

// The newest block figure `back` block periods ago of a trial's sums.
int32_t figure_back(const MovingSum& signal, const MovingSum& noise, int32_t back) {
    const int32_t k = ((signal.index - 1 - back) % kMovingLength + kMovingLength) % kMovingLength;
    const int32_t n = noise.values[k];
    const int32_t h =
        std::max<int32_t>(1, n > 0 ? static_cast<int32_t>(isqrt32(static_cast<uint32_t>(n))) : 0);
    return static_cast<int32_t>(2 * static_cast<int64_t>(signal.values[k]) / h);
}

// Prints the best trial's block `back` block periods ago when its own figure passes and it carries
// data; says whether it printed.
bool print_block(OliviaReceiver& rx, int32_t phase, int32_t back, int32_t& shift) {
    const auto at = static_cast<std::size_t>(rx.best_slice * rx.offsets + rx.best_offset);
    const int32_t figure = figure_back(rx.signal_sums[at], rx.noise_sums[at], back);
    if (figure < std::max(rx.threshold, kMinFigure)) return false;
    const int32_t steps = printing_steps(rx, back);
    if (strong_but_not_data(rx, phase, rx.best_offset, figure, steps)) return false;
    put_decoded(rx, search_block(rx, phase, rx.best_offset, steps), shift);
    return true;
}

// Once a block period, at the leader's printing time. A weak signal's trial overtakes the best of the
// noise trials only after several blocks, and noise trials take the lead in turn meanwhile: a leader's
// blocks are held back until it has led for kTrustPeriods in a row (or stands clear of noise at once),
// and then printed as it reads them, with the blocks just before them that printed nothing. While
// nothing is trusted, a block held kHoldBlocks long prints as the leader of the moment reads it, so
// noise prints with the squelch off as before, only later. A stray that takes the lead from a trusted
// trial must lead longer, and the trusted trial coming back is trusted again at once, so a weak signal's
// blocks under a brief stray come out as its own.
void release_blocks(OliviaReceiver& rx, int32_t phase, int32_t figure, int32_t& shift) {
    const bool moved =
        rx.led_slice < 0 || !same_trial(rx, rx.best_slice, rx.best_offset, rx.led_slice, rx.led_offset);
    rx.led_slice = rx.best_slice;
    rx.led_offset = rx.best_offset;
    rx.lead_periods = moved ? 1 : rx.lead_periods + 1;
    if (moved) rx.trusted = false;
    search_block(rx, phase, rx.best_offset, printing_steps(rx, 0));
    rx.lead_quality = moved ? rx.block.quality : (rx.lead_quality + rx.block.quality) / 2;
    ++rx.held;
    const bool was_trusted = rx.trusted_slice >= 0 && same_trial(rx, rx.best_slice, rx.best_offset,
                                                                 rx.trusted_slice, rx.trusted_offset);
    if (was_trusted) {
        rx.since_trusted = 0;
    } else if (rx.since_trusted <= kHoldBlocks) {
        ++rx.since_trusted;
    }
    const bool recent = rx.trusted_slice >= 0 && rx.since_trusted <= kHoldBlocks;
    int32_t needed = kTrustPeriods;
    if (was_trusted && recent) {
        needed = 1;
    } else if (recent && rx.since_trusted <= kStrayWindow) {
        needed = kTrustPeriods + kStrayExtra;
    }
    const auto pass = [&](int32_t back) {
        if (print_block(rx, phase, back, shift)) {
            rx.quiet = 0;
        } else {
            ++rx.quiet;
        }
    };
    const bool reads = rx.lead_quality >= kTrustQuality;
    if (!rx.trusted && ((rx.lead_periods >= needed && reads) || figure >= rx.afc_level)) {
        rx.trusted = true;
        rx.trusted_slice = rx.best_slice;
        rx.trusted_offset = rx.best_offset;
        rx.since_trusted = 0;
        // The blocks just before the held ones printed nothing as other trials read them.
        const int32_t again = std::min({rx.quiet, kCatchUpBlocks, kMovingLength - rx.held});
        rx.quiet -= again;
        for (int32_t back = rx.held + again - 1; back >= rx.held; --back)
            if (print_block(rx, phase, back, shift)) rx.quiet = 0;
    }
    if (rx.trusted) {
        for (; rx.held > 0; --rx.held) pass(rx.held - 1);
    } else if (rx.held > kHoldBlocks) {
        pass(rx.held - 1);
        --rx.held;
    }
}

// A trusted leader whose blocks read as a signal keeps the lead until a challenger's newest block reads
// better: near the decoding limit noise trials overtake the signal's sums now and then, and its blocks
// would be read on noise meanwhile.
bool challenger_wins(OliviaReceiver& rx, int32_t phase, int32_t offset) {
    if (!rx.trusted || rx.lead_quality < kKeepQuality) return true;
    search_block(rx, phase, offset, 0);
    return rx.block.quality > rx.lead_quality;
}

// Runners-up searched in turn, one a block period, while no trusted leader reads well.
constexpr int32_t kProbeRanks = 3;

// The runner-up of the given rank by integrated sums, distinct from the leader and from the ones
// ranked before it; false when there are not that many.
bool runner_up(const OliviaReceiver& rx, int32_t rank, int32_t& slice, int32_t& offset) {
    int32_t taken_slice[kProbeRanks + 1] = {rx.best_slice};
    int32_t taken_offset[kProbeRanks + 1] = {rx.best_offset};
    for (int32_t r = 0; r <= rank; ++r) {
        int32_t top = 0;
        int32_t at = -1;
        for (int32_t c = 0; c < rx.slices * rx.offsets; ++c) {
            const int32_t sum = rx.long_sums[static_cast<std::size_t>(c)];
            if (sum <= top) continue;
            bool near = false;
            for (int32_t k = 0; k <= r && !near; ++k)
                near = same_trial(rx, c / rx.offsets, c % rx.offsets, taken_slice[k], taken_offset[k]);
            if (near) continue;
            top = sum;
            at = c;
        }
        if (at < 0) return false;
        taken_slice[r + 1] = at / rx.offsets;
        taken_offset[r + 1] = at % rx.offsets;
    }
    slice = taken_slice[rank + 1];
    offset = taken_offset[rank + 1];
    return true;
}

// Near the decoding limit noise trials lead the integrated sums most of the time and a signal's trial
// only now and then, so the runners-up are searched in turn too: one whose newest block reads as surely a
// signal, and better than the leader's, takes the lead. Called at slice `now`, the leader's printing time.
void probe_runners_up(OliviaReceiver& rx, int32_t now) {
    if (rx.trusted && rx.lead_quality >= kSureQuality) return;
    const int32_t rank = rx.probe_rank;
    rx.probe_rank = (rx.probe_rank + 1) % kProbeRanks;
    int32_t slice = 0;
    int32_t offset = 0;
    if (!runner_up(rx, rank, slice, offset)) return;
    // A strong trial comes to lead by its sums; one probed is weak, or it may be a window across the
    // start of a signal.
    const auto at = static_cast<std::size_t>(slice * rx.offsets + offset);
    const int32_t figure = block_figure(rx.signal_sums[at], rx.noise_sums[at]);
    if (figure >= rx.afc_level) return;
    // Its newest block ended when its slice was last visited, two slices a step.
    const int32_t s = rx.params.symbols;
    int32_t steps = ((now >> 1) - (slice >> 1) + s) % s;
    if (steps == 0 && slice > now) steps = s;
    if (strong_but_not_data(rx, slice & 1, offset, figure, steps)) return;
    search_block(rx, slice & 1, offset, steps);
    const int32_t quality = rx.block.quality;
    if (quality < std::max(kSureQuality, rx.lead_quality)) return;
    rx.best_slice = slice;
    rx.best_offset = offset;
    rx.best_signal = rx.signal_sums[at].sum;
    rx.best_own = moving_sum_newest(rx.signal_sums[at]);
    // Trusted at once: a leader's block is not tested for steady tones before it is searched, this one was.
    rx.led_slice = rx.trusted_slice = slice;
    rx.led_offset = rx.trusted_offset = offset;
    rx.lead_periods = 1;
    rx.trusted = true;
    rx.since_trusted = 0;
    rx.lead_quality = quality;
}

int16_t* phase_lanes(OliviaReceiver& rx, int32_t phase) {
    return rx.lanes.data() +
           static_cast<std::ptrdiff_t>(phase) * rx.params.bits * 2 * rx.params.symbols * kOliviaWalshLanes;
}

// Character c's strongest code word, read from diagonal ring q: its index (sign as the upper half), its
// magnitude as signal, and the rest of the ring's energy as noise. The transform keeps the energy
// (Parseval): S times that of its input, a quarter of it after the halving.
void add_peak(OliviaDecoder& d, const WalshPeak& peak, int32_t q, int32_t c, int32_t s, int32_t shift) {
    const int32_t g = peak.value;
    const int32_t total = (s * d.square_sums[static_cast<std::size_t>(q)]) >> 2;
    d.noise += std::max<int32_t>(0, total - g * g) >> shift;
    d.signal += peak.magnitude;
    d.packed |= static_cast<uint64_t>(g < 0 ? peak.index + s : peak.index) << (8 * c);
}

// The block decode of the first `count` trials of a time phase at once, from their side-by-side rings:
// the same characters, signal and noise as olivia_rx_decode_block gives each. The trials of a phase take
// their symbols together, so they share ring position and symbol number.
void decode_lane_trials(const OliviaReceiver& rx, OliviaDecoder* decoders, int32_t count,
                        const int16_t* lanes) {
    const int32_t b = rx.params.bits;
    const int32_t s = rx.params.symbols;
    const int32_t shift = rx.params.char_bits - 1;
    const int32_t position = decoders[0].position;
    const int32_t oldest_phase = ((decoders[0].phase - s) % b + b) % b;
    for (int32_t f = 0; f < count; ++f) {
        decoders[f].signal = 0;
        decoders[f].noise = 0;
        decoders[f].packed = 0;
    }
    int32_t q = oldest_phase == 0 ? 0 : b - oldest_phase;
    WalshPeak peaks[kOliviaWalshLanes];
    for (int32_t c = 0; c < b; ++c) {
        const int16_t* rows = lanes + (static_cast<std::ptrdiff_t>(q) * 2 * s + position) * kOliviaWalshLanes;
        olivia_walsh_peaks(rows, rx.sign_masks.data() + static_cast<std::ptrdiff_t>(c) * s, s, peaks);
        for (int32_t f = 0; f < count; ++f) {
            OliviaDecoder& d = decoders[f];
            add_peak(d, peaks[f], q, c, s, shift);
        }
        if (++q == b) q = 0;
    }
}

// The side-by-side rings anew from the trials' own, after the trials were moved or cleared.
void rebuild_lanes(OliviaReceiver& rx) {
    const int32_t f_count = std::min(rx.offsets, kOliviaWalshLanes);
    const int32_t rows = rx.params.bits * 2 * rx.params.symbols;
    std::fill(rx.lanes.begin(), rx.lanes.end(), int16_t{0});
    for (int32_t p = 0; p < 2; ++p) {
        int16_t* lanes = phase_lanes(rx, p);
        for (int32_t f = 0; f < f_count; ++f) {
            const OliviaDecoder& d = rx.decoders[static_cast<std::size_t>(p * rx.offsets + f)];
            for (int32_t r = 0; r < rows; ++r)
                lanes[static_cast<std::ptrdiff_t>(r) * kOliviaWalshLanes + f] =
                    d.diagonals[static_cast<std::size_t>(r)];
        }
    }
}

// All trials of one time phase on the current slice, then the choice of the best and its printing.
void process_trials(OliviaReceiver& rx, int32_t phase, const int32_t* energy, int32_t& shift) {
    const int32_t f_count = rx.offsets;
    const int32_t s = rx.slice;
    uint64_t* record = rx.decodes.data() + static_cast<std::ptrdiff_t>(s) * f_count;
    int32_t max_sum = 0;
    int32_t max_f = 0;
    int32_t max_own = 0;
    const OliviaSoftTables tables{rx.exp_table.data(), rx.log_table.data(), rx.inverse_gray.data(),
                                  rx.params.tones, rx.params.bits};
    olivia_soft_bits(tables, energy, f_count, rx.soft.data());
    OliviaDecoder* decoders = rx.decoders.data() + static_cast<std::ptrdiff_t>(phase) * f_count;
    int16_t* lanes = phase_lanes(rx, phase);
    for (int32_t f = 0; f < f_count; ++f)
        push_symbol(rx, decoders[f], rx.soft.data() + static_cast<std::ptrdiff_t>(f) * kOliviaMaxBits,
                    f < kOliviaWalshLanes ? lanes + f : nullptr);
    decode_lane_trials(rx, decoders, std::min(f_count, kOliviaWalshLanes), lanes);
    for (int32_t f = kOliviaWalshLanes; f < f_count; ++f) olivia_rx_decode_block(rx, decoders[f]);
    for (int32_t f = 0; f < f_count; ++f) {
        OliviaDecoder& d = decoders[f];
        record[f] = d.packed;
        const std::size_t at = static_cast<std::size_t>(s * f_count + f);
        moving_sum_add(rx.noise_sums[at], d.noise);
        moving_sum_add(rx.signal_sums[at], d.signal);
        int32_t& longer = rx.long_sums[at];
        longer += (d.signal * 16 - longer) / 16;
        if (rx.signal_sums[at].sum > max_sum) {
            max_sum = rx.signal_sums[at].sum;
            max_f = f;
            max_own = d.signal;
        }
    }
    // The sums of slices visited later hold more of a signal that has just begun, so a misaligned slice
    // can outgrow the true one for a while: a new leader must also have decoded its newest block better.
    if (s == rx.best_slice) {
        rx.best_signal = max_sum;
        rx.best_offset = max_f;
        rx.best_own = max_own;
    } else if (max_sum > rx.best_signal && max_own > rx.best_own && challenger_wins(rx, phase, max_f)) {
        rx.best_slice = s;
        rx.best_signal = max_sum;
        rx.best_offset = max_f;
        rx.best_own = max_own;
    }

    // Printed three eighths of a block period after the leader's slice: long enough for the true
    // alignment to overtake a partial window at the start of a signal, short enough that the last
    // block of a recording comes out within a second of its end.
    const int32_t t = rx.slices;
    if (((s - rx.best_slice) % t + t) % t != 3 * t / 8) return;
    track_timing(rx);
    const auto at = static_cast<std::size_t>(rx.best_slice * f_count + rx.best_offset);
    const int32_t figure = block_figure(rx.signal_sums[at], rx.noise_sums[at]);
    release_blocks(rx, phase, figure, shift);
    track_frequency(rx, rx.signal_sums[at], rx.noise_sums[at]);
    probe_runners_up(rx, s);
}

// L samples of the ring, oldest first, through the window: the ring's two runs, from the oldest sample
// to its end and from its start.
void fill_frame(const OliviaReceiver& rx, int16_t* frame) {
    const int32_t len = rx.params.symbol_len;
    const int32_t first = len - rx.ring_position;
    window_q15(rx.ring.data() + rx.ring_position, rx.window.data(), frame, first);
    window_q15(rx.ring.data(), rx.window.data() + first, frame + first, rx.ring_position);
}

void ring_write(OliviaReceiver& rx, const int16_t* samples, int32_t count) {
    const int32_t len = rx.params.symbol_len;
    while (count > 0) {
        const int32_t n = std::min(count, len - rx.ring_position);
        std::copy(samples, samples + n, rx.ring.begin() + rx.ring_position);
        samples += n;
        count -= n;
        rx.ring_position = (rx.ring_position + n) & (len - 1);
    }
}

int32_t saturate(int64_t v) {
    return static_cast<int32_t>(std::min<int64_t>(v, std::numeric_limits<int32_t>::max()));
}

// One symbol separation (L/2 samples, give or take a timing correction): two frames a quarter symbol apart
// through one complex FFT, their tone energies, and the trials of both time phases.
void spectrum_step(OliviaReceiver& rx, const int16_t* samples, int32_t count, int32_t& shift) {
    const int32_t len = rx.params.symbol_len;
    const int32_t quarter = len / 4;
    const int32_t mask = len - 1;
    int16_t* re = rx.frame_a.data();
    int16_t* im = rx.frame_b.data();
    ring_write(rx, samples, count - quarter);
    fill_frame(rx, re);
    ring_write(rx, samples + count - quarter, quarter);
    fill_frame(rx, im);
    fft_q15(re, im, log2_of(len));
    const int32_t k_count = rx.bins;
    for (int32_t j = 0; j < k_count; ++j) {
        // The bin is kept inside the transform whatever the channel frequency.
        const int32_t k = (rx.first_carrier - rx.margin + j) & mask;
        const int32_t km = (len - k) & mask;
        const int32_t out = rx.reverse ? k_count - 1 - j : j;
        const int64_t ra = re[k], ia = im[k], rb = re[km], ib = im[km];
        rx.energy_a[static_cast<std::size_t>(out)] = saturate((ia - ib) * (ia - ib) + (ra + rb) * (ra + rb));
        rx.energy_b[static_cast<std::size_t>(out)] = saturate((rb - ra) * (rb - ra) + (ia + ib) * (ia + ib));
        if (rx.afc) {
            int32_t* e = rx.spectra.data() + 4 * out;
            e[0] = static_cast<int32_t>(ra + rb);
            e[1] = static_cast<int32_t>(ia - ib);
            e[2] = static_cast<int32_t>(ia + ib);
            e[3] = static_cast<int32_t>(rb - ra);
        }
    }
    int32_t* kept = rx.history.data() + static_cast<std::ptrdiff_t>(rx.history_step) * 2 * k_count;
    std::copy(rx.energy_a.begin(), rx.energy_a.begin() + k_count, kept);
    std::copy(rx.energy_b.begin(), rx.energy_b.begin() + k_count, kept + k_count);
    if (++rx.history_step == rx.history_steps) rx.history_step = 0;
    process_trials(rx, 0, rx.energy_a.data(), shift);
    ++rx.slice;
    process_trials(rx, 1, rx.energy_b.data(), shift);
    ++rx.slice;
    if (rx.slice >= rx.slices) rx.slice = 0;
    if (rx.afc) {
        rx.step_extra[0] = count - len / 2;
        gather_fine(rx);
        keep_spectra(rx);
    } else {
        rx.spectra_steps = 0;
    }
}

}  // namespace

void olivia_rx_decode_block(OliviaReceiver& rx, OliviaDecoder& d) {
    d.signal = 0;
    d.noise = 0;
    d.packed = 0;
    const int32_t b = rx.params.bits;
    const int32_t s = rx.params.symbols;
    // The symbol number of the oldest symbol, modulo B: the next one to be written is S symbols later.
    const int32_t oldest_phase = ((d.phase - s) % b + b) % b;
    const int32_t shift = rx.params.char_bits - 1;
    // The diagonal ring whose element i is bit (c + i) mod B of the i-th oldest symbol.
    int32_t q = oldest_phase == 0 ? 0 : b - oldest_phase;
    for (int32_t c = 0; c < b; ++c) {
        const int16_t* src = d.diagonals.data() + static_cast<std::ptrdiff_t>(q) * 2 * s + d.position;
        const int16_t* signs = rx.sign_masks.data() + static_cast<std::ptrdiff_t>(c) * s;
        add_peak(d, olivia_walsh_peak(src, signs, s), q, c, s, shift);
        if (++q == b) q = 0;
    }
}

std::unique_ptr<OliviaReceiver> olivia_rx_create(const OliviaParams& params, int32_t sync_margin,
                                                 int32_t threshold) {
    try {
        auto rx = std::make_unique<OliviaReceiver>();
        const int32_t len = params.symbol_len;
        const int32_t s = params.symbols;
        const int32_t b = params.bits;
        rx->params = params;
        rx->margin = sync_margin;
        rx->offsets = 2 * sync_margin + 1;
        rx->slices = 2 * s;
        rx->bins = 2 * (params.tones + sync_margin) - 1;
        rx->threshold = threshold;
        // The best of all trials over noise alone stays near 10 + 2 B on the integrated figure.
        rx->afc_level = 16 + 2 * b;

        const std::vector<double> shape = olivia_shape(len);
        const std::vector<int32_t> window = coef_to_q15(shape.data(), len);
        if (window.size() != static_cast<std::size_t>(len)) return nullptr;
        rx->window.assign(window.begin(), window.end());
        rx->ring.assign(static_cast<std::size_t>(len), 0);
        rx->piece.assign(static_cast<std::size_t>(len / 2 + len / 8), 0);
        rx->frame_a.assign(static_cast<std::size_t>(len), 0);
        rx->frame_b.assign(static_cast<std::size_t>(len), 0);
        // The soft bits read whole groups of trials: the last group's lanes past the trials read zeros.
        rx->energy_a.assign(static_cast<std::size_t>(rx->bins + kOliviaSoftLanes), 0);
        rx->energy_b.assign(static_cast<std::size_t>(rx->bins + kOliviaSoftLanes), 0);
        rx->soft.assign(static_cast<std::size_t>(rx->offsets * kOliviaMaxBits), 0);
        rx->history_steps = kMovingLength * s + 3 * s / 8 + 2;
        rx->history.assign(static_cast<std::size_t>(rx->history_steps * 2 * rx->bins), 0);
        olivia_block_init(rx->block, params);
        rx->spectra.assign(static_cast<std::size_t>(12 * rx->bins), 0);

        rx->decoders.resize(static_cast<std::size_t>(2 * rx->offsets));
        for (OliviaDecoder& d : rx->decoders) d.diagonals.assign(static_cast<std::size_t>(2 * b * s), 0);
        rx->lanes.assign(static_cast<std::size_t>(2 * 2 * b * s * kOliviaWalshLanes), 0);
        const auto cells = static_cast<std::size_t>(rx->slices * rx->offsets);
        rx->noise_sums.assign(cells, MovingSum{});
        rx->signal_sums.assign(cells, MovingSum{});
        rx->long_sums.assign(cells, 0);
        rx->decodes.assign(cells, 0);

        rx->exp_table.resize(kOliviaExpSteps);
        for (int32_t q = 0; q < kOliviaExpSteps; ++q)
            rx->exp_table[static_cast<std::size_t>(q)] =
                static_cast<uint32_t>(std::lround(65536.0 * std::exp(-q / 256.0)));
        rx->log_table.resize(256);
        for (int32_t m = 0; m < 256; ++m)
            rx->log_table[static_cast<std::size_t>(m)] =
                static_cast<int32_t>(std::lround(4096.0 * std::log((256.0 + m) / 256.0)));
        rx->inverse_gray.resize(static_cast<std::size_t>(params.tones));
        for (int32_t t = 0; t < params.tones; ++t) {
            int32_t v = t;  // each bit the XOR of itself and every higher bit of the tone number
            v ^= v >> 1;
            v ^= v >> 2;
            v ^= v >> 4;
            rx->inverse_gray[static_cast<std::size_t>(t)] = v;
        }
        rx->sign_masks.resize(static_cast<std::size_t>(b * s));
        for (int32_t c = 0; c < b; ++c) {
            int32_t m = (c * params.scramble_step) & (s - 1);
            for (int32_t i = 0; i < s; ++i) {
                rx->sign_masks[static_cast<std::size_t>(c * s + i)] = ((params.scramble >> m) & 1u) ? -1 : 0;
                m = (m + 1) & (s - 1);
            }
        }
        byte_queue_init(rx->output, kOutputCapacity);

        return rx;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void olivia_rx_reset(OliviaReceiver& rx) {
    rx.piece_count = 0;
    rx.timing_adjust = 0;
    rx.periods_since_timing = 0;
    for (OliviaDecoder& d : rx.decoders) {
        std::fill(d.diagonals.begin(), d.diagonals.end(), int16_t{0});
        d.position = 0;
        d.phase = 0;
        d.square_sums.fill(0);
        d.signal = 0;
        d.noise = 0;
        d.packed = 0;
    }
    std::fill(rx.lanes.begin(), rx.lanes.end(), int16_t{0});
    std::fill(rx.decodes.begin(), rx.decodes.end(), uint64_t{0});
    std::fill(rx.noise_sums.begin(), rx.noise_sums.end(), MovingSum{});
    std::fill(rx.signal_sums.begin(), rx.signal_sums.end(), MovingSum{});
    std::fill(rx.long_sums.begin(), rx.long_sums.end(), 0);
    rx.slice = 0;
    rx.best_signal = 0;
    rx.best_slice = 0;
    rx.best_offset = 0;
    rx.best_own = 0;
    std::fill(rx.history.begin(), rx.history.end(), 0);
    rx.led_slice = -1;
    rx.led_offset = -1;
    rx.lead_periods = 0;
    rx.trusted = false;
    rx.lead_quality = 0;
    rx.probe_rank = 0;
    rx.searched.fill(-1);
    rx.held = 0;
    rx.quiet = 0;
    rx.trusted_slice = -1;
    rx.trusted_offset = -1;
    rx.since_trusted = 0;
    rx.fine_re = 0;
    rx.fine_im = 0;
    rx.fine_periods = 0;
    rx.spectra_steps = 0;
    rx.step_extra.fill(0);
    rx.afc_moved = false;
    byte_queue_clear(rx.output);
}

void olivia_rx_set(OliviaReceiver& rx, int32_t threshold, int32_t rx_freq, bool reverse, bool afc) {
    rx.threshold = threshold;
    rx.reverse = reverse;
    rx.afc = afc;
    if (!rx.carrier_set || rx_freq != rx.rx_freq) place_bins(rx, rx_freq);
}

bool olivia_rx_afc_moved(OliviaReceiver& rx, int32_t& freq) {
    freq = rx.rx_freq;
    const bool moved = rx.afc_moved;
    rx.afc_moved = false;
    return moved;
}

void olivia_rx_feed(OliviaReceiver& rx, const int16_t* samples, int count, int32_t& shift) {
    const int32_t half = rx.params.symbol_len / 2;
    for (int i = 0; i < count;) {
        const int32_t want = half + rx.timing_adjust;
        const int32_t n = std::min<int32_t>(want - rx.piece_count, count - i);
        std::copy(samples + i, samples + i + n, rx.piece.begin() + rx.piece_count);
        rx.piece_count += n;
        i += n;
        if (rx.piece_count < want) break;
        rx.piece_count = 0;
        rx.timing_adjust = 0;
        spectrum_step(rx, rx.piece.data(), want, shift);
    }
}

}  // namespace vantorelle
