// What an operator expects of every receiver, mode by mode, through the whole station: a clean signal
// prints exactly its text with nothing before or after it, AFC pulls a mistuned signal in from either
// side, and neither silence nor noise moves AFC or (with the squelch on) prints anything.
#include "cli/session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "bench_modes.h"
#include "cer.h"

namespace vantorelle {
namespace {

using bench::BenchMode;

// Half the AFC pull-in range each mode must reach: half its tone spacing or baud rate.
double pull_in_hz(const BenchMode& m) {
    // The value is chosen by label text alone, so a renamed or new bench mode has to be matched
    // here too, or it falls through to the Olivia arithmetic at the end.
    const std::string_view l = m.label;
    if (l == "BPSK31" || l == "QPSK31") return 31.25 / 2;
    if (l == "BPSK63") return 62.5 / 2;
    if (l.starts_with("RTTY45")) return 45.45 / 2;
    if (l.starts_with("RTTY50")) return 50.0 / 2;
    if (l == "CW") return 8;
    if (l == "MFSK16") return 15.625 / 2;
    if (l == "MFSK8") return 7.8125 / 2;
    // Order matters from here: the exact THROB4 and the THROBX prefix must be tested before the
    // THROB prefix, which would match them too and return 4 Hz.
    if (l == "THROB4") return 16.0 / 2;
    if (l.starts_with("THROBX")) return 7.8125 / 2;
    if (l.starts_with("THROB")) return 8.0 / 2;
    // The Olivia family: tones bandwidth / count apart.
    const auto dash = l.find('-');
    // Walks back from the dash over the digits of the tone count. A label that gets this far needs
    // a dash with that count directly before it.
    std::size_t digits = dash;
    while (digits > 0 && l[digits - 1] >= '0' && l[digits - 1] <= '9') --digits;
    const double tones = std::stod(std::string(l.substr(digits, dash - digits)));
    // "1K" needs its own case because stod would stop at the K and return 1. A label ending in
    // 32-1K gives 1000 / 32 / 2 = 15.625 Hz.
    const double bandwidth = l.ends_with("1K") ? 1000 : std::stod(std::string(l.substr(dash + 1)));
    return bandwidth / tones / 2;
}

// Modes flagged as capitals cannot return lower case, so the sent text is folded before comparing.
// Only a to z change; digits and spaces stay.
std::u16string expected(const BenchMode& m, std::u16string text) {
    if (m.capitals)
        for (char16_t& c : text)
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return text;
}

// Strips blanks at both ends only, so a wrong space inside the text still fails a comparison. Text
// made up of blanks comes back empty.
std::u16string trimmed(std::u16string text) {
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\n' || c == u'\r' || c == u'\t'; };
    while (!text.empty() && blank(text.back())) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(text[start])) ++start;
    return text.substr(start);
}

// The fixed seed makes a failure repeatable with the same standard library. Values are clamped
// before the cast, because a sum outside the 16-bit range would otherwise wrap into a loud click
// of the opposite sign.
std::vector<int16_t> white_noise(double seconds, double rms, uint32_t seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> normal(0, rms);
    std::vector<int16_t> out(static_cast<std::size_t>(seconds * kSampleRate));
    for (int16_t& s : out) s = static_cast<int16_t>(std::clamp(std::lround(normal(gen)), -32767L, 32767L));
    return out;
}

constexpr double kSignalHz = 1500;
const std::u16string kText = u"CQ CQ de TEST1 the quick brown fox 73";

class Receiver : public ::testing::TestWithParam<BenchMode> {
  protected:
    ChannelSetup setup(double freq_hz) const { return bench::bench_setup(GetParam(), freq_hz); }
    DecodedText decode(const std::vector<int16_t>& audio, const ChannelSetup& rx) const {
        SessionResult result;
        auto decoded = session_decode({rx}, audio, result);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one. The next line therefore handles an empty result itself.
        EXPECT_EQ(decoded.size(), 1u);
        return decoded.empty() ? DecodedText{} : decoded[0];
    }
    std::vector<int16_t> clean_signal() const {
        SessionResult result;
        return session_encode(setup(kSignalHz), kText, std::nullopt, result);
    }
};

TEST_P(Receiver, CleanSignalPrintsExactlyItsText) {
    const auto audio = clean_signal();
    EXPECT_EQ(trimmed(decode(audio, setup(kSignalHz)).text), expected(GetParam(), kText)) << "squelch off";
    ChannelSetup squelched = setup(kSignalHz);
    squelched.squelch = 50;
    EXPECT_EQ(trimmed(decode(audio, squelched).text), expected(GetParam(), kText)) << "squelch at 50 %";
}

TEST_P(Receiver, AfcPullsInFromEitherSideAndHolds) {
    const auto audio = clean_signal();
    // Half of the returned figure, so a quarter of the spacing: for BPSK31 that is 15.625 / 2 =
    // 7.8125 Hz, giving starts at 1500, 1492.1875 and 1507.8125 Hz.
    const double off = pull_in_hz(GetParam()) / 2;
    for (double start : {kSignalHz, kSignalHz - off, kSignalHz + off}) {
        ChannelSetup rx = setup(start);
        rx.afc = true;
        const DecodedText got = decode(audio, rx);
        EXPECT_EQ(bench::character_error_rate(expected(GetParam(), kText), got.text), 0)
            << "started at " << start << " Hz: " << std::string(got.text.begin(), got.text.end());
        EXPECT_NEAR(got.freq_hz, kSignalHz, 0.5) << "started at " << start << " Hz";
    }
}

TEST_P(Receiver, AfcStaysOnSilenceAndNoise) {
    // A vector built from a size alone is all zeros, which serves as the silence. Three minutes
    // give a slow drift time to add up past the 1 Hz allowed.
    for (const auto& [what, audio] : {std::pair{"silence", std::vector<int16_t>(180 * kSampleRate)},
                                      std::pair{"noise", white_noise(180, 2000, 7)}}) {
        ChannelSetup rx = setup(kSignalHz);
        rx.afc = true;
        EXPECT_NEAR(decode(audio, rx).freq_hz, kSignalHz, 1.0) << "three minutes of " << what;
    }
}

TEST_P(Receiver, SquelchKeepsAQuietChannelQuiet) {
    ChannelSetup rx = setup(kSignalHz);
    rx.squelch = 50;
    EXPECT_EQ(trimmed(decode(std::vector<int16_t>(60 * kSampleRate), rx).text), u"") << "a minute of silence";
    // Silence must print nothing, but random noise may now and then look like a signal, so up to
    // two characters in three minutes are accepted.
    EXPECT_LE(trimmed(decode(white_noise(180, 2000, 11), rx).text).size(), 2u) << "three minutes of noise";
}

// GoogleTest accepts only letters, digits and underscores in these names, so other characters,
// such as the dash in a label, become underscores. Labels that differ only in such characters
// would collide.
std::string test_name(const ::testing::TestParamInfo<BenchMode>& info) {
    std::string name(info.param.label);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryMode, Receiver, ::testing::ValuesIn(bench::kBenchModes), test_name);

}  // namespace
}  // namespace vantorelle
