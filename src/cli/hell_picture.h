// The picture `decode --raster` writes: received Feld Hell columns as a Hell printer puts them on paper,
// re-cut where the sender's columns begin (hell_column_phase) and each drawn twice one above the other, in lines of
// kHellPictureLineColumns columns one under the other. Ink is black on white.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hell_raster.h"

namespace vantorelle {

constexpr int kHellPictureLineColumns = 280;  // 40 characters of seven columns
constexpr int kHellPictureColumnWidth = 4;    // picture pixels per column: a pixel comes out as 4 × 2
constexpr int kHellPicturePixelHeight = 2;
constexpr int kHellPictureGap = 6;  // blank picture rows between lines

struct HellPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> grey;  // width × height, row by row from the top
};

// `columns` holds kGlyphRows values per column, bottom pixel first (as HellRaster delivers them).
HellPicture hell_picture(const std::vector<uint8_t>& columns);
// Writes the picture as an 8-bit grey PNG; false with a one-line reason in `error`.
bool write_hell_png(const std::string& path, const HellPicture& picture, std::string& error);

}  // namespace vantorelle
