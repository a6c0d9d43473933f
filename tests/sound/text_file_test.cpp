#include "tools/text_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantorelle {
namespace {

std::vector<uint8_t> utf16le(std::u16string_view text) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text)
        bytes.insert(bytes.end(), {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(c >> 8)});
    return bytes;
}

struct DecodeCase {
    const char* name;
    std::vector<uint8_t> bytes;
    std::u16string text;
};

class TextFileDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(TextFileDecode, TellsTheEncodingByTheBytesAtOddOffsets) {
    EXPECT_EQ(text_file_decode(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    TextFile, TextFileDecode,
    ::testing::Values(DecodeCase{"EightBit", {'c', 'q', ' ', 'd', 'e', 0xE9}, u"cq de\u00E9"},
                      DecodeCase{"Utf16OfAscii", {'c', 0, 'q', 0, '\r', 0, '\n', 0}, u"cq\r\n"},
                      DecodeCase{"Utf16KeepsItsByteOrderMark", utf16le(u"\uFEFFcq cq cq de test \u0416"),
                                 u"\uFEFFcq cq cq de test \u0416"},
                      // The same mark before a short text outweighs it: 254 is more than 10 × 8 bytes.
                      DecodeCase{"ShortTextAfterAByteOrderMarkIs8Bit", utf16le(u"\uFEFFcq\u0416"),
                                 u"\u00FF\u00FEc"},
                      // 20 is exactly 10 × 2 bytes: not more, so UTF-16; 21 is more, so 8-bit.
                      DecodeCase{"OddSumAtTheLimitIsUtf16", {0x41, 20}, u"\u1441"},
                      DecodeCase{"OddSumAboveTheLimitIs8Bit", {0x41, 21}, u"A\u0015"},
                      DecodeCase{"OddLastByteIsACharacterOfItsOwn", {'h', 0, 'i', 0, '!'}, u"hi!"},
                      DecodeCase{"EndsAtAZeroCharacter", {'a', 0, 0, 0, 'b', 0}, u"a"},
                      DecodeCase{"EightBitEndsAtAZeroByte", {'a', 'b', 'c', 'd', 0, 'e', 'f', 'g'}, u"abcd"},
                      DecodeCase{"Empty", {}, u""}),
    [](const auto& info) { return info.param.name; });

TEST(TextFile, EightBitTextIsCutAt32767Characters) {
    const std::vector<uint8_t> bytes(40000, 'x');
    const std::u16string text = text_file_decode(bytes);
    EXPECT_EQ(text.size(), 32767u);
    EXPECT_EQ(text.find_first_not_of(u'x'), std::u16string::npos);
}

TEST(TextFile, OnlyTheFirst65534BytesCount) {
    // Odd bytes beyond the limit would have made it 8-bit.
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 32767; ++i) bytes.insert(bytes.end(), {'a', 0});
    bytes.insert(bytes.end(), 20000, 0xFF);
    const std::u16string text = text_file_decode(bytes);
    EXPECT_EQ(text.size(), 32767u);
    EXPECT_EQ(text.back(), u'a');
}

}  // namespace
}  // namespace vantorelle
