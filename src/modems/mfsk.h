// MFSK16 and MFSK8: continuous-phase 16- or 32-tone FSK centred on the channel frequency, carrying a
// rate-1/2 K=7 convolutional code through a diagonal interleaver (10 stages in MFSK16, 5 in MFSK8), with the
// MFSK varicode. Receive: 8000 Hz samples in, decoded characters out through the channel. Transmit:
// characters from the transmit pane in, tones out.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/convolutional.h"
#include "dsp/fir.h"
#include "dsp/fir16.h"
#include "dsp/intmath.h"
#include "modems/mfsk_demapper.h"
#include "modems/modem_context.h"

namespace vantorelle {

// Diagonal interleaver over groups of `size` elements, `stages` deep (10 in MFSK16, 5 in MFSK8, as other
// stations send them); direction 0 interleaves (transmit), 1 restores the order (receive). Element i of a
// group is delayed by stages × i or stages × (size − 1 − i) groups.
struct MfskInterleaver {
    int32_t size = 0;
    int32_t stages = 0;
    int32_t direction = 0;
    std::vector<uint8_t> table;  // stages × size × size, stage-major, then row, then column
};

MfskInterleaver mfsk_interleaver(int32_t size, int32_t stages, int32_t direction);
void mfsk_interleave(MfskInterleaver& il, uint8_t* group);

// The modem's private record, held in the channel's `modem`.
struct MfskModem : ModemState {
    uint32_t phase = 0;      // oscillator phase; the receive mixer and the transmitter never run together
    int32_t symbol_len = 0;  // samples: 512 or 1024
    int32_t bits = 0;        // bits per symbol: 4 or 5
    int32_t tones = 0;       // 16 or 32
    int32_t bin_offset = 0;  // DFT bin of tone 0: -7 or -16, so the tones straddle the filter centre
    int32_t spacing = 0;     // tone spacing, 1/16 Hz
    int32_t n = 0;           // decimated samples per symbol
    std::unique_ptr<FirFilter> filter;
    std::unique_ptr<Fir16> filter16;            // the same as it runs: its inputs fit 16 bits
    std::unique_ptr<ViterbiDecoder> decoder_a;  // MFSK8: pairs that straddle the other alignment
    std::unique_ptr<ViterbiDecoder> decoder_b;
    MfskInterleaver rx_interleaver;
    MfskDemapper demapper;
    std::vector<ComplexI32> ring;        // the last N decimated samples
    int32_t ring_index = 0;              // newest sample
    std::array<uint32_t, 32> sums_re{};  // every tone's DFT over the ring, 2^16 × the tone result
    std::array<uint32_t, 32> sums_im{};
    std::array<uint32_t, 32> energies{};  // re² + im² of every tone's DFT, rounded down by 2^16
    std::vector<uint32_t> sync_energy;    // [N] the strongest tone's mean energy per window end
    std::vector<ComplexI32> sync_turn;    // [N] e^(2πi p / N), Q14
    uint32_t varicode_reg = 0;
    int32_t cur_tone = 0;
    int32_t steady_symbols = 0;  // symbols in a row on the same strongest tone
    std::vector<ComplexI32> coefs;  // [tones][N], Q15 scaled so no tone's absolute sum exceeds 32767
    std::vector<int32_t> place_re;  // the same by ring place, [N][tones], for the sliding sums
    std::vector<int32_t> place_im;
    std::vector<ComplexI32> half_coefs;  // [tones + 1][N], half a bin below tone h, scaled as coefs
    std::vector<ComplexI32> edge_coefs;  // [2][N], a spacing below the lowest tone and above the highest
    int64_t afc_residual = 0;            // AFC correction not yet applied, 1/65536 of 1/16 Hz
    uint32_t on_tone = 0;                // mean energy of the chosen tone
    uint32_t between_tones = 0;          // mean energy half a spacing beside it, the stronger side
    std::array<uint32_t, 5> grid{};      // mean energy below, lowest tone, highest tone, above, any tone
    int32_t grid_symbols = 0;            // symbols the grid means have taken since they were cleared
    int32_t metric_a = 0;
    int32_t metric_b = 0;
    int32_t quality = 0;  // percent: a clean signal saturates the decoder metric at 100
    int32_t timing = 0;   // input samples until the next symbol decision
    std::array<uint8_t, 2> soft_pair{};
    int32_t pair_toggle = 0;
    int32_t bit_a = -1;  // MFSK8: decoder A's bit for the data bit decoder B completes next
    int32_t tx_state = 0;
    std::unique_ptr<ConvEncoder> encoder;
    MfskInterleaver tx_interleaver;
    uint32_t tx_symbol = 0;
    int32_t tx_bit_count = 0;
};

// Installs the MFSK modem for the channel's mode (MFSK16 or MFSK8); false for any other mode or when an
// allocation fails, in which case nothing is installed.
bool mfsk_create(ModemChannel& channel);

}  // namespace vantorelle
