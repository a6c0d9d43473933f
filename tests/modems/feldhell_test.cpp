#include "modems/feldhell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "fakes/fixed_glyphs.h"
#include "fakes/station_fixture.h"
#include "modems/hell_font.h"
#include "modems/psk_harness.h"
#include "platform/hell_raster.h"
#include "sound/sound.h"

namespace vantorelle {
namespace {

constexpr int kFilterDelay = 33;  // samples from a pixel value to the middle of its shaped response
constexpr int kFullPeak = 16318;  // (32765 × 255) >> 8, then the default volume of one half

// First sample of pixel k, from the pixel rate alone: 2^24 per pixel, 513802 per sample.
int64_t pixel_start(int64_t k) {
    return (k * (int64_t{1} << 24) + kFeldHellPixelStep - 1) / kFeldHellPixelStep;
}

// The raster the glyphs of `drawn` make: one bit per pixel, columns in order, each from the bottom up.
std::vector<bool> expected_raster(const FixedGlyphSource& glyphs, std::u16string_view drawn) {
    std::vector<bool> bits;
    for (char16_t ch : drawn)
        for (uint16_t column : glyphs.columns(ch))
            for (int row = 0; row < kGlyphRows; ++row) bits.push_back((column >> row) & 1);
    return bits;
}

// Ink or paper of each pixel slot, read from the envelope in the middle of the slot's response.
std::vector<bool> received_raster(const std::vector<int16_t>& samples, int64_t pixels) {
    std::vector<bool> bits;
    for (int64_t k = 0; k < pixels; ++k) {
        const int64_t mid = (pixel_start(k) + pixel_start(k + 1)) / 2 + kFilterDelay;
        int peak = 0;
        for (int64_t i = mid - 4; i < mid + 4; ++i)
            if (i >= 0 && i < static_cast<int64_t>(samples.size()))
                peak = std::max(peak, std::abs(static_cast<int>(samples[static_cast<std::size_t>(i)])));
        bits.push_back(peak > kFullPeak / 2);
    }
    return bits;
}

struct Sent {
    std::vector<int16_t> samples;
    std::u16string echo;
};

// Sends `text` with the end marker on a Feld Hell channel drawing with `glyphs` (none when null).
Sent send(std::u16string_view text, FixedGlyphSource* glyphs, double hz = 1000.0) {
    Sent s;
    s.samples = psk_transmit(
        kModeFeldhell, hz, text,
        [glyphs](Channel& c) {
            c.station->ports.glyphs = glyphs;
            channel_switch_modem(c);
        },
        &s.echo);
    return s;
}

// ---- The raster on the air ---------------------------------------------------------------------

struct RasterCase {
    const char* name;
    std::u16string text;
    std::u16string drawn;  // preamble, the text with CR and LF as spaces, postamble
    std::u16string echo;   // the sending channel's receive pane
};

void PrintTo(const RasterCase& c, std::ostream* os) {
    *os << c.name;
}

class FeldHellRaster : public testing::TestWithParam<RasterCase> {};

TEST_P(FeldHellRaster, SendsTheGlyphColumnsBottomUpAtTheFixedPixelRateAndEchoesTheText) {
    const RasterCase& c = GetParam();
    FixedGlyphSource glyphs;
    const Sent s = send(c.text, &glyphs);
    EXPECT_EQ(glyphs.drawn, c.drawn);
    EXPECT_EQ(s.echo, c.echo);

    const std::vector<bool> want = expected_raster(glyphs, c.drawn);
    const auto pixels = static_cast<int64_t>(want.size());
    // The transmission ends with its last pixel: nothing before, nothing after.
    EXPECT_EQ(static_cast<int64_t>(s.samples.size()), pixel_start(pixels));
    EXPECT_EQ(received_raster(s.samples, pixels), want);
    // Paper pixels are silence once the shaping filter has run out.
    for (int64_t k = 0; k < pixels; ++k) {
        bool quiet = true;
        for (int64_t j = std::max<int64_t>(0, k - 3); j <= k; ++j)
            quiet = quiet && !want[static_cast<std::size_t>(j)];
        if (!quiet || k < 3) continue;
        for (int64_t i = pixel_start(k); i < pixel_start(k + 1); ++i)
            ASSERT_EQ(s.samples[static_cast<std::size_t>(i)], 0) << "pixel " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FeldHellRaster,
    testing::Values(RasterCase{"OneLetter", u"A", u"...A...", u"\r\nA"},
                    RasterCase{"TwoLetters", u"AB", u"...AB...", u"\r\nAB"},
                    RasterCase{"CarriageReturnGoesAsSpace", u"A\r", u"...A ...", u"\r\nA\r\n"},
                    RasterCase{"LineFeedGoesAsSpace", u"A\nB", u"...A B...", u"\r\nA\r\nB"},
                    RasterCase{"SpaceIsBlank", u" ", u"... ...", u"\r\n "},
                    RasterCase{"UnknownGlyph", u"Z", u"...Z...", u"\r\nZ"},
                    RasterCase{"Empty", u"", u"......", u""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FeldHellTransmit, SolidInkReachesFullScaleAtTheChannelFrequency) {
    for (double hz : {1000.0, 1500.0}) {
        FixedGlyphSource glyphs;
        glyphs.set(u'A', std::vector<uint16_t>(8, 0x3FFF));  // 8 × 14 ink pixels: 0.46 s of tone
        const Sent s = send(u"A", &glyphs, hz);
        const int64_t first = pixel_start(3 * 14 * 4) + 100;  // after the three dots and the rise
        const int64_t last = pixel_start(3 * 14 * 4 + 8 * 14);
        double power = 0.0;
        int crossings = 0;
        for (int64_t i = first; i < last; ++i) {
            const auto at = static_cast<std::size_t>(i);
            power += static_cast<double>(s.samples[at]) * s.samples[at];
            if ((s.samples[at - 1] < 0) != (s.samples[at] < 0)) ++crossings;
        }
        const double seconds = static_cast<double>(last - first) / kSampleRate;
        const double amplitude = std::sqrt(2.0 * power / static_cast<double>(last - first));
        EXPECT_NEAR(amplitude, kFullPeak, kFullPeak * 0.01) << hz;
        EXPECT_NEAR(crossings / (2.0 * seconds), hz, 3.0);
    }
}

TEST(FeldHellTransmit, IdlesWithDotsUntilTheTextArrivesThenEndsThreeDotsAfterTheStop) {
    FixedGlyphSource glyphs;
    StationFixture st;
    st.station.ports.glyphs = &glyphs;
    Channel& channel = st.current();
    channel_set_mode(channel, kModeFeldhell);
    channel_send(channel);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(st.audio.finish_output_buffer());
        st.audio.deliver_all();
    }
    const std::size_t idle = glyphs.drawn.size();
    EXPECT_GT(idle, 3u);
    EXPECT_EQ(glyphs.drawn, std::u16string(idle, u'.'));
    channel_append_tx_text(channel, std::u16string(u"B") + kEndMarkerKeep);
    st.audio.play_out();
    EXPECT_EQ(channel.state, kReceive);
    EXPECT_EQ(glyphs.drawn.substr(idle), u"B...");  // a dot under way may come first
    EXPECT_EQ(st.rx_text(channel), u"\r\nB");
}

TEST(FeldHellTransmit, TxKillDropsTheCutCharacterAndTheNextTransmissionStartsAfresh) {
    FixedGlyphSource glyphs(64);
    glyphs.set(u'W', std::vector<uint16_t>(60, 0x3FFF));  // longer than the buffers the engine queues
    StationFixture st;
    st.station.ports.glyphs = &glyphs;
    Channel& channel = st.current();
    channel_set_mode(channel, kModeFeldhell);
    channel_retune(channel, 16000);
    channel_append_tx_text(channel, u"W");
    channel_send(channel);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(st.audio.finish_output_buffer());
        st.audio.deliver_all();
    }
    ASSERT_EQ(glyphs.drawn, u"...W");
    channel_tx_kill(channel);
    st.audio.deliver_all();
    ASSERT_EQ(channel.state, kReceive);

    channel_clear_tx(channel);
    glyphs.drawn.clear();
    const std::size_t before = st.audio.written.size();
    channel_append_tx_text(channel, std::u16string(u"A") + kEndMarkerKeep);
    channel_send(channel);
    st.audio.play_out();
    EXPECT_EQ(glyphs.drawn, u"...A...");
    std::vector<int16_t> samples;
    for (std::size_t b = before; b < st.audio.written.size(); ++b)
        samples.insert(samples.end(), st.audio.written[b].begin(), st.audio.written[b].end());
    const std::vector<bool> want = expected_raster(glyphs, u"...A...");
    EXPECT_EQ(static_cast<int64_t>(samples.size()), pixel_start(static_cast<int64_t>(want.size())));
    EXPECT_EQ(received_raster(samples, static_cast<int64_t>(want.size())), want);
}

// The built-in face, as an independent truth: ink bits of each character from its matrix rows.
std::vector<bool> face_raster(std::u16string_view drawn) {
    HellFont face;
    std::vector<bool> bits;
    std::vector<uint8_t> ink(static_cast<std::size_t>(kGlyphRows * kHellFontAdvance));
    for (char16_t ch : drawn) {
        EXPECT_EQ(face.draw(ch, ink.data()), kHellFontAdvance);
        for (uint8_t v : ink) bits.push_back(v != 0);
    }
    return bits;
}

// Without a glyph source of the host the built-in face draws: the same on every host.
TEST(FeldHellTransmit, WithoutAGlyphSourceTheBuiltInFaceDraws) {
    const Sent s = send(u"Ag4(", nullptr);
    EXPECT_EQ(s.echo, u"\r\nAg4(");
    const std::vector<bool> want = face_raster(u"...Ag4(...");
    EXPECT_EQ(static_cast<int64_t>(s.samples.size()), pixel_start(static_cast<int64_t>(want.size())));
    EXPECT_EQ(received_raster(s.samples, static_cast<int64_t>(want.size())), want);
}

TEST(HellFont, DrawsTheMatrixTwelvePixelsHighBetweenBlankColumns) {
    HellFont face;
    std::vector<uint8_t> ink(static_cast<std::size_t>(kGlyphRows * kHellFontAdvance));
    // 'T': the top row full, the middle column full; the space and '.' as paper and a dot.
    ASSERT_EQ(face.draw(u'T', ink.data()), kHellFontAdvance);
    const auto pixel = [&](int x, int p) { return ink[static_cast<std::size_t>(x * kGlyphRows + p)]; };
    for (int p = 0; p < kGlyphRows; ++p) {
        EXPECT_EQ(pixel(0, p), 0);
        EXPECT_EQ(pixel(6, p), 0);
        EXPECT_EQ(pixel(3, p), p == 0 || p == 13 ? 0 : 255) << p;  // the stem, paper at both ends
        EXPECT_EQ(pixel(1, p), p == 12 ? 255 : 0) << p;            // the bar: one pixel under the top
    }
    face.draw(u' ', ink.data());
    EXPECT_TRUE(std::all_of(ink.begin(), ink.end(), [](uint8_t v) { return v == 0; }));
    // Every printable character has ink, and no two look alike; others are an open box.
    std::vector<std::vector<uint8_t>> seen;
    for (char16_t ch = u'!'; ch <= u'~'; ++ch) {
        face.draw(ch, ink.data());
        EXPECT_TRUE(std::any_of(ink.begin(), ink.end(), [](uint8_t v) { return v != 0; }))
            << static_cast<char>(ch);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), ink), 0) << static_cast<char>(ch);
        seen.push_back(ink);
    }
    std::vector<uint8_t> box(ink.size());
    face.draw(u'\u00e9', box.data());
    face.draw(u'\u0416', ink.data());
    EXPECT_EQ(box, ink);
    EXPECT_EQ(pixel(1, 12), 255);
}

