#include "cli/hell_picture.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace vantorelle {

int hell_column_phase(const std::vector<uint8_t>& pixels) {
    std::array<long, kGlyphRows> ink{};
    for (std::size_t n = 0; n < pixels.size(); ++n) ink[n % kGlyphRows] += pixels[n];
    const long least = *std::min_element(ink.begin(), ink.end());
    const long most = *std::max_element(ink.begin(), ink.end());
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
    // The seam goes just past the middle of the run: a single paper row is the top of a column.
    return (best_start + (best_length + 1) / 2) % kGlyphRows;
}

HellPicture hell_picture(const std::vector<uint8_t>& columns) {
    const int phase = hell_column_phase(columns);
    const int count =
        static_cast<int>((columns.size() - std::min<std::size_t>(columns.size(), phase)) / kGlyphRows);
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
    if (!png_image_write_to_file(&image, path.c_str(), 0, picture.grey.data(), picture.width, nullptr)) {
        error = "cannot write " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace vantorelle
