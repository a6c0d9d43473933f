// The PSK varicode: one self-delimiting code word for each character 0..255 (a word begins and ends
// with 1 and never holds two 0s in a row; two 0 bits separate words). Input: a character or a received
// word's binary value. Output: the word as '0'/'1' text and as a number, or the character of a word.
#pragma once

#include <cstdint>

namespace vantorelle {

constexpr int kVaricodeMaxBits = 12;

// The word of the character's low 8 bits, most significant bit first, as a NUL-terminated string of
// '0' and '1'.
const char* varicode_bits(int ch);

// The same word as a binary number (the first bit sent is the most significant).
uint32_t varicode_value(int ch);

// The character 0..255 whose word has this binary value, or -1 when no word has it.
int varicode_lookup(uint32_t value);

}  // namespace vantorelle