// ---- Receive -------------------------------------------------------------------------------------

// What a host's raster gets: the columns of every channel, one after the other.
struct CollectedRaster : HellRaster {
    void hell_column(int ch, const uint8_t* column) override {
        channel = ch;
        pixels.insert(pixels.end(), column, column + kGlyphRows);
    }
    int channel = -1;
    std::vector<uint8_t> pixels;  // kGlyphRows per column, bottom first
};

// The share of the sent raster's pixels the received stream shows alike (ink above half), at the best
// offset into the stream.
double agreement(const std::vector<uint8_t>& received, const std::vector<bool>& sent) {
    double best = 0;
    for (std::size_t o = 0; o + sent.size() <= received.size(); ++o) {
        std::size_t same = 0;
        for (std::size_t k = 0; k < sent.size(); ++k) same += (received[o + k] > 127) == sent[k];
        const double share = static_cast<double>(same) / static_cast<double>(sent.size());
        best = std::max(best, share);
    }
    return best;
}

struct ReceiveCase {
    const char* name;
    double snr_db;  // in 2500 Hz; 99: no noise
    double min_agreement;
};

class FeldHellReceive : public testing::TestWithParam<ReceiveCase> {};

// The receiver paints the sent columns at the pixel rate, black where the sender keyed ink.
TEST_P(FeldHellReceive, PaintsTheSentColumns) {
    const ReceiveCase& p = GetParam();
    const std::u16string text = u"CQ DE TEST 4 8 15 (Ag)";
    std::vector<int16_t> samples = send(text, nullptr, 1200.0).samples;
    if (p.snr_db < 90) samples = add_noise(samples, p.snr_db, 7);
    CollectedRaster raster;
    StationFixture rx;
    rx.station.ports.hell_raster = &raster;
    psk_receive(rx, kModeFeldhell, 1200.0, samples);
    EXPECT_EQ(rx.rx_text(rx.current()), u"");
    EXPECT_EQ(raster.channel, 0);
    // 17.5 columns a second of input, the silence fed after the signal included.
    const double seconds = static_cast<double>(raster.pixels.size()) / kGlyphRows / 17.5;
    EXPECT_GT(seconds * kSampleRate, static_cast<double>(samples.size()));
    const double share = agreement(raster.pixels, face_raster(u"..." + text + u"..."));
    RecordProperty("agreement", std::to_string(share));
    std::printf("%s: %.4f of the pixels alike\n", p.name, share);
    EXPECT_GE(share, p.min_agreement);
}

