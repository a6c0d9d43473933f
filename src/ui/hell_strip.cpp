#include "ui/hell_strip.h"

#include <algorithm>
#include <array>

namespace vantorelle {

int hell_column_phase(const uint8_t* pixels, std::size_t count) {
    std::array<long, kGlyphRows> ink{};
    for (std::size_t n = 0; n < count; ++n) ink[n % kGlyphRows] += pixels[n];
    const long least = *std::min_element(ink.begin(), ink.end());
    const long most = *std::max_element(ink.begin(), ink.end());
    if (least == most) return 0;  // nothing to tell the rows apart by
    const long paper = least + (most - least) / 8;
    int best_start = 0;
    int best_length = 0;
    for (int start = 0; start < kGlyphRows; ++start) {
        int length = 0;
        while (length < kGlyphRows && ink[static_cast<std::size_t>((start + length) % kGlyphRows)] <= paper)
            ++length;
        if (length > best_length) {
            best_start = start;
            best_length = length;
        }
    }
    // A single paper row is the top of a column; in a longer run the cut leaves paper on both sides.
    return (best_start + (best_length + 1) / 2) % kGlyphRows;
}

}  // namespace vantorelle
