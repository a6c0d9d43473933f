// The Morse code of the CW modem and the two lookups built from it. Input: the code table (characters,
// elements as '.' and '-', prosign flag). Output: for a received element pattern the text to print, and
// for a Latin-1 character the key-down/key-up units that send it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace vantorelle {

struct MorseEntry {
    std::u16string_view chars;  // Latin-1 codes, the printed one (upper case) first; a prosign's text
    std::string_view code;      // '.' and '-', first element first; 1..7 elements
    bool prosign;               // received: printed as `chars`; typed in the text, sent as one character
};

// Where a character and a prosign share a code ("(" and <KN>), a receiver prints the prosign.
constexpr std::size_t kMorseEntries = 69;
extern const std::array<MorseEntry, kMorseEntries> kMorseTable;

constexpr int kMorseMaxElements = 7;
// Two key-up units: what a character without a code sends.
constexpr uint32_t kMorseNoCode = 4;

// Unit patterns are sent from the least significant bit while the value exceeds 1 (1 key down, 0 key
// up): per element one key-up unit and one (dot) or three (dash) key-down units, then two key-up units.
struct MorseLookups {
    // What each receive pattern prints (1 followed by one bit per element, dash 1, first element most
    // significant): the prosign's text or the entry's first character; empty when no entry has it.
    std::array<std::u16string_view, 256> rx{};
    std::array<uint32_t, 256> tx{};  // unit pattern of each Latin-1 character
};

// Builds both lookups; false when a code is empty, longer than 7 elements or holds another character.
bool morse_build(std::span<const MorseEntry> table, MorseLookups& out);

// The receive pattern of a code string, or 0 when it has more than 7 elements or another character.
uint32_t morse_pattern(std::string_view code);

}  // namespace vantorelle
