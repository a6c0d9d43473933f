// THROB and THROBX: one or two tones out of 9 (11) per long symbol, a tone pair per character.
// Receive: the tone decisions of the THROB receiver (throb_rx.h) become characters through the
// channel's receive path, behind the squelch; AFC follows the chosen tones.
// Transmit: characters from the transmit pane in, one shaped symbol per character written in pieces.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "modems/modem_context.h"
#include "modems/throb_rx.h"

namespace vantorelle {

// The three rates, by their submode command numbers.
constexpr int32_t kThrob1Tps = 33000;
constexpr int32_t kThrob2Tps = 33001;  // the default
constexpr int32_t kThrob4Tps = 33002;

// Symbols an idle reading (throb_rx.h) is kept for AFC: the preamble and the span of the average over
// all tones after it.
constexpr int32_t kThrobIdleMemory = 16;

// One symbol table entry: the character (0 for none) and its tone numbers, 1-based, lower first.
struct ThrobSymbol {
    char16_t ch;
    int8_t lower;
    int8_t higher;
};

// The modem's private record, held in the channel's `modem`.
struct ThrobModem : ModemState {
    int32_t symbol_len = 0;            // transmit samples per symbol: 8192, 4096 or 2048
    const int32_t* offsets = nullptr;  // tone offsets from the channel frequency, 1/16 Hz, lowest first
    ThrobRx rx;                        // the receiver
    int32_t tones = 0;                 // 9 or 11
    int32_t entries = 0;               // 45 or 55
    const ThrobSymbol* table = nullptr;
    int32_t idle_entry = 0;         // 0; THROBX alternates it with 1
    int32_t space_entry = 0;        // 44 (THROB) or 1 (THROBX)
    int32_t last_char = 0;          // last character decoded (THROBX prints one space per idle/space run)
    int32_t n = 0;                  // decimated samples per symbol: 256, 128 or 64
    int32_t shift = 0;              // THROB: the shift symbol was received
    int32_t locked = 0;             // AFC: clear symbols in a row, which earn it a finer step
    int32_t afc_residue = 0;        // AFC steps not yet applied, 1/256 Hz
    int32_t idle_sum = 0;           // AFC: recent readings of a lone tone beside the centre, 1/256 Hz
    int32_t idle_count = 0;         // how many
    int32_t idle_age = kThrobIdleMemory;  // symbols since the last; at kThrobIdleMemory they are forgotten
    int32_t preamble = 0;           // idle symbols still to send
    std::vector<int32_t> pulse;     // symbol_len Q15 transmit envelope
    int32_t ending = 0;             // the closing idle symbol has been queued
    bool throbx = false;
};

// Installs the THROB modem for the channel's mode (THROB or THROBX) and submode (0 becomes 33001);
// false for any other mode or submode or when an allocation fails, in which case nothing is installed.
bool throb_create(ModemChannel& channel);

}  // namespace vantorelle
