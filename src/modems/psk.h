// BPSK31, QPSK31 and BPSK63: differential PSK with raised-cosine shaping and the PSK varicode.
// Receive: 8000 Hz samples in (demodulated coherently, see psk_rx.h), decoded characters out through the
// channel's receive path.
// Transmit: characters from the transmit pane in, shaped symbols out through the sound engine.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/convolutional.h"
#include "modems/modem_context.h"
#include "modems/psk_rx.h"
#include "modems/psk_trellis.h"

namespace vantorelle {

// A run of this many symbols of reversals is the preamble or idle, and one with all but two of them on
// one point of the carrier frame a plain carrier, never QPSK31 data (which puts at most 12 of any 16
// on one point), so noise hits in a postamble do not cut it short.
constexpr int kPskPlainRun = 16;

// A QPSK31 symbol waiting to be known as data or plain carrier.
struct PskPendingSymbol {
    int32_t re = 0, im = 0;  // in the carrier loop's frame
    int32_t level = 0;       // the mean symbol magnitude
};

// The modem's private record, held in the channel's `modem`.
struct PskModem : ModemState {
    int32_t symbol_len = 0;  // samples per symbol: 256 (31.25 baud) or 128 (62.5 baud)
    int32_t qpsk = 0;        // 1 for QPSK31
    uint32_t phase = 0;      // oscillator phase, 2^32 per cycle; shared by receive and transmit
    // Transmit: the current symbol vector (components -1..1); ATS3 transmit: prev_re is the carrier
    // phase index 0..3.
    int32_t prev_re = 0;
    int32_t prev_im = 0;
    PskReceiver rx;                        // the demodulator
    uint32_t varicode_reg = 0;             // received varicode bits, newest in bit 0
    std::unique_ptr<ConvEncoder> encoder;  // QPSK31 only
    std::unique_ptr<PskTrellis> trellis;   // QPSK31 only
    uint32_t dcd_reg = 0;                  // last 16 phase changes, 2 bits each: 0 none, 2 reversal
    int32_t dcd = 0;                       // squelch open
    // QPSK31: whether each of the last 64 symbols passed the squelch, newest in bit 0.
    uint64_t open_history = 0;
    // QPSK31: the last 16 symbols' points in the carrier frame, 2 bits each, newest in bits 0..1.
    uint32_t point_history = 0;
    // QPSK31: which of the last 64 symbols ended a plain stretch, and which reversed the phase, newest
    // in bit 0.
    uint64_t plain_history = 0;
    uint64_t reversal_history = 0;
    std::array<PskPendingSymbol, kPskPlainRun> pending{};  // QPSK31: symbols on their way to the decoder
    int32_t pending_at = 0;                                // the newest of them
    std::vector<int32_t> shape;  // symbol_len crossfade weights, Q15, from 32767 down to near 0
    int32_t preamble_left = 0;   // transmit preamble symbols still to send
};

// Installs the PSK modem for the channel's mode (0, 1 or 2); false for any other mode or when an
// allocation fails, in which case nothing is installed.
bool psk_create(ModemChannel& channel);

}  // namespace vantorelle
