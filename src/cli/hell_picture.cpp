/*
 * Turns received Hell columns into a grey bitmap and saves it as a PNG. hell_picture asks for the
 * phase at which the sender's columns begin, skips the values before it, counts the whole columns
 * that remain and paints them from left to right, wrapping into lines. write_hell_png then passes
 * the finished buffer to libpng in one call.
 */
#include "cli/hell_picture.h"

#include <png.h>

#include <algorithm>

#include "ui/hell_strip.h"

namespace vantorelle {

HellPicture hell_picture(const std::vector<uint8_t>& columns) {
    const int phase = hell_column_phase(columns.data(), columns.size());
    // The min keeps the unsigned subtraction from wrapping when there are fewer values than the
    // phase; the division drops an incomplete last column.
    const int count =
        static_cast<int>((columns.size() - std::min<std::size_t>(columns.size(), phase)) / kGlyphRows);
    // Rounds up: 281 columns give (281 + 279) / 280 = 2 lines. Without columns one blank line
    // remains, so the picture never has zero height.
    const int lines = std::max(1, (count + kHellPictureLineColumns - 1) / kHellPictureLineColumns);
    const int strip = 2 * kGlyphRows * kHellPicturePixelHeight;
    HellPicture pic;
    pic.width = std::clamp(count, 1, kHellPictureLineColumns) * kHellPictureColumnWidth;
    pic.height = lines * strip + (lines - 1) * kHellPictureGap;
    pic.grey.assign(static_cast<std::size_t>(pic.width) * static_cast<std::size_t>(pic.height), 255);
    for (int c = 0; c < count; ++c) {
        const int x0 = (c % kHellPictureLineColumns) * kHellPictureColumnWidth;
        const int y0 = (c / kHellPictureLineColumns) * (strip + kHellPictureGap);
        const uint8_t* column = columns.data() + phase + static_cast<std::ptrdiff_t>(c) * kGlyphRows;
        for (int row = 0; row < 2 * kGlyphRows; ++row) {
            // From the top, so the column's top pixel first; the column repeats below itself.
            const uint8_t ink = column[kGlyphRows - 1 - row % kGlyphRows];
            for (int dy = 0; dy < kHellPicturePixelHeight; ++dy) {
                uint8_t* out =
                    pic.grey.data() +
                    static_cast<std::ptrdiff_t>(y0 + row * kHellPicturePixelHeight + dy) * pic.width + x0;
                // Inverts ink to paper brightness: 255 becomes black 0, and 0 stays white 255.
                std::fill(out, out + kHellPictureColumnWidth, static_cast<uint8_t>(255 - ink));
            }
        }
    }
    return pic;
}

bool write_hell_png(const std::string& path, const HellPicture& picture, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_GRAY;
    // The row stride equals the width because rows are packed, one byte per pixel.
    if (!png_image_write_to_file(&image, path.c_str(), 0, picture.grey.data(), picture.width, nullptr)) {
        error = "cannot write " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace vantorelle
