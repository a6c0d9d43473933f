// The public modem library through its header alone.
#include <vantorelle/modem.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vantorelle::Demodulator;
using vantorelle::ModemOptions;
using vantorelle::Modulator;

// Pulls in chunks until done() turns true. The guard caps the number of pulls, so a modulator that
// never ends gives a truncated vector and a failed test instead of a hang.
std::vector<int16_t> modulate(Modulator& m, std::size_t chunk) {
    std::vector<int16_t> all, piece(chunk);
    for (int guard = 0; !m.done() && guard < 1000000; ++guard) {
        const std::size_t n = m.pull_samples(piece.data(), piece.size());
        // A pull may fill less than a chunk, as the last one does. The tail of piece then still
        // holds samples of the pull before, so only the first n are taken.
        all.insert(all.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return all;
}

// One mode with a text to carry through it. The name becomes part of the test's name, so it has to
// be unique and made of letters and digits.
struct RoundTrip {
    const char* name;
    const char* mode;
    const char* submode;
    std::string text;
};

class ModemLibrary : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(ModemLibrary, WhatAModulatorSendsADemodulatorOfTheSameModeReads) {
    const RoundTrip& c = GetParam();
    auto tx = Modulator::create(c.mode, c.submode, 1200.0);
    ASSERT_NE(tx, nullptr);
    tx->push_text(c.text.substr(0, 3));
    // Two pushes have to be sent as one unbroken text. The split needs a text of at least three
    // bytes, as substr(3) throws on a shorter one.
    tx->push_text(c.text.substr(3));
    tx->finish();
    const std::vector<int16_t> samples = modulate(*tx, 8000);
    EXPECT_TRUE(tx->done());
    int16_t more[16];
    EXPECT_EQ(tx->pull_samples(more, 16), 0u);

    auto rx = Demodulator::create(c.mode, c.submode, 1200.0);
    ASSERT_NE(rx, nullptr);
    std::string text;
    for (std::size_t at = 0; at < samples.size(); at += 777) {  // not a multiple of the block
        rx->push_samples(samples.data() + at, std::min<std::size_t>(777, samples.size() - at));
        text += rx->pull_text();
    }
    // Characters still inside the demodulator when the samples run out appear only after the
    // flush, so the text is pulled once more behind it.
    rx->flush();
    text += rx->pull_text();
    // A search and not a comparison, since stray characters before or after the text are
    // tolerated.
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    // Pulling hands the text over and empties the store, so a second pull right away yields
    // nothing.
    EXPECT_EQ(rx->pull_text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ModemLibrary,
    ::testing::Values(RoundTrip{"Bpsk31Utf8", "BPSK31", "", "cq de test: caf\xc3\xa9 \xc3\xbc 73"},
                      RoundTrip{"Qpsk31", "QPSK31", "", "CQ DE TEST 73"},
                      RoundTrip{"Psk63", "PSK63", "", "CQ DE TEST 73"},
                      RoundTrip{"RttyDwd50", "RTTY", "DWD 50/450", "CQ DE TEST 73"},
                      RoundTrip{"Cw", "cw", "", "CQ DE TEST 73"},
                      RoundTrip{"Mfsk16", "MFSK16", "", "CQ de test 73"},
                      RoundTrip{"Throb1", "THROB", "1 tps", "CQ DE TEST 73"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModemLibrary, PullingInSmallPiecesGivesTheSameSamplesAsOneLargePull) {
    auto whole = Modulator::create("RTTY", "", 1500.0);
    auto pieces = Modulator::create("RTTY", "", 1500.0);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(pieces, nullptr);
    for (auto* m : {whole.get(), pieces.get()}) {
        m->push_text("RYRY 123");
        m->finish();
    }
    const std::vector<int16_t> a = modulate(*whole, 1 << 20);
    const std::vector<int16_t> b = modulate(*pieces, 313);
    // Rules out a match between two empty or very short results.
    EXPECT_GT(a.size(), 8000u);
    EXPECT_EQ(a, b);
}

TEST(ModemLibrary, VolumeScalesTheSamplesAsTheTransmitVolumeDoes) {
    auto unity = Modulator::create("BPSK31", "", 1000.0, {}, 65536);
    auto quarter = Modulator::create("BPSK31", "", 1000.0, {}, 16384);
    for (auto* m : {unity.get(), quarter.get()}) {
        m->push_text("E");
        m->finish();
    }
    const std::vector<int16_t> a = modulate(*unity, 4096);
    const std::vector<int16_t> b = modulate(*quarter, 4096);
    ASSERT_EQ(a.size(), b.size());
    // The shift rounds down for negative samples too: -3 × 16384 is -49152, which >> 16 gives -1,
    // the same as -3 >> 2. A division by 4 would give 0.
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(b[i], a[i] >> 2) << i;  // (s × 16384) >> 16
}

TEST(ModemLibrary, WithoutFinishAModulatorIdlesAndNeverEnds) {
    auto tx = Modulator::create("BPSK31", "", 1000.0);
    std::vector<int16_t> out(16000);
    // A full count each time shows that a modulator with no text keeps filling the buffer.
    EXPECT_EQ(tx->pull_samples(out.data(), out.size()), out.size());
    EXPECT_EQ(tx->pull_samples(out.data(), out.size()), out.size());
    EXPECT_FALSE(tx->done());
}

TEST(ModemLibrary, RefusesWhatItCannotBuild) {
    EXPECT_EQ(Demodulator::create("NOSUCH", "", 1000.0), nullptr);
    EXPECT_EQ(Demodulator::create("RTTY", "HAM 99/1", 1000.0), nullptr);
    EXPECT_EQ(Demodulator::create("BPSK31", "2 tps", 1000.0), nullptr);  // a submode of another mode
    EXPECT_EQ(Demodulator::create("MT63", "", 1000.0), nullptr);         // no modem
    EXPECT_EQ(Demodulator::create("BPSK31", "", -1.0), nullptr);
    EXPECT_EQ(Demodulator::create("BPSK31", "", 4001.0), nullptr);
    // 0.0 / 0.0 is NaN, for which every ordered comparison is false. A check that only asks
    // whether the frequency is too low or too high would let it through.
    EXPECT_EQ(Demodulator::create("BPSK31", "", 0.0 / 0.0), nullptr);
    EXPECT_EQ(Demodulator::create("BPSK31", "", 1000.0, ModemOptions{.squelch_percent = 101}), nullptr);
    // The test above uses 65536 as unity, so this is the first value past it.
    EXPECT_EQ(Modulator::create("BPSK31", "", 1000.0, {}, 65537), nullptr);
    EXPECT_EQ(Modulator::create("BPSK31", "", 1000.0, {}, -1), nullptr);
    EXPECT_NE(Demodulator::create("THROBX", "1 tps", 1000.0), nullptr);
}

}  // namespace
