// What a host needs to show received Feld Hell columns: where the sender's columns begin in the
// stream of received pixels. The receiver starts counting anywhere, and a character cut at the wrong
// row comes out sheared; faces leave paper above or below their letters, so the cut goes just past the
// middle of the longest run of rows with next to no ink.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/glyph_source.h"

namespace vantorelle {

// `pixels` holds `count` received pixels, kGlyphRows per column, bottom first. Returns the first pixel
// that begins one of the sender's columns, 0..kGlyphRows - 1 (0 when no row differs from another, as in an
// empty stream).
int hell_column_phase(const uint8_t* pixels, std::size_t count);

}  // namespace vantorelle
