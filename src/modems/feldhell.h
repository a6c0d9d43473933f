// Feld Hell: each character drawn 14 pixels high (by the host's glyph source, else the built-in face)
// and sent column by column, bottom pixel first, as an on-off keyed tone shaped by a low-pass filter.
// Transmit: characters from the transmit pane in, 245 pixels per second at tx_freq out through the
// sound engine. Receive: the tone's envelope at rx_freq sampled at the same pixel rate, out as raster
// columns of 14 pixels through the station's HellRaster port; no text is decoded.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "modems/modem_context.h"
#include "dsp/fir.h"
#include "modems/hell_font.h"
#include "platform/glyph_source.h"

namespace vantorelle {

constexpr uint32_t kFeldHellPixelStep = 513802;  // pixel clock per sample: 245 pixels/s with 2^24 per pixel
constexpr int kFeldHellAmble = 3;                // '.' characters before the text and after the stop
constexpr int kFeldHellMaxCell = 64;             // pixels: the widest cell accepted from a glyph source

// The modem's private record, held in the channel's `modem`.
struct FeldHellModem : ModemState {
    uint32_t phase = 0;                  // transmit oscillator, 2^32 per cycle; runs on across transmissions
    uint32_t pixel_clock = 0;            // 2^24 per pixel; a carry out of bit 23 ends the pixel
    std::unique_ptr<FirFilter> shaping;  // 65-tap low-pass at 122.5 Hz over the pixel values
    int32_t preamble = 0;                // '.' characters still to send before the text
    int32_t postamble = 0;               // '.' characters still to send after the stop request
    HellFont face;                       // draws when the station has no glyph source
    GlyphSource* glyphs = nullptr;       // the station's glyph source, or `face`
    int32_t cell_width = 0;              // pixels (W), 1..kFeldHellMaxCell
    std::vector<uint8_t> pixels;         // the current character, 14 × W, column by column, bottom up
    int32_t pixel_pos = 0;               // next pixel to send
    int32_t pixels_left = 0;             // pixels of the current character not yet sent
    // Receive.
    uint32_t rx_phase = 0;                        // receive mixer, 2^32 per cycle
    std::unique_ptr<FirFilter> rx_filter;         // complex low-pass around the tone, decimating to 1000 Hz
    uint32_t rx_pixel_clock = 0;                  // 2^24 per pixel, at the decimated rate
    int32_t rx_sum = 0;                           // envelope summed over the current pixel
    int32_t rx_count = 0;                         // decimated samples in it
    int32_t rx_peak = 0;                          // decaying peak of the pixel envelope: full ink
    std::array<uint8_t, kGlyphRows> rx_column{};  // the column being received, bottom pixel first
    int32_t rx_row = 0;                           // pixels of it so far
};

// Installs the Feld Hell modem for mode 8, drawing with the station's glyph source (the built-in face
// when it has none) and painting into its HellRaster; false for any other
// mode or when an allocation fails, in which case nothing is installed. `bandwidth` is left as it was.
bool feldhell_create(ModemChannel& channel);

}  // namespace vantorelle
