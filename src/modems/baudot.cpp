#include "modems/baudot.h"

#include <array>

namespace vantorelle {

namespace {

constexpr int16_t kShift = -1;  // FIGS and LTRS: no character in either column

// Indexed by code; the first data bit on the air is bit 0 of the code.
constexpr std::array<int16_t, 32> kLetters = {
    0,   'E', '\n', 'A', ' ', 'S', 'I', 'U', '\r', 'D', 'R', 'J',    'N', 'F', 'C', 'K',
    'T', 'Z', 'L',  'W', 'H', 'Y', 'P', 'Q', 'O',  'B', 'G', kShift, 'M', 'X', 'V', kShift,
};
constexpr std::array<int16_t, 32> kFigures = {
    0,   '3', '\n', '-', ' ', '\'', '8', '7', '\r', '$', '4', 7,      ',', '!', ':', '(',
    '5', '+', ')',  '2', 'H', '6',  '0', '1', '9',  '?', '&', kShift, '.', '/', '=', kShift,
};

}  // namespace

int32_t baudot_encode(int32_t ch) {
    if (ch < 0) return -1;  // also keeps -1 from matching the shift entries
    if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
    for (int32_t code = 0; code < 32; ++code) {
        int32_t columns = 0;
        if (kLetters[static_cast<std::size_t>(code)] == ch) columns |= kBaudotLetters;
        if (kFigures[static_cast<std::size_t>(code)] == ch) columns |= kBaudotFigures;
        if (columns != 0) return code | columns;
    }
    return -1;
}

int32_t baudot_decode(int32_t& state, int32_t code, bool usos) {
    code &= kBaudotCodeMask;
    switch (code) {
        case kBaudotSpace:
            if (usos) state = kBaudotLetters;
            return ' ';
        case kBaudotFigs:
            state = kBaudotFigures;
            return -1;
        case kBaudotLtrs:
            state = kBaudotLetters;
            return -1;
        default:
            return state == kBaudotFigures ? kFigures[static_cast<std::size_t>(code)]
                                           : kLetters[static_cast<std::size_t>(code)];
    }
}

}  // namespace vantorelle