INSTANTIATE_TEST_SUITE_P(Levels, FeldHellReceive,
                         testing::Values(ReceiveCase{"Clean", 99, 0.995}, ReceiveCase{"Noise0dB", 0, 0.97},
                                         ReceiveCase{"NoiseMinus6dB", -6, 0.93}),
                         [](const auto& info) { return std::string(info.param.name); });

// Retuned away from the signal, or without one, the raster stays paper.
TEST(FeldHellReceive, NothingOnTheFrequencyPaintsPaper) {
    const std::vector<int16_t> samples = send(u"EEEE", nullptr, 1200.0).samples;
    CollectedRaster raster;
    StationFixture rx;
    rx.station.ports.hell_raster = &raster;
    psk_receive(rx, kModeFeldhell, 1800.0, samples);
    ASSERT_FALSE(raster.pixels.empty());
    EXPECT_TRUE(std::all_of(raster.pixels.begin(), raster.pixels.end(), [](uint8_t v) { return v < 64; }));
}

// ---- The modem record --------------------------------------------------------------------------

TEST(FeldHellModem, KeepsThePreviousBandwidthPrintsNoTextAndDestroyClearsTheSlots) {
    FixedGlyphSource glyphs;
    StationFixture st;
    st.station.ports.glyphs = &glyphs;
    Channel& channel = st.current();
    const int32_t bandwidth = channel.bandwidth;
    ASSERT_NE(bandwidth, 0);  // BPSK31's
    channel_set_mode(channel, kModeFeldhell);
    EXPECT_EQ(channel.bandwidth, bandwidth);
    ASSERT_NE(dynamic_cast<FeldHellModem*>(channel.modem.get()), nullptr);
    EXPECT_EQ(static_cast<FeldHellModem&>(*channel.modem).cell_width, glyphs.cell_width());

    // A signal on its own frequency shows nothing.
    FixedGlyphSource other;
    feed_samples(st, send(u"AB", &other, 1500.0).samples);
    EXPECT_EQ(st.rx_text(channel), u"");

    ASSERT_NE(channel.modem_ops.destroy, nullptr);
    destroy_and_expect_cleared(channel);
}

TEST(FeldHellModem, RefusesAnotherModeAndInstallsNothing) {
    StationFixture st;
    Channel& channel = st.current();
    channel_set_mode(channel, kModeRtty);
    channel.modem_ops.destroy(channel);
    EXPECT_FALSE(feldhell_create(channel));
    EXPECT_EQ(channel.modem, nullptr);
    EXPECT_EQ(channel.modem_ops.tx_process, nullptr);
}

}  // namespace
}  // namespace vantorelle
