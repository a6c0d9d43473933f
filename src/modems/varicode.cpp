/*
 * Turns character codes 0..255 into variable-length bit words and back through tables the compiler
 * builds, so nothing is computed or initialised at run time. The published words cover 0..127; the
 * builder gives the codes above them the well-formed words still free, then derives the text form
 * and the reverse lookup from the same values. The three functions at the end only index the
 * finished constant tables, and static assertions stop the build if the words are inconsistent.
 */
#include "modems/varicode.h"

#include <array>
#include <string_view>

namespace vantorelle {

namespace {

// The published words of characters 0..127.
constexpr std::array<std::string_view, 128> kPublished = {
    "1010101011",
    "1011011011",
    "1011101101",
    "1101110111",
    "1011101011",
    "1101011111",
    "1011101111",
    "1011111101",
    "1011111111",
    "11101111",
    "11101",
    "1101101111",
    "1011011101",
    "11111",
    "1101110101",
    "1110101011",
    "1011110111",
    "1011110101",
    "1110101101",
    "1110101111",
    "1101011011",
    "1101101011",
    "1101101101",
    "1101010111",
    "1101111011",
    "1101111101",
    "1110110111",
    "1101010101",
    "1101011101",
    "1110111011",
    "1011111011",
    "1101111111",
    // 32 space .. 63 '?'
    "1",
    "111111111",
    "101011111",
    "111110101",
    "111011011",
    "1011010101",
    "1010111011",
    "101111111",
    "11111011",
    "11110111",
    "101101111",
    "111011111",
    "1110101",
    "110101",
    "1010111",
    "110101111",
    "10110111",
    "10111101",
    "11101101",
    "11111111",
    "101110111",
    "101011011",
    "101101011",
    "110101101",
    "110101011",
    "110110111",
    "11110101",
    "110111101",
    "111101101",
    "1010101",
    "111010111",
    "1010101111",
    // 64 '@' .. 95 '_'
    "1010111101",
    "1111101",
    "11101011",
    "10101101",
    "10110101",
    "1110111",
    "11011011",
    "11111101",
    "101010101",
    "1111111",
    "111111101",
    "101111101",
    "11010111",
    "10111011",
    "11011101",
    "10101011",
    "11010101",
    "111011101",
    "10101111",
    "1101111",
    "1101101",
    "101010111",
    "110110101",
    "101011101",
    "101110101",
    "101111011",
    "1010101101",
    "111110111",
    "111101111",
    "111111011",
    "1010111111",
    "101101101",
    // 96 '`' .. 127 DEL
    "1011011111",
    "1011",
    "1011111",
    "101111",
    "101101",
    "11",
    "111101",
    "1011011",
    "101011",
    "1101",
    "111101011",
    "10111111",
    "11011",
    "111011",
    "1111",
    "111",
    "111111",
    "110111111",
    "10101",
    "10111",
    "101",
    "110111",
    "1111011",
    "1101011",
    "11011111",
    "1011101",
    "111010101",
    "1010110111",
    "110111011",
    "1010110101",
    "1011010111",
    "1110110101",
};

// One past the largest value that fits in the maximum word length; it also sizes the reverse
// table, so each extra bit doubles that table.
constexpr uint32_t kValueLimit = 1u << kVaricodeMaxBits;

// Position of the highest set bit, counted from 1, and 0 for a value of 0: 0b1011 gives 4.
constexpr int bit_length(uint32_t v) {
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// Begins (trivially) and ends with 1, and no two adjacent 0s below the leading 1.
constexpr bool is_word(uint32_t v) {
    if ((v & 1u) == 0) return false;
    // Without the mask, the 0s above the leading 1 would count as adjacent and every word would
    // fail. Zero never gets here, being even.
    const uint32_t mask = (1u << bit_length(v)) - 1u;
    const uint32_t zeros = ~v & mask;
    // A bit survives only where two 0s touch: 1001 has zeros 0110, and 0110 & 0011 = 0010, so it
    // is refused; 101 has 010 & 001 = 0 and passes.
    return (zeros & (zeros >> 1)) == 0;
}

struct Tables {
    std::array<uint32_t, 256> value{};
    std::array<std::array<char, kVaricodeMaxBits + 1>, 256> bits{};
    std::array<int16_t, kValueLimit> lookup{};
    bool valid = true;  // every published word is a well-formed word, and no two are equal
};

constexpr Tables build_tables() {
    Tables t;
    // Marks every value as unassigned; the default 0 would read as character 0.
    for (auto& e : t.lookup) e = -1;
    for (int ch = 0; ch < 128; ++ch) {
        uint32_t v = 0;
        for (char c : kPublished[static_cast<std::size_t>(ch)]) v = (v << 1) | (c == '1' ? 1u : 0u);
        // The range test must precede the table read, and the duplicate test must precede the
        // store below, which would hide the clash.
        if (!is_word(v) || v >= kValueLimit || t.lookup[v] != -1) t.valid = false;
        if (v < kValueLimit) t.lookup[v] = static_cast<int16_t>(ch);
        t.value[static_cast<std::size_t>(ch)] = v;
    }
    // Characters 128..255 take the unused words in order of length, then of binary value; for
    // one leading 1 that is simply increasing value.
    int next = 128;
    for (uint32_t v = 1; v < kValueLimit && next < 256; ++v) {
        // Skips words already taken by the published half, so no word decodes to two characters.
        if (!is_word(v) || t.lookup[v] != -1) continue;
        t.lookup[v] = static_cast<int16_t>(next);
        t.value[static_cast<std::size_t>(next)] = v;
        ++next;
    }
    if (next != 256) t.valid = false;
    for (std::size_t ch = 0; ch < 256; ++ch) {
        const uint32_t v = t.value[ch];
        const int n = bit_length(v);
        // Writes the highest bit first: 1011 has n = 4 and shifts by 3, 2, 1, 0.
        for (int i = 0; i < n; ++i)
            t.bits[ch][static_cast<std::size_t>(i)] = ((v >> (n - 1 - i)) & 1u) ? '1' : '0';
        t.bits[ch][static_cast<std::size_t>(n)] = '\0';
    }
    return t;
}

constexpr Tables kTables = build_tables();
static_assert(kTables.valid, "varicode table is malformed");
// Pins both ends of the generated half, so a change to the word rule or the assignment order fails
// to compile.
static_assert(kTables.value[128] == 0b1110111101 && kTables.value[129] == 0b1110111111);
static_assert(kTables.value[255] == 0b101101011011);

}  // namespace

// The mask folds any int into 0..255, so a negative char of -1 selects entry 255. The string is
// NUL-terminated and lives as long as the program.
const char* varicode_bits(int ch) {
    return kTables.bits[static_cast<std::size_t>(ch & 0xFF)].data();
}

uint32_t varicode_value(int ch) {
    return kTables.value[static_cast<std::size_t>(ch & 0xFF)];
}

// Gives -1 both for values too long for the table and for those no character uses, 0 included.
int varicode_lookup(uint32_t value) {
    return value < kValueLimit ? kTables.lookup[value] : -1;
}

}  // namespace vantorelle
