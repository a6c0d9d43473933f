#include "ui/hell_strip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modems/hell_font.h"

namespace vantorelle {
namespace {

// The pixel stream of `text` in the built-in face, as the sender keys it.
std::vector<uint8_t> face_stream(std::u16string_view text) {
    HellFont face;
    std::vector<uint8_t> stream;
    std::vector<uint8_t> ink(static_cast<std::size_t>(kGlyphRows * kHellFontAdvance));
    for (char16_t ch : text) {
        face.draw(ch, ink.data());
        stream.insert(stream.end(), ink.begin(), ink.end());
    }
    return stream;
}

// Whatever pixel the receiver started counting at, the picture is cut where the sender's columns begin.
TEST(HellStrip, FindsWhereTheSendersColumnsBegin) {
    const std::vector<uint8_t> sent = face_stream(u"...CQ DE TEST 4 8 15 (Ag) the quick brown fox...");
    for (int k = 0; k < kGlyphRows; ++k) {
        // The receiver's count starts 14 - k pixels into a column: the next column begins at pixel k.
        const std::vector<uint8_t> received(sent.begin() + (kGlyphRows - k) % kGlyphRows, sent.end());
        EXPECT_EQ(hell_column_phase(received.data(), received.size()), k);
    }
}

// A face with paper both above and below its letters is cut in the middle of that paper.
TEST(HellStrip, CutsInTheMiddleOfPaperAboveAndBelow) {
    std::vector<uint8_t> stream;
    for (int c = 0; c < 20; ++c)
        for (int p = 0; p < kGlyphRows; ++p) stream.push_back(p >= 4 && p <= 11 && (c + p) % 3 ? 255 : 0);
    // Paper at rows 12, 13, 0, 1, 2, 3: three rows of it stay below the letters and three above.
    EXPECT_EQ(hell_column_phase(stream.data(), stream.size()), 1);
    EXPECT_EQ(hell_column_phase(stream.data(), 0), 0);
}

}  // namespace
}  // namespace vantorelle
