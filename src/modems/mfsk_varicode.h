// The MFSK varicode: one code word of 3 to 12 bits for each character 0..255. Every word begins with 1,
// ends with 00 and holds no 001, so a receiver finds a word's start at the 1 after two 0s. Input: a
// character or a received word's binary value; output: the word as '0'/'1' text, or the character.
#pragma once

#include <cstdint>

namespace vantorelle {

// The word of the character's low 8 bits, first bit sent first, as a NUL-terminated '0'/'1' string.
const char* mfsk_varicode_bits(int ch);

// The character whose word has this binary value (first bit most significant), or -1.
int mfsk_varicode_lookup(uint32_t value);

}  // namespace vantorelle
