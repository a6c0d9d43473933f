#include "modems/varicode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vantorelle {
namespace {

bool well_formed(const std::string& word) {
    return !word.empty() && word.front() == '1' && word.back() == '1' && word.find("00") == std::string::npos;
}

TEST(Varicode, EveryWordIsWellFormedDistinctAndDecodesToItsCharacter) {
    std::set<std::string> seen;
    for (int ch = 0; ch < 256; ++ch) {
        const std::string word = varicode_bits(ch);
        EXPECT_TRUE(well_formed(word)) << ch << ": " << word;
        EXPECT_TRUE(seen.insert(word).second) << ch << " repeats " << word;
        EXPECT_EQ(varicode_value(ch), std::stoul(word, nullptr, 2)) << ch;
        EXPECT_EQ(varicode_lookup(varicode_value(ch)), ch) << ch;
    }
}

// The published PSK31 varicode for characters 0..127, typed from the published table.
constexpr const char* kPublished[128] = {
    "1010101011", "1011011011", "1011101101", "1101110111",  // NUL SOH STX ETX
    "1011101011", "1101011111", "1011101111", "1011111101",  // EOT ENQ ACK BEL
    "1011111111", "11101111",   "11101",      "1101101111",  // BS HT LF VT
    "1011011101", "11111",      "1101110101", "1110101011",  // FF CR SO SI
    "1011110111", "1011110101", "1110101101", "1110101111",  // DLE DC1 DC2 DC3
    "1101011011", "1101101011", "1101101101", "1101010111",  // DC4 NAK SYN ETB
    "1101111011", "1101111101", "1110110111", "1101010101",  // CAN EM SUB ESC
    "1101011101", "1110111011", "1011111011", "1101111111",  // FS GS RS US
    "1",          "111111111",  "101011111",  "111110101",   // space ! " #
    "111011011",  "1011010101", "1010111011", "101111111",   // $ % & '
    "11111011",   "11110111",   "101101111",  "111011111",   // ( ) * +
    "1110101",    "110101",     "1010111",    "110101111",   // , - . /
    "10110111",   "10111101",   "11101101",   "11111111",    // 0 1 2 3
    "101110111",  "101011011",  "101101011",  "110101101",   // 4 5 6 7
    "110101011",  "110110111",  "11110101",   "110111101",   // 8 9 : ;
    "111101101",  "1010101",    "111010111",  "1010101111",  // < = > ?
    "1010111101", "1111101",    "11101011",   "10101101",    // @ A B C
    "10110101",   "1110111",    "11011011",   "11111101",    // D E F G
    "101010101",  "1111111",    "111111101",  "101111101",   // H I J K
    "11010111",   "10111011",   "11011101",   "10101011",    // L M N O
    "11010101",   "111011101",  "10101111",   "1101111",     // P Q R S
    "1101101",    "101010111",  "110110101",  "101011101",   // T U V W
    "101110101",  "101111011",  "1010101101", "111110111",   // X Y Z [
    "111101111",  "111111011",  "1010111111", "101101101",   // \ ] ^ _
    "1011011111", "1011",       "1011111",    "101111",      // ` a b c
    "101101",     "11",         "111101",     "1011011",     // d e f g
    "101011",     "1101",       "111101011",  "10111111",    // h i j k
    "11011",      "111011",     "1111",       "111",         // l m n o
    "111111",     "110111111",  "10101",      "10111",       // p q r s
    "101",        "110111",     "1111011",    "1101011",     // t u v w
    "11011111",   "1011101",    "111010101",  "1010110111",  // x y z {
    "110111011",  "1010110101", "1011010111", "1110110101",  // | } ~ DEL
};

// Against the published table, for sending and for receiving: the recordings carry upper case
// only, so a wrong lower-case word would pass every round trip.
TEST(Varicode, TheLowerHalfIsThePublishedTable) {
    for (int ch = 0; ch < 128; ++ch) {
        EXPECT_STREQ(varicode_bits(ch), kPublished[ch]) << ch;
        EXPECT_EQ(varicode_lookup(static_cast<uint32_t>(std::stoul(kPublished[ch], nullptr, 2))), ch) << ch;
    }
}

// Known words of the published table and of the derived upper half.
TEST(Varicode, KnownWords) {
    const struct {
        int ch;
        const char* word;
    } cases[] = {
        {0, "1010101011"},    {10, "11101"},         {13, "11111"},         {' ', "1"},
        {'.', "1010111"},     {'0', "10110111"},     {'9', "110110111"},    {'A', "1111101"},
        {'E', "1110111"},     {'Z', "1010101101"},   {'a', "1011"},         {'e', "11"},
        {'t', "101"},         {'z', "111010101"},    {127, "1110110101"},   {128, "1110111101"},
        {129, "1110111111"},  {130, "1111010101"},   {142, "1111111111"},   {143, "10101010101"},
        {231, "11111111111"}, {232, "101010101011"}, {255, "101101011011"},
    };
    for (const auto& c : cases) EXPECT_STREQ(varicode_bits(c.ch), c.word) << c.ch;
}

// The upper half fills the remaining words by length: 15 of 10 bits, 89 of 11, 24 of 12.
TEST(Varicode, UpperHalfLengths) {
    for (int ch = 128; ch < 256; ++ch) {
        const std::size_t expected = ch <= 142 ? 10 : (ch <= 231 ? 11 : 12);
        EXPECT_EQ(std::string(varicode_bits(ch)).size(), expected) << ch;
    }
}

TEST(Varicode, OnlyTheLowEightBitsSelectTheWord) {
    EXPECT_STREQ(varicode_bits(0x141), varicode_bits('A'));
    EXPECT_EQ(varicode_value(0x100), varicode_value(0));
}

TEST(Varicode, ValuesThatAreNoWordAreNotFound) {
    for (uint32_t v : {0u, 0b10u, 0b100u, 0b1001u, 0b110u, 0b1111111111111u, 0xFFFFFFFFu})
        EXPECT_EQ(varicode_lookup(v), -1) << v;
}

}  // namespace
}  // namespace vantorelle
