#include "cli/hell_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/session.h"
#include "modems/hell_font.h"
#include "ui/hell_strip.h"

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

// On the air the keying filter smears the columns' edges; the cut must still fall where the sender's
// columns begin, at several pixel phases of the receiver's count (set by the silence before the signal).
TEST(HellPicture, FindsTheColumnsOfAReceivedSignal) {
    const std::u16string text = u"CQ DE TEST 4 8 15 (Ag) the quick brown fox";
    const std::vector<uint8_t> face = face_stream(u"..." + text + u"...");
    ChannelSetup setup;
    setup.mode = kModeFeldhell;
    setup.freq_hz = 1000;
    SessionResult result;
    const std::vector<int16_t> signal = session_encode(setup, text, std::nullopt, result);
    for (const int lead : {0, 100, 230, 333}) {
        std::vector<int16_t> samples(static_cast<std::size_t>(lead), 0);
        samples.insert(samples.end(), signal.begin(), signal.end());
        const std::vector<DecodedText> decoded = session_decode({setup}, samples, result);
        ASSERT_EQ(decoded.size(), 1u);
        const std::vector<uint8_t>& received = decoded[0].hell_columns;
        // Where the sent stream lies in the received one: the offset with the most pixels alike.
        std::size_t best = 0;
        std::size_t best_same = 0;
        for (std::size_t o = 0; o + face.size() <= received.size(); ++o) {
            std::size_t same = 0;
            for (std::size_t k = 0; k < face.size(); ++k) same += (received[o + k] > 127) == (face[k] != 0);
            if (same > best_same) {
                best_same = same;
                best = o;
            }
        }
        EXPECT_GT(best_same, face.size() * 99 / 100) << lead;
        EXPECT_EQ(hell_column_phase(received.data(), received.size()), static_cast<int>(best % kGlyphRows))
            << lead;
    }
    EXPECT_TRUE(result.errors.empty());
}

TEST(HellPicture, DrawsEachColumnTwiceTopPixelFirstInLines) {
    // Ink everywhere but the top pixel of each column, and one more paper pixel (row 5) in column 1.
    const int count = kHellPictureLineColumns + 3;
    std::vector<uint8_t> columns(static_cast<std::size_t>(kGlyphRows * count), 255);
    for (int c = 0; c < count; ++c) columns[static_cast<std::size_t>(c * kGlyphRows + kGlyphRows - 1)] = 0;
    columns[kGlyphRows + 5] = 0;
    const HellPicture pic = hell_picture(columns);
    const int strip = 2 * kGlyphRows * kHellPicturePixelHeight;
    EXPECT_EQ(pic.width, kHellPictureLineColumns * kHellPictureColumnWidth);
    EXPECT_EQ(pic.height, 2 * strip + kHellPictureGap);  // the last three columns start a second line
    const auto at = [&](int x, int y) { return pic.grey[static_cast<std::size_t>(y * pic.width + x)]; };
    const int h = kHellPicturePixelHeight;
    const int w = kHellPictureColumnWidth;
    for (const int top : {0, kGlyphRows * h, strip + kHellPictureGap}) {
        EXPECT_EQ(at(0, top), 255);                       // the top pixel: paper
        EXPECT_EQ(at(w - 1, top + h), 0);                 // the one under it: ink
        EXPECT_EQ(at(0, top + (kGlyphRows - 1) * h), 0);  // the bottom pixel: ink
        EXPECT_EQ(at(w, top + (kGlyphRows - 1 - 5) * h + h - 1), top < strip ? 255 : 0);  // column 1, row 5
    }
}

}  // namespace
}  // namespace vantorelle
