// OLIVIA, CONTESTIA and RTTYM: multiple-frequency-shift keying with 4..32 tones, where a block of
// 64, 32 or 16 symbols carries one character per bit of the symbol, each spread over the whole block
// as a scrambled Walsh function and interleaved across the symbol bits.
// Transmit: characters from the transmit pane in, overlapping shaped tones (or ATS3 symbols) out.
// Receive (olivia_rx.h): 8000 Hz samples in, characters out through the channel's receive path.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "modems/modem_context.h"
#include "dsp/sine.h"
#include "modems/byte_queue.h"

namespace vantorelle {

struct OliviaReceiver;

// The seven tone/bandwidth variants, by their submode command numbers.
constexpr int32_t kOlivia4x250 = 33010;
constexpr int32_t kOlivia4x500 = 33011;
constexpr int32_t kOlivia16x500 = 33012;  // the default
constexpr int32_t kOlivia16x1000 = 33013;
constexpr int32_t kOlivia8x250 = 33014;
constexpr int32_t kOlivia8x500 = 33015;
constexpr int32_t kOlivia32x1000 = 33016;

constexpr int32_t kRttymLetters = 256;  // shift state, and the mark of a character in the letters column
constexpr int32_t kRttymFigures = 512;  // the same for the figures column
constexpr int kOliviaMaxBits = 5;       // bits per symbol of 32 tones, so characters per block
constexpr int kOliviaMaxSymbols = 64;   // symbols per OLIVIA block

// What a mode and submode fix. Tone t sits at olivia_lowest_tone + t × olivia_spacing.
struct OliviaParams {
    ModeId mode = kModeOlivia;
    int32_t submode = kOlivia16x500;
    int32_t tones = 16;          // 4, 8, 16 or 32
    int32_t bandwidth = 500;     // Hz: 250, 500 or 1000
    int32_t bits = 4;            // B: bits per symbol = characters per block, 2..5
    int32_t char_bits = 7;       // C: 7 OLIVIA, 6 CONTESTIA, 5 RTTYM
    int32_t symbols = 64;        // S = 2^(C − 1): symbols per block
    int32_t symbol_len = 512;    // L: samples of one shaped symbol; symbols start every L/2
    uint64_t scramble = 0;       // scrambling code, bit m negates chip m (bits below S used)
    int32_t scramble_step = 13;  // how far the code turns from one character of a block to the next
};

// A known submode, or 33012 for anything else (0 included).
int32_t olivia_normalise_submode(int32_t submode);
// The parameters of a mode of the family (the submode normalised); false for any other mode.
bool olivia_params(ModeId mode, int32_t submode, OliviaParams& out);
// Tone spacing, 1/16 Hz (equal to the symbol rate).
inline int32_t olivia_spacing(const OliviaParams& p) {
    return 256000 / p.symbol_len;
}
// The lowest tone for a centre frequency, both in 1/16 Hz, never below 0.
int32_t olivia_lowest_tone(const OliviaParams& p, int32_t freq);
// The tone that carries symbol value v: its Gray code, mirrored when `reverse`.
int32_t olivia_tone(const OliviaParams& p, int32_t v, bool reverse);

// The raw symbol shape over L samples: about −0.052 at the ends, 2.01 at its peaks, mean 1.
std::vector<double> olivia_shape(int32_t symbol_len);

// Character sets. The block value of a character (OLIVIA 0..127, CONTESTIA 0..63, RTTYM the code).
int32_t olivia_block_value(const OliviaParams& p, int32_t ch);
int32_t contestia_encode(int32_t ch);
// The character of a CONTESTIA value, or -1 for value 0, which stands for nothing.
int32_t contestia_decode(int32_t value);
// The first RTTYM code whose letters or figures entry is the character (a..z as A..Z), OR the
// column marks kRttymLetters / kRttymFigures; -1 when there is none.
int32_t rttym_lookup(int32_t ch);
// The character a code gives in the column `shift` selects, or -1 (the shifts give nothing and set it).
int32_t rttym_decode(int32_t& shift, int32_t code);

// Encodes the B characters of a block into S symbol values of B bits; `chips` is S bytes of work area.
void olivia_encode_block(const OliviaParams& p, const uint8_t* chars, int8_t* chips, uint8_t* symbols);

constexpr int32_t kOliviaTransmitting = 1;  // flags: a transmission runs
constexpr int32_t kOliviaStopWhenDry = 16;  // flags: end at the next block boundary once the input is empty

struct OliviaTransmitter {
    int32_t flags = 0;
    ByteQueue input;                              // 1024: codes waiting to be put into blocks
    std::array<uint8_t, kOliviaMaxBits> block{};  // the characters of the current block
    ByteQueue echo;                               // 256: characters in blocks, waiting to be echoed
    std::vector<int32_t> shape;                   // L entries, Q15 (0.7 × the raw shape, clamped)
    Phase phase = 0;
    std::vector<int32_t> overlap;  // L entries: overlap-add ring of the output
    int32_t position = 0;          // where the next output and the next symbol start
    uint32_t random = 0;           // phase-jump generator; never reset
    int32_t symbol_index = 0;      // next symbol of the block, 0..S−1
    std::vector<int8_t> chips;     // S: block encoder work area
    std::vector<uint8_t> symbols;  // S: the encoded block
};

// The modem's private record, held in the channel's `modem`.
struct OliviaModem : ModemState {
    OliviaModem();
    ~OliviaModem() override;
    OliviaModem(const OliviaModem&) = delete;
    OliviaModem& operator=(const OliviaModem&) = delete;

    OliviaParams params;
    OliviaTransmitter tx;
    std::unique_ptr<OliviaReceiver> rx;
    int32_t sync_margin = 8;           // bins searched either side of the nominal frequency
    int32_t rx_shift = kRttymLetters;  // RTTYM column of the receive and echo side
    int32_t tx_shift = kRttymLetters;  // RTTYM column of the transmit side
};

// Installs the modem for the channel's mode (OLIVIA, CONTESTIA or RTTYM), normalising its submode;
// false for another mode or when an allocation fails, in which case nothing is installed.
bool olivia_create(ModemChannel& channel);

}  // namespace vantorelle
