// The pixel stream of a text in the built-in Feld Hell face, column after column as the sender keys it:
// what the Hell picture and strip tests expect a receiver to recover.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "modems/hell_font.h"

namespace vantorelle {

inline std::vector<uint8_t> hell_face_stream(std::u16string_view text) {
    HellFont face;
    std::vector<uint8_t> stream;
    std::vector<uint8_t> ink(static_cast<std::size_t>(kGlyphRows * kHellFontAdvance));
    for (char16_t ch : text) {
        face.draw(ch, ink.data());
        stream.insert(stream.end(), ink.begin(), ink.end());
    }
    return stream;
}

}  // namespace vantorelle
