// RTTY: two-tone FSK teletype in the Baudot code, one start bit, five data bits, 1.5 stop bits, at
// 45.45 or 50 baud; the channel frequency is the centre between the tones, mark the lower one.
// Receive: 8000 Hz samples in, printed characters out through the channel's receive path (the demodulator
// and frame finder are in rtty_rx.h); the squelch gates on its quality figure, AFC follows its error.
// Transmit: characters from the transmit pane in, keyed tones (or ATS3 symbols) out through the sound engine.
#pragma once

#include <cstdint>

#include "modems/modem_context.h"
#include "modems/rtty_rx.h"

namespace vantorelle {

// The four variants, by their submode command numbers.
constexpr int32_t kRttyHam45Shift170 = 33017;  // the default
constexpr int32_t kRttyHam45Shift200 = 33018;
constexpr int32_t kRttyDwd50Shift85 = 33019;
constexpr int32_t kRttyDwd50Shift450 = 33020;

constexpr int32_t kRttyHeld = 3;  // codes a closed squelch holds back

// The modem's private record, held in the channel's `modem`.
struct RttyModem : ModemState {
    int32_t shift = 0;        // tone spacing, 1/16 Hz
    int32_t bit_len = 0;      // samples per bit: 176 (45.45 baud) or 160 (50 baud)
    int32_t stop_len = 0;     // samples of the 1.5 stop bits: 264 or 240
    uint32_t phase_hi = 0;    // oscillator at rx_freq + shift/2; also the transmit oscillator
    uint32_t phase_lo = 0;    // oscillator at rx_freq - shift/2
    int32_t afc_residue = 0;  // AFC correction not yet applied, 1/16 Hz
    RttyRx rx;                // the demodulator and frame finder
    // AFC search: while the receiver hears no signal, a second pair of integrators listens a baud, two
    // bauds ... (up to half the shift) to either side in turn; after a round the receiver jumps to where
    // it heard a keyed pair best.
    RttyRx probe;
    uint32_t probe_hi = 0;  // oscillators of the probe's tones
    uint32_t probe_lo = 0;
    int32_t probe_trial = -1;     // offset being listened at: 0, 1 = ±1 baud, 2, 3 = ±2 bauds ...; -1 idle
    int32_t probe_trials = 0;     // 2 × the bauds that fit in half the shift
    int32_t probe_offset = 0;     // of the trial from the receive frequency, 1/16 Hz
    int32_t probe_units = 0;      // soft values heard at this offset
    int32_t probe_count[2] = {};  // of them, where the upper and where the lower tone was the stronger
    int32_t probe_sum[2] = {};    // their qualities there, kRttyQualityFull units
    int32_t probe_best = 0;       // the best quality heard at an offset in this round, 0 for none
    int32_t probe_best_offset = 0;       // that offset, 1/16 Hz
    int32_t held[kRttyHeld] = {};        // codes the closed squelch held back, oldest first
    uint32_t held_unit[kRttyHeld] = {};  // the soft value each was completed at
    int32_t held_count = 0;
    int32_t rx_shift = 0;       // receive and echo shift state: kBaudotLetters or kBaudotFigures
    int32_t tx_shift = 0;       // transmit shift state
    int32_t usos = 0;           // unshift on space, from the submode
    int32_t preamble_left = 0;  // mark bits still to send at the start of a transmission; LTRS follows
    int32_t after_space = 0;    // the last code sent was a space: a figure next re-sends FIGS
};

// Installs the RTTY modem, normalising the channel's submode (unknown values become the default);
// false when an allocation fails, in which case nothing is installed.
bool rtty_create(ModemChannel& channel);

}  // namespace vantorelle
