#include "modems/feldhell.h"

#include <algorithm>
#include <new>

#include "dsp/intmath.h"
#include "dsp/sine.h"
#include "platform/glyph_source.h"

namespace vantorelle {

namespace {

constexpr int kShapingTaps = 65;
constexpr double kShapingCutoff = 0.0153125;  // 122.5 Hz at 8000 Hz
constexpr char16_t kIdleChar = u'.';
constexpr int kMaxPixelSamples = 33;  // a pixel lasts 32 or 33 samples
// Receive: 127 taps passing the keyed tone's ±122.5 Hz of sidebands, decimating to 1000 Hz (about four
// samples per pixel).
constexpr int kRxTaps = 127;
constexpr int kRxDecimation = 8;
constexpr double kRxCutoff = 0.01875;  // 150 Hz at 8000 Hz
constexpr int kPeakDecayShift = 9;     // the peak falls by 1/512 per pixel: half in about 1.5 s
constexpr int32_t kPeakFloor = 64;     // envelope units: some 40 dB below a full-scale signal

FeldHellModem& feldhell_of(ModemChannel& channel) {
    return static_cast<FeldHellModem&>(*channel.modem);
}

// Draws `ch` into the pixel array and makes it the current character.
void render(FeldHellModem& m, char16_t ch) {
    const int width = std::clamp(m.glyphs->draw(ch, m.pixels.data()), 0, m.cell_width);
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

// ---- Receive ----------------------------------------------------------------------------------

// One finished pixel: scaled against the decaying peak, so the strongest ink paints full black whatever
// the level; a floor keeps noise in a silent band from being lifted to ink.
void receive_pixel(ModemChannel& channel, FeldHellModem& m, int32_t envelope) {
    m.rx_peak = std::max(envelope, m.rx_peak - (m.rx_peak >> kPeakDecayShift));
    const int32_t full = std::max(m.rx_peak, kPeakFloor);
    m.rx_column[static_cast<std::size_t>(m.rx_row)] =
        static_cast<uint8_t>(std::clamp(envelope * 255 / full, 0, 255));
    if (++m.rx_row < kGlyphRows) return;
    m.rx_row = 0;
    modem_hell_column(channel, m.rx_column.data());
}

int feldhell_rx_process(ModemChannel& channel, const int16_t* samples, int count) {
    FeldHellModem& m = feldhell_of(channel);
    for (int i = 0; i < count; ++i) {
        int32_t mixed[2];
        mix_down(samples[i], m.rx_phase, mixed);
        m.rx_phase += phase_step(channel.rx_freq);  // read per sample: retuning acts at once
        int32_t y[2];
        if (!fir_run(*m.rx_filter, mixed[0] >> 16, mixed[1] >> 16, y)) continue;
        const uint32_t re = static_cast<uint32_t>(y[0] >> 16);
        const uint32_t im = static_cast<uint32_t>(y[1] >> 16);
        m.rx_sum += static_cast<int32_t>(isqrt32(re * re + im * im));
        ++m.rx_count;
        // The transmitter's pixel clock, stepped once per decimated sample.
        m.rx_pixel_clock += kFeldHellPixelStep * kRxDecimation;
        if ((m.rx_pixel_clock >> 24) == 0) continue;
        m.rx_pixel_clock &= 0xFFFFFFu;
        receive_pixel(channel, m, m.rx_sum / m.rx_count);
        m.rx_sum = 0;
        m.rx_count = 0;
    }
    return 0;
}

void feldhell_rx_init(ModemChannel& channel) {
    FeldHellModem& m = feldhell_of(channel);
    m.pixel_clock = 0;
    m.rx_pixel_clock = 0;
    m.rx_sum = 0;
    m.rx_count = 0;
    m.rx_row = 0;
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
        m->rx_filter = fir_lowpass(kRxTaps, kRxDecimation, kRxCutoff);
        if (!m->rx_filter) return false;
        m->glyphs = channel.context.glyphs ? channel.context.glyphs : &m->face;
        m->cell_width = std::clamp(m->glyphs->cell_width(), 1, kFeldHellMaxCell);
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
