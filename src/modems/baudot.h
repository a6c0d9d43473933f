// The 5-bit Baudot (ITA2) code of the RTTY modem: a letters and a figures column, switched by the
// shift codes LTRS and FIGS. Input: a character to send, or a received code with the shift state.
// Output: the code with the columns that hold the character, or the character a teleprinter prints.
#pragma once

#include <cstdint>

namespace vantorelle {

constexpr int32_t kBaudotLetters = 256;  // shift state, and the flag of a character in the letters column
constexpr int32_t kBaudotFigures = 512;  // the same for the figures column
constexpr int32_t kBaudotCodeMask = 31;
constexpr int32_t kBaudotSpace = 4;
constexpr int32_t kBaudotFigs = 27;
constexpr int32_t kBaudotLtrs = 31;

// The first code 0..31 whose letters or figures entry is the character (a..z taken as A..Z), OR
// kBaudotLetters and/or kBaudotFigures for the columns holding it; -1 when neither does. NUL, line
// feed, carriage return, space and H are in both columns.
int32_t baudot_encode(int32_t ch);

// The character a code prints in the column `state` selects (kBaudotLetters or kBaudotFigures), or -1.
// FIGS and LTRS print nothing and set `state`; a space also sets letters when `usos` (unshift on
// space) is on.
int32_t baudot_decode(int32_t& state, int32_t code, bool usos);

}  // namespace vantorelle
