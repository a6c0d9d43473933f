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
