#include "modems/feldhell.h"

#include <algorithm>
#include <new>

#include "dsp/sine.h"
#include "platform/glyph_source.h"

namespace vantorelle {

namespace {

constexpr int kShapingTaps = 65;
constexpr double kShapingCutoff = 0.0153125;  // 122.5 Hz at 8000 Hz
constexpr char16_t kIdleChar = u'.';
constexpr int kMaxPixelSamples = 33;  // a pixel lasts 32 or 33 samples

FeldHellModem& feldhell_of(ModemChannel& channel) {
    return static_cast<FeldHellModem&>(*channel.modem);
}

// Draws `ch` into the pixel array and makes it the current character.
void render(FeldHellModem& m, char16_t ch) {
    int width = m.cell_width;
    if (m.glyphs) {
        width = std::clamp(m.glyphs->draw(ch, m.pixels.data()), 0, m.cell_width);
    } else {
        std::fill(m.pixels.begin(), m.pixels.end(), 0);
    }
    m.pixel_pos = 0;
    m.pixels_left = kGlyphRows * width;
}

// The next character to draw, or -1 when the transmission is complete.
int next_char(ModemChannel& channel, FeldHellModem& m) {
    if (m.preamble > 0) {
        --m.preamble;
        return kIdleChar;
    }
    const int c = modem_get_tx_char(channel);
    if (c < 0) {
        if (!channel.stop_request) return kIdleChar;
        if (m.postamble <= 0) return -1;
        --m.postamble;
        return kIdleChar;
    }
    modem_echo_tx_char(channel, c);
    return c == u'\r' || c == u'\n' ? u' ' : c;
}

int feldhell_tx_process(ModemChannel& channel) {
    FeldHellModem& m = feldhell_of(channel);
    if (m.pixels_left == 0) {
        const int c = next_char(channel, m);
        if (c < 0) return -1;
        render(m, static_cast<char16_t>(c));
        if (m.pixels_left == 0) return 0;  // a character without width: the next call chooses again
    }
    ModemSound& snd = *channel.context.sound;
    int16_t* out = snd.tx_buffer.data();
    // A call ends on a pixel boundary once this many samples are out, so one write stays within limits.
    const int limit = std::max(1, std::min(snd.block_bytes / 4, kMaxWriteSamples - kMaxPixelSamples));
    int n = 0;
    int32_t pos = m.pixel_pos;
    for (;;) {
        int32_t acc = 0;
        fir_run_real(*m.shaping, m.pixels[static_cast<std::size_t>(pos)], acc);
        const int32_t y = acc >> 15;
        const int32_t s = (sine_q15(m.phase) * y) >> 8;
        out[n++] = static_cast<int16_t>(std::clamp(s, -32767, 32767));
        m.phase += phase_step(channel.tx_freq);
        m.pixel_clock += kFeldHellPixelStep;
        if (m.pixel_clock >> 24) {
            m.pixel_clock &= 0xFFFFFFu;
            ++pos;
            if (--m.pixels_left == 0 || n >= limit) break;
        }
    }
    m.pixel_pos = pos;
    snd.write_scaled(out, n);
    return 0;
}

void feldhell_tx_init(ModemChannel& channel) {
    FeldHellModem& m = feldhell_of(channel);
    m.pixel_clock = 0;
    m.preamble = kFeldHellAmble;
    m.postamble = kFeldHellAmble;
    // The rest of a character cut off by TX kill is not sent at the head of the next transmission.
    m.pixels_left = 0;
}

void feldhell_rx_init(ModemChannel& channel) {
    feldhell_of(channel).pixel_clock = 0;
}

int feldhell_rx_process(ModemChannel&, const int16_t*, int) {
    return 0;
}

void feldhell_destroy(ModemChannel& channel) {
    channel.modem_ops = ModemOps{};
    channel.modem.reset();
}

}  // namespace

bool feldhell_create(ModemChannel& channel) {
    if (channel.mode != kModeFeldhell) return false;
    try {
        // Everything is built into a local record first, so a failure frees it and installs nothing.
        auto m = std::make_unique<FeldHellModem>();
        m->shaping = fir_lowpass(kShapingTaps, 1, kShapingCutoff);
        if (!m->shaping) return false;
        m->glyphs = channel.context.glyphs;
        m->cell_width =
            m->glyphs ? std::clamp(m->glyphs->cell_width(), 1, kFeldHellMaxCell) : kFeldHellBlankCell;
        m->pixels.assign(static_cast<std::size_t>(kGlyphRows * m->cell_width), 0);
        channel.modem = std::move(m);
    } catch (const std::bad_alloc&) {
        return false;
    }
    channel.modem_ops = ModemOps{feldhell_tx_init, feldhell_rx_init, feldhell_tx_process, feldhell_rx_process,
                                 feldhell_destroy};
    return true;
}

}  // namespace vantorelle
