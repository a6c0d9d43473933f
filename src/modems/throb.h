// THROB and THROBX: one or two tones out of 9 (11) per long symbol, a tone pair per character.
// Receive: 8000 Hz samples in, decimated to 250 Hz, correlated with every tone once per symbol;
// the pair of strongest tones goes out as a character through the channel's receive path.
// Transmit: characters from the transmit pane in, one shaped symbol per character written in pieces.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "modems/modem_context.h"
#include "dsp/fir.h"
#include "dsp/intmath.h"

namespace vantorelle {

// The three rates, by their submode command numbers.
constexpr int32_t kThrob1Tps = 33000;
constexpr int32_t kThrob2Tps = 33001;  // the default
constexpr int32_t kThrob4Tps = 33002;

// One symbol table entry: the character (0 for none) and its tone numbers, 1-based, lower first.
struct ThrobSymbol {
    char16_t ch;
    int8_t lower;
    int8_t higher;
};

// The modem's private record, held in the channel's `modem`.
struct ThrobModem : ModemState {
    int32_t symbol_len = 0;            // transmit samples per symbol: 8192, 4096 or 2048
    uint32_t phase = 0;                // receive mixer phase, 2^32 per cycle
    const int32_t* offsets = nullptr;  // tone offsets from the channel frequency, 1/16 Hz, lowest first
    std::unique_ptr<FirFilter> input_filter;     // low-pass, decimating 32: 250 Hz complex baseband
    std::unique_ptr<FirFilter> envelope_filter;  // receive shape over the magnitude, real, no decimation
    std::vector<ComplexI32> correlators;         // tones × n, Q15, tone k at k × n
    int32_t tones = 0;                           // 9 or 11
    int32_t entries = 0;                         // 45 or 55
    const ThrobSymbol* table = nullptr;
    int32_t idle_entry = 0;         // 0; THROBX alternates it with 1
    int32_t space_entry = 0;        // 44 (THROB) or 1 (THROBX)
    int32_t last_char = 0;          // last character decoded (THROBX prints one space per idle/space run)
    std::vector<ComplexI32> ring;   // decimated samples, circular, n entries
    int32_t ring_index = 0;         // newest decimated sample
    std::vector<int32_t> envelope;  // smoothed magnitudes, same indexing as the ring
    int32_t timing = 0;             // time to the next decision, 65536 per decimated sample
    int32_t n = 0;                  // decimated samples per symbol: 256, 128 or 64
    int32_t shift = 0;              // THROB: the shift symbol was received
    int32_t sync_pending = 0;       // a timing check is due after the last decision
    int32_t preamble = 0;           // idle symbols still to send
    std::vector<int32_t> pulse;     // symbol_len Q15 transmit envelope
    int32_t ending = 0;             // the closing idle symbol has been queued
    bool throbx = false;
};

// Installs the THROB modem for the channel's mode (THROB or THROBX) and submode (0 becomes 33001);
// false for any other mode or submode or when an allocation fails, in which case nothing is installed.
bool throb_create(ModemChannel& channel);

}  // namespace vantorelle
