#include "modems/cw.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/sine.h"
#include "fakes/station_fixture.h"
#include "model/commands.h"
#include "modems/cw_rx.h"
#include "modems/morse.h"
#include "modems/psk_harness.h"
#include "sound/sound.h"
#include "ui/command_handler.h"

namespace vantorelle {
namespace {

// Letters in both cases, digits and every punctuation mark with a code.
const std::u16string kText =
    u"CQ CQ de test = The quick brown fox jumps over the lazy dog 0123456789 /?.,:'-@)\"!$;_";

// What the receiver prints for kText: Morse has no lower case.
std::u16string upper(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return out;
}

std::string narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
    return out;
}

CwModem& cw_state(Channel& channel) {
    return dynamic_cast<CwModem&>(*channel.modem);
}

// The channel of a fresh station in CW with the given settings (changed before the modem is built).
Channel& cw_channel(StationFixture& st, const ChannelSetup& before = {}) {
    Channel& channel = st.current();
    if (before) before(channel);
    channel_set_mode(channel, kModeCw);
    return channel;
}

// Key-down/key-up units as '1'/'0', the way the code string says: per element a key-up unit and one
// or three key-down units, then two key-up units.
std::string units_of(std::string_view code) {
    std::string out;
    for (char element : code) out += element == '-' ? "0111" : "01";
    return out + "00";
}

// A command handler's host that keeps what the popup slider posts.
struct PostingHost : ShellHost {
    void post_command(int command) override { posted.push_back(command); }
    void request_close() override {}
    std::deque<int> posted;
};

// Runs what the popup slider posted, as the main loop would.
void run_posted(Station& station, UiShell& shell) {
    auto* host = static_cast<PostingHost*>(shell.host);
    while (host && !host->posted.empty()) {
        const int next = host->posted.front();
        host->posted.pop_front();
        ui_on_command(station, next);
    }
}

void run_command(Station& station, UiShell& shell, int command) {
    ui_on_command(station, command);
    run_posted(station, shell);
}

// A receiver set up the way an operator meets a station of that speed: the own transmit speed set to
// it and the maximum receive speed above it, both in place when the CW modem is built (its dot/dash
// learning starts from them; changing them later only retunes the envelope filter and the keying).
ChannelSetup operator_settings(int wpm) {
    return [wpm](Channel& c) {
        c.cw_tx_wpm = wpm;
        c.cw_rx_speed = wpm <= 10 ? 3 : wpm <= 20 ? 4 : wpm <= 40 ? 5 : 6;
        channel_switch_modem(c);
    };
}

// ---- The code table ---------------------------------------------------------------------------

TEST(MorseTable, EveryEntrySendsItsUnitsAndReadsBack) {
    MorseLookups lookups;
    ASSERT_TRUE(morse_build(kMorseTable, lookups));
    std::set<uint32_t> patterns;
    for (const MorseEntry& entry : kMorseTable) {
        const uint32_t pattern = morse_pattern(entry.code);
        patterns.insert(pattern);
        if (entry.prosign) {
            EXPECT_EQ(lookups.rx[pattern], entry.chars) << entry.code;
            continue;
        }
        if (!lookups.rx[pattern].starts_with(u'<')) {
            EXPECT_EQ(lookups.rx[pattern], entry.chars.substr(0, 1)) << entry.code;
        }
        for (char16_t ch : entry.chars) {
            std::string sent;
            for (uint32_t v = lookups.tx[ch]; v > 1; v >>= 1) sent += (v & 1u) ? '1' : '0';
            EXPECT_EQ(sent, units_of(entry.code)) << "character " << static_cast<int>(ch);
        }
    }
    // No two entries share a code, except the characters keyed as a prosign, which prints as the prosign.
    EXPECT_EQ(patterns.size(), kMorseTable.size() - 3);
    // Worked values: e is 18, t 78, A 314; characters without a code send two key-up units.
    EXPECT_EQ(lookups.tx['e'], 18u);
    EXPECT_EQ(lookups.tx['T'], 78u);
    EXPECT_EQ(lookups.tx['A'], 314u);
    for (int ch : {int{'#'}, int{'<'}, int{'>'}, int{'%'}, 0, 13, 0xFF})
        EXPECT_EQ(lookups.tx[ch], kMorseNoCode) << ch;
    // Every character Morse has is sent; those keyed as a prosign read back as the prosign.
    const std::pair<char16_t, std::u16string_view> shared[] = {
        {u'(', u"<KN>"}, {u'+', u"<AR>"}, {u'&', u"<AS>"}};
    for (const auto& [ch, prosign] : shared) {
        std::string code;
        for (uint32_t v = lookups.tx[ch]; v > 1; v >>= 1) code += (v & 1u) ? '1' : '0';
        for (const MorseEntry& entry : kMorseTable)
            if (entry.chars == prosign) {
                EXPECT_EQ(code, units_of(entry.code)) << static_cast<char>(ch);
            }
        EXPECT_NE(lookups.tx[ch], kMorseNoCode);
    }
    EXPECT_EQ(lookups.rx[morse_pattern("-.--.")], u"<KN>");
    EXPECT_EQ(lookups.rx[morse_pattern("..--")], u"\u00DC");
    EXPECT_TRUE(lookups.rx[morse_pattern("........")].empty());
}

// International Morse code (ITU-R M.1677) as published, with this program's further characters and
// prosigns; typed in, not taken from the modem's table. The published ( and + and the customary & share
// their codes with the prosigns <KN>, <AR> and <AS>: they are sent with those codes and received as
// the prosigns.
struct PublishedCode {
    char16_t ch;       // the character received; sent in both cases for letters
    const char* code;  // '.' and '-', first element first
};

constexpr PublishedCode kInternationalMorse[] = {
    {u'A', ".-"},      {u'B', "-..."},   {u'C', "-.-."},   {u'D', "-.."},    {u'E', "."},
    {u'F', "..-."},    {u'G', "--."},    {u'H', "...."},   {u'I', ".."},     {u'J', ".---"},
    {u'K', "-.-"},     {u'L', ".-.."},   {u'M', "--"},     {u'N', "-."},     {u'O', "---"},
    {u'P', ".--."},    {u'Q', "--.-"},   {u'R', ".-."},    {u'S', "..."},    {u'T', "-"},
    {u'U', "..-"},     {u'V', "...-"},   {u'W', ".--"},    {u'X', "-..-"},   {u'Y', "-.--"},
    {u'Z', "--.."},    {u'0', "-----"},  {u'1', ".----"},  {u'2', "..---"},  {u'3', "...--"},
    {u'4', "....-"},   {u'5', "....."},  {u'6', "-...."},  {u'7', "--..."},  {u'8', "---.."},
    {u'9', "----."},   {u'.', ".-.-.-"}, {u',', "--..--"}, {u':', "---..."}, {u'?', "..--.."},
    {u'\'', ".----."}, {u'-', "-....-"}, {u'/', "-..-."},  {u')', "-.--.-"}, {u'"', ".-..-."},
    {u'=', "-...-"},   {u'@', ".--.-."},
};

constexpr PublishedCode kFurtherCodes[] = {
    {u'$', "...-..-"},    {u';', "-.-.-."},     {u'_', "..--.-"},     {u'!', "-.-.--"},
    {u'\u00DC', "..--"},  {u'\u00C4', ".-.-"},  {u'\u00C7', "-.-.."}, {u'\u00D6', "---."},
    {u'\u00C9', "..-.."}, {u'\u00C8', ".-..-"}, {u'\u00C5', ".--.-"}, {u'\u00D1', "--.--"},
    {u'\u00AA', "----"},  {u'\u00AE', "--..-"},
};

constexpr struct {
    const char16_t* text;
    const char* code;
} kProsigns[] = {
    {u"<SK>", "...-.-"}, {u"<KN>", "-.--."}, {u"<AR>", ".-.-."}, {u"<VE>", "...-."}, {u"<AS>", ".-..."}};

constexpr PublishedCode kSentAsProsigns[] = {{u'(', "-.--."}, {u'+', ".-.-."}, {u'&', ".-..."}};

// The receive index of a code: 1 followed by one bit per element, dash 1.
uint32_t pattern_of(std::string_view code) {
    uint32_t index = 1;
    for (char e : code) index = index << 1 | (e == '-' ? 1u : 0u);
    return index;
}

char16_t lower_case(char16_t ch) {
    if ((ch >= u'A' && ch <= u'Z') || (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7)) return ch + 32;
    return ch;
}

// Every Latin-1 character sends the published code or nothing, and every element pattern prints
// the published character or nothing: a wrong, missing or extra code fails.
TEST(MorseTable, MatchesThePublishedCodes) {
    MorseLookups lookups;
    ASSERT_TRUE(morse_build(kMorseTable, lookups));
    std::array<std::string, 256> sends;
    std::array<std::u16string, 256> prints;
    auto add = [&](char16_t ch, const char* code) {
        sends[ch] = units_of(code);
        sends[lower_case(ch)] = units_of(code);
        prints[pattern_of(code)] = std::u16string(1, ch);
    };
    for (const PublishedCode& c : kInternationalMorse) add(c.ch, c.code);
    for (const PublishedCode& c : kFurtherCodes) add(c.ch, c.code);
    for (const auto& p : kProsigns) prints[pattern_of(p.code)] = p.text;
    for (const PublishedCode& c : kSentAsProsigns) sends[c.ch] = units_of(c.code);

    for (int ch = 0; ch < 256; ++ch) {
        std::string sent;
        for (uint32_t v = lookups.tx[static_cast<std::size_t>(ch)]; v > 1; v >>= 1)
            sent += (v & 1u) ? '1' : '0';
        EXPECT_EQ(sent,
                  sends[static_cast<std::size_t>(ch)].empty() ? "00" : sends[static_cast<std::size_t>(ch)])
            << "character " << ch;
    }
    for (std::size_t index = 2; index < 256; ++index)
        EXPECT_EQ(lookups.rx[index], prints[index]) << "pattern " << index;
}

struct BadCode {
    const char* name;
    const char* code;
};

class MorseBadCode : public testing::TestWithParam<BadCode> {};

TEST_P(MorseBadCode, TableIsRejected) {
    const std::array<MorseEntry, 2> table = {{{u"Ee", ".", false}, {u"#", GetParam().code, false}}};
    MorseLookups lookups;
    lookups.tx['e'] = 99;
    EXPECT_FALSE(morse_build(table, lookups));
    EXPECT_EQ(lookups.tx['e'], 99u);  // untouched
}

INSTANTIATE_TEST_SUITE_P(Codes, MorseBadCode,
                         testing::Values(BadCode{"empty", ""}, BadCode{"eight_elements", "........"},
                                         BadCode{"letter", ".x-"}, BadCode{"underscore", "-_"}),
                         [](const testing::TestParamInfo<BadCode>& info) {
                             return std::string(info.param.name);
                         });

// ---- Construction and re-configuration --------------------------------------------------------

struct BuildCase {
    const char* name;
    int32_t filter, filter_length, rx_speed, tx_wpm;  // channel settings
    int32_t bandwidth, taps;
    int32_t start_wpm;  // where the speed search leans before the first marks
    int32_t tx_dot_us, dot_samples;
};

class CwConstruction : public testing::TestWithParam<BuildCase> {};

TEST_P(CwConstruction, DerivesFiltersAndTimingFromTheSettings) {
    const BuildCase& p = GetParam();
    StationFixture st;
    Channel& channel = cw_channel(st, [&](Channel& c) {
        c.cw_filter = p.filter;
        c.cw_filter_length = p.filter_length;
        c.cw_rx_speed = p.rx_speed;
        c.cw_tx_wpm = p.tx_wpm;
    });
    CwModem& m = cw_state(channel);
    EXPECT_EQ(channel.bandwidth, p.bandwidth);
    EXPECT_EQ(m.front->length, 65);
    EXPECT_EQ(m.front->decimation, 8);
    ASSERT_EQ(m.narrow->length, p.taps);
    EXPECT_EQ(m.narrow->coef_i, fir_lowpass(p.taps, 1, p.bandwidth / 16 * 0.0005f)->coef_i);
    EXPECT_EQ(cw_rx_wpm(m.rx), p.start_wpm);
    EXPECT_FALSE(m.rx.locked);
    EXPECT_EQ(m.tx_dot_us, p.tx_dot_us);
    EXPECT_EQ(m.tx_dash_us, 3 * p.tx_dot_us);
    EXPECT_EQ(m.dot_samples, p.dot_samples);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CwConstruction,
    testing::Values(
        // The channel defaults: 70 Hz, 64 taps, at most 20 WPM, sending 18 WPM.
        BuildCase{"defaults", 3, 0, 4, 18, 1120, 64, 20, 66666, 533},
        // 1 WPM is below the 5 WPM floor of the search.
        BuildCase{"narrowest_slowest", 0, 3, 0, 8, 160, 256, 5, 150000, 1200},
        BuildCase{"widest_fastest", 5, 2, 6, 60, 4800, 128, 60, 20000, 160},
        BuildCase{"ten_wpm", 1, 1, 3, 12, 320, 96, 10, 100000, 800},
        // Settings outside their ranges: 70 Hz, 128 taps, the default speed, a speed of 8 to 60.
        BuildCase{"out_of_range", 9, 7, 11, 0, 1120, 128, 20, 150000, 1200}),
    [](const testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

TEST(CwLifecycle, DestroyClearsTheSlotsAndTheRecord) {
    StationFixture st;
    Channel& channel = cw_channel(st);
    ASSERT_NE(channel.modem_ops.destroy, nullptr);
    destroy_and_expect_cleared(channel);
}

TEST(CwLifecycle, OtherModesInstallNothingAndIgnoreTheCwCommands) {
    Channel channel;
    channel.mode = kModeRtty;
    EXPECT_FALSE(cw_create(channel));
    EXPECT_EQ(channel.modem, nullptr);
    EXPECT_EQ(channel.modem_ops.rx_process, nullptr);
    EXPECT_EQ(channel.bandwidth, 0);

    StationFixture st;  // channel 0 is in BPSK31
    UiShell& shell = st.station.ui;
    Channel& psk = st.current();
    const int32_t bandwidth = psk.bandwidth;
    run_command(st.station, shell, kCmdCwFilterFirst + 5);
    run_command(st.station, shell, kCmdCwRxSpeedFirst + 6);
    shell.slider.value = 40;
    run_command(st.station, shell, kCmdCwTxSpeedSet);
    EXPECT_EQ(psk.bandwidth, bandwidth);
    EXPECT_EQ(psk.cw_filter, 5);  // the setting is kept for when the channel goes to CW
    EXPECT_EQ(psk.cw_tx_wpm, 40);
    run_command(st.station, shell, kCmdModeFirst + kModeCw);
    EXPECT_EQ(psk.bandwidth, 300 * 16);
    EXPECT_EQ(cw_state(psk).tx_wpm, 40);
}

TEST(CwCommands, FilterAndSpeedCommandsReconfigureTheModem) {
    StationFixture st;
    PostingHost host;
    UiShell& shell = st.station.ui;
    shell.host = &host;
    run_command(st.station, shell, kCmdModeFirst + kModeCw);
    Channel& channel = st.current();
    CwModem& m = cw_state(channel);
    ASSERT_EQ(channel.bandwidth, 70 * 16);

    run_command(st.station, shell, kCmdCwFilterFirst + 4);  // 150 Hz
    EXPECT_EQ(channel.bandwidth, 150 * 16);
    EXPECT_EQ(m.narrow->coef_i, fir_lowpass(64, 1, 150 * 0.0005f)->coef_i);

    run_command(st.station, shell, kCmdCwFilterLengthFirst + 3);  // 256 taps
    EXPECT_EQ(m.narrow->length, 256);
    EXPECT_EQ(m.narrow->coef_i, fir_lowpass(256, 1, 150 * 0.0005f)->coef_i);

    // The receive speed setting moves where the search starts and leaves the filter alone.
    run_command(st.station, shell, kCmdCwRxSpeedFirst + 5);  // 40 WPM
    EXPECT_EQ(m.narrow->coef_i, fir_lowpass(256, 1, 150 * 0.0005f)->coef_i);
    EXPECT_EQ(m.rx.prior_q4, 1200 * 16 / 40);

    run_command(st.station, shell, kCmdCwTxSpeedSlider);
    ASSERT_TRUE(shell.slider.active);
    EXPECT_EQ(shell.slider.value, 18);
    slider_set_value(shell.slider, 30);  // a live slider: applied at every step
    run_posted(st.station, shell);
    EXPECT_EQ(m.tx_wpm, 30);
    EXPECT_EQ(m.dot_samples, 320);
    slider_set_value(shell.slider, 13);
    slider_close(shell.slider);
    run_posted(st.station, shell);
    EXPECT_EQ(channel.cw_tx_wpm, 13);
    EXPECT_EQ(m.tx_wpm, 13);
    EXPECT_EQ(m.dot_samples, 738);
}

// ---- Keying and timing, driven with envelope levels (one per millisecond) ---------------------

struct Keyer {
    Channel& channel;
    void level(int32_t value, int ms) {
        for (int i = 0; i < ms; ++i) cw_rx_envelope(channel, value);
    }
    void mark(int ms) { level(1000, ms); }
    void gap(int ms) { level(0, ms); }
    // Elements at `dot` ms per unit, one unit between elements, then a character gap of three units.
    void code(std::string_view elements, int dot) {
        for (char e : elements) {
            mark(e == '-' ? 3 * dot : dot);
            gap(dot);
        }
        gap(2 * dot);
    }
    // A text at `dot` ms per unit: characters from the code table, a space a word gap of seven units.
    void text(std::u16string_view text, int dot) {
        for (char16_t c : text) {
            if (c == u' ') {
                gap(4 * dot);
                continue;
            }
            for (const MorseEntry& entry : kMorseTable)
                if (!entry.prosign && entry.chars.front() == c) code(entry.code, dot);
        }
    }
};

// The sender's speed comes from the first characters, whatever the receiver started from: nothing of
// the text is lost or garbled, at 5 WPM as at 60.
TEST(CwKeying, FindsTheSpeedFromTheFirstCharacters) {
    const std::u16string text = u"TEST DE 5NN K";
    for (const int rx_speed : {2, 4, 6}) {  // the search leaning to 5, 20 and 60 WPM
        for (const int wpm : {5, 8, 13, 20, 30, 45, 60}) {
            StationFixture st;
            Channel& channel = cw_channel(st, [&](Channel& c) { c.cw_rx_speed = rx_speed; });
            Keyer key{channel};
            key.gap(500);
            key.text(text, 1200 / wpm);
            key.gap(4000);
            EXPECT_EQ(st.rx_text(channel), text + u" ") << wpm << " WPM, setting " << rx_speed;
            EXPECT_NEAR(cw_rx_wpm(cw_state(channel).rx), wpm, wpm * 0.1 + 1) << wpm << " WPM";
        }
    }
}

// A carrier left on for hours is one very long mark: the speed search must weigh it without overflow
// (the sanitizer build stops on one) and keep its speed in range.
TEST(CwKeying, AnHourLongCarrierIsWeighedWithoutOverflow) {
    auto rx = std::make_unique<CwRx>();
    cw_rx_reset(*rx, 20);
    constexpr int kMinutes = 110;
    for (int i = 0; i < kMinutes * 60 * kCwRxRate; ++i) cw_rx_sample(*rx, 16000, 0);
    for (int i = 0; i < 5 * kCwRxRate; ++i) cw_rx_sample(*rx, 0, 0);
    EXPECT_GE(cw_rx_wpm(*rx), 5);
    EXPECT_LE(cw_rx_wpm(*rx), 60);
}

// A text of dots only cannot tell a dot from a dash: the receiver takes the speed it leans to.
TEST(CwKeying, ElementsAllAlikeReadAtTheSpeedLeanedTo) {
    StationFixture st;
    Channel& channel = cw_channel(st);  // leaning to 20 WPM
    Keyer key{channel};
    key.text(u"EE EE", 60);
    key.gap(4000);
    EXPECT_EQ(st.rx_text(channel), u"EE EE ");
}

// Brief spikes in a space and dropouts in a mark, shorter than the keying's debounce, change nothing.
TEST(CwKeying, SpikesAndDropoutsShorterThanTheDebounceAreIgnored) {
    StationFixture st;
    Channel& channel = cw_channel(st);
    Keyer key{channel};
    key.text(u"PARIS ", 60);
    for (int i = 0; i < 3; ++i) {
        key.mark(90);  // a dash with a 1 ms dropout
        key.gap(1);
        key.mark(89);
        key.gap(30);  // a space with a 1 ms spike
        key.mark(1);
        key.gap(29);
        key.mark(60);
        key.gap(180);
    }
    key.gap(4000);
    EXPECT_EQ(st.rx_text(channel), u"PARIS NNN ");
}

TEST(CwKeying, OneWordSpaceAfterACharacterAndNoneBeforeTheFirst) {
    StationFixture st;
    Channel& channel = cw_channel(st);
    Keyer key{channel};
    key.gap(3000);
    EXPECT_EQ(st.rx_text(channel), u"");
    key.text(u"TEST", 60);
    key.gap(100);
    EXPECT_EQ(st.rx_text(channel), u"TEST");  // over two dots of gap, under five
    key.gap(500);
    EXPECT_EQ(st.rx_text(channel), u"TEST ");
    key.gap(5000);
    EXPECT_EQ(st.rx_text(channel), u"TEST ");
    key.code("-", 60);
    key.gap(1000);
    EXPECT_EQ(st.rx_text(channel), u"TEST T ");
}

struct PatternCase {
    const char* code;
    const char16_t* printed;
};

class CwPattern : public testing::TestWithParam<PatternCase> {};

TEST_P(CwPattern, PrintsTheEntryOfTheReceivedPattern) {
    StationFixture st;
    Channel& channel = cw_channel(st);
    Keyer key{channel};
    key.text(u"TEST ", 60);  // the speed is known before the pattern comes
    key.code(GetParam().code, 60);
    key.code(".", 60);
    key.gap(1000);
    EXPECT_EQ(st.rx_text(channel), u"TEST " + std::u16string(GetParam().printed) + u"E ");
}

INSTANTIATE_TEST_SUITE_P(Patterns, CwPattern,
                         testing::Values(PatternCase{"-.--.", u"<KN>"}, PatternCase{".-.-.", u"<AR>"},
                                         PatternCase{"...-.-", u"<SK>"}, PatternCase{"...-.", u"<VE>"},
                                         PatternCase{"..--", u"\u00DC"}, PatternCase{"--..-", u"\u00AE"},
                                         PatternCase{"...-..-", u"$"}, PatternCase{"-.-.--", u"!"},
                                         PatternCase{"..--..-", u"*"},   // seven elements, no entry
                                         PatternCase{"........", u"*"},  // eight elements
                                         PatternCase{"----.-", u"*"}),
                         [](const testing::TestParamInfo<PatternCase>& info) {
                             std::string name;
                             for (const char* e = info.param.code; *e; ++e) name += *e == '-' ? "Dah" : "Dit";
                             return name;
                         });

struct ClampCase {
    int dot_ms;
    int32_t lowest_wpm, highest_wpm;  // where the estimate must end
};

class CwSpeedClamp : public testing::TestWithParam<ClampCase> {};

TEST_P(CwSpeedClamp, LearnedSpeedStaysWithinFiveToSixtyWpm) {
    const ClampCase& p = GetParam();
    StationFixture st;
    Channel& channel = cw_channel(st);
    Keyer key{channel};
    for (int i = 0; i < 12; ++i) key.code(".-", p.dot_ms);
    key.gap(4000);
    EXPECT_GE(cw_rx_wpm(cw_state(channel).rx), p.lowest_wpm);
    EXPECT_LE(cw_rx_wpm(cw_state(channel).rx), p.highest_wpm);
}

INSTANTIATE_TEST_SUITE_P(Speeds, CwSpeedClamp,
                         testing::Values(ClampCase{12, 5, 60},   // 100 WPM: out of reach
                                         ClampCase{30, 38, 42},  // 40 WPM, within range
                                         ClampCase{300, 5, 5}),  // 4 WPM
                         [](const testing::TestParamInfo<ClampCase>& info) {
                             return "dot" + std::to_string(info.param.dot_ms) + "ms";
                         });

TEST(CwKeying, A255ElementPatternIsDiscardedSilently) {
    StationFixture st;
    Channel& channel = cw_channel(st);
    CwModem& m = cw_state(channel);
    Keyer key{channel};
    key.text(u"TEST ", 30);
    key.gap(1000);
    const std::u16string before = st.rx_text(channel);
    for (int i = 0; i < 255; ++i) {
        key.mark(30);
        key.gap(30);
    }
    key.gap(3000);
    EXPECT_EQ(m.rx.elements, 0);
    EXPECT_EQ(st.rx_text(channel), before);
    key.code(".", 30);
    key.gap(1000);
    EXPECT_EQ(st.rx_text(channel), before + u"E ");
}

TEST(CwKeying, NegativeEnvelopeRippleIsNoSignal) {
    StationFixture st;
    Channel& channel = cw_channel(st);
    Keyer key{channel};
    key.text(u"TEST ", 60);
    key.code(".", 60);
    key.level(-3, 30);  // the side lobes of a long filter after a mark
    key.code("-", 60);
    key.gap(1000);
    EXPECT_EQ(st.rx_text(channel), u"TEST ET ");
}

// ---- What goes on the air ---------------------------------------------------------------------

// Key state of every unit of a transmission: tone in the unit after its first 32 samples (where an
// edge may still be fading).
std::string key_units(const std::vector<int16_t>& samples, int n) {
    std::string units;
    for (std::size_t start = 0; start + static_cast<std::size_t>(n) <= samples.size(); start += n) {
        int peak = 0;
        for (int i = 32; i < n; ++i) peak = std::max(peak, std::abs(int{samples[start + i]}));
        units += peak > 1000 ? '1' : '0';
    }
    return units;
}

struct AirCase {
    const char* name;
    std::u16string text;
    std::string units;
    std::u16string echo;
};

class CwOnAir : public testing::TestWithParam<AirCase> {};

TEST_P(CwOnAir, SendsTheUnitsOfEachCharacterAndEchoesIt) {
    const AirCase& p = GetParam();
    std::u16string echo;
    const std::vector<int16_t> samples = psk_transmit(kModeCw, 700, p.text, {}, &echo);
    ASSERT_EQ(samples.size(), p.units.size() * 533);
    EXPECT_EQ(key_units(samples, 533), p.units);
    EXPECT_EQ(echo, u"\r\n" + p.echo);  // sent text starts a line of its own
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CwOnAir,
    testing::Values(
        AirCase{"lower_e", u"e", "0100", u"e"},
        AirCase{"word_space", u"T e", units_of("-") + "00000" + units_of("."), u"T e"},
        AirCase{"line_feed", u"e\ne", units_of(".") + "00000" + units_of("."), u"e\r\ne"},
        AirCase{"umlaut", u"\u00fc", units_of("..--"), u"\u00fc"},
        // No code: two key-up units, echoed.
        AirCase{"no_code", u"#\u0141", "0000", u"#\u0141"},
        // A typed prosign runs its letters together; anything else in brackets is text.
        AirCase{"prosign_text", u"<SK>", units_of("...-.-"), u"<SK>"},
        AirCase{"prosign_three", u"<sos>", units_of("...---..."), u"<sos>"},
        AirCase{"not_a_prosign", u"<E>", "00" + units_of(".") + "00", u"<E>"},
        AirCase{"bracket_twice", u"<<KN>", "00" + units_of("-.--."), u"<<KN>"},
        AirCase{"bracket_digit", u"<A1>", "00" + units_of(".-") + units_of(".----") + "00", u"<A1>"},
        AirCase{"shared_codes", u"(+&", units_of("-.--.") + units_of(".-.-.") + units_of(".-..."), u"(+&"},
        AirCase{"nul", std::u16string(1, u'\0') + u"e", "00" + units_of("."), u"e"}),
    [](const testing::TestParamInfo<AirCase>& info) { return std::string(info.param.name); });

TEST(CwOnAir, ToneHasRaisedCosineEdgesAndRunsOnThroughSilence) {
    const double freq = 1000.0;
    const std::vector<int16_t> samples = psk_transmit(kModeCw, freq, u"ee");  // 0100 0100
    ASSERT_EQ(samples.size(), 8u * 533);
    // The oscillator starts at phase 0 and never stops: each sample is a sine of its index, at half
    // scale and half volume.
    const double step = 2.0 * std::numbers::pi * (16000.0 * 33554.0 / 4294967296.0);  // radians per sample
    for (int unit : {1, 5}) {
        const int start = unit * 533;
        for (int i = 0; i < 533; ++i) {
            const double envelope = i < 32 ? (1.0 - std::cos(std::numbers::pi * (i + 1) / 32.0)) / 2.0 : 1.0;
            const double want = 8191.0 * envelope * std::sin(step * (start + i));
            EXPECT_NEAR(samples[start + i], want, 12.0) << "unit " << unit << " sample " << i;
        }
        // The falling edge opens the next unit and mirrors the rising one.
        for (int i = 0; i < 32; ++i) {
            const double envelope = (1.0 - std::cos(std::numbers::pi * (32 - i) / 32.0)) / 2.0;
            EXPECT_NEAR(samples[start + 533 + i], 8191.0 * envelope * std::sin(step * (start + 533 + i)),
                        12.0);
        }
        for (int i = 32; i < 533; ++i) EXPECT_EQ(samples[start + 533 + i], 0);
    }
}

// The published key-edge weights (1/65536), rising; the falling edge reads them backwards.
constexpr std::array<int32_t, 32> kEdgeWeights = {
    158,   630,   1411,  2494,  3869,  5522,  7438,  9597,  11980, 14563, 17321,
    20228, 23256, 26375, 29556, 32768, 35980, 39161, 42280, 45308, 48215, 50973,
    53556, 55938, 58098, 60014, 61667, 63042, 64125, 64906, 65378, 65535,
};

// Every sample of a keyed text at full volume: the oscillator runs from phase 0 through silence,
// each key-down opens with (sine x rising weight) >> 17 and each key-up with the falling weights.
TEST(CwOnAir, EdgesFollowTheirWeightsSampleBySample) {
    const std::u16string text(16, u'e');  // every weight meets many phases: a slip of one shows
    const std::vector<int16_t> samples = psk_transmit(kModeCw, 1000, text, [](Channel& c) {
        c.sound->volume = 65536;  // unscaled
    });
    const int n = 533;  // samples per unit at 18 WPM
    std::string units;
    for (int k = 0; k < 16; ++k) units += units_of(".");
    ASSERT_EQ(samples.size(), units.size() * n);
    const Phase step = phase_step(frequency_units(1000));
    Phase phase = 0;
    char last = '0';
    int mismatches = 0;
    for (std::size_t u = 0; u < units.size(); ++u) {
        for (int i = 0; i < n; ++i, phase += step) {
            const int32_t s = sine_q15(phase);
            int32_t want = 0;
            if (units[u] == '1')
                want = last == '0' && i < 32 ? (s * kEdgeWeights[static_cast<std::size_t>(i)]) >> 17 : s >> 1;
            else if (last == '1' && i < 32)
                want = (s * kEdgeWeights[static_cast<std::size_t>(31 - i)]) >> 17;
            const int16_t got = samples[u * n + static_cast<std::size_t>(i)];
            if (got != want && ++mismatches <= 5)
                ADD_FAILURE() << "unit " << u << " sample " << i << ": " << got << " != " << want;
        }
        last = units[u];
    }
    EXPECT_EQ(mismatches, 0);
}

class CwTxSpeed : public testing::TestWithParam<int> {};

TEST_P(CwTxSpeed, SpeedSetsTheUnitLength) {
    const int wpm = GetParam();
    const std::vector<int16_t> samples = psk_transmit(kModeCw, 800, u"e", [&](Channel& c) {
        c.cw_tx_wpm = wpm;
        cw_speed_update(c);
    });
    EXPECT_EQ(samples.size(), 4u * static_cast<std::size_t>(9600 / wpm));
    EXPECT_EQ(key_units(samples, 9600 / wpm), "0100");
}

INSTANTIATE_TEST_SUITE_P(Speeds, CwTxSpeed, testing::Values(8, 13, 25, 60),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "wpm";
                         });

TEST(CwTransmit, IdlesKeyUpUntilTextArrivesAndStaysWithinTheQueuedBuffers) {
    StationFixture st;
    Channel& channel = cw_channel(st);
    SndModem& snd = st.station.sound;
    channel_send(channel);
    // Nothing to send: key-up units, no further than the two buffers the engine keeps queued.
    EXPECT_EQ(st.audio.written.size(), 2u);
    EXPECT_LT(snd.out_fill / 2, 533);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(st.audio.finish_output_buffer());
        st.audio.deliver_all();
    }
    channel_append_tx_text(channel, u"TEST TEST TEST TEST TEST TEST TEST TEST");
    ASSERT_TRUE(st.audio.finish_output_buffer());
    st.audio.deliver_all();
    EXPECT_EQ(st.audio.playing.size(), 2u);
    EXPECT_LT(snd.out_fill / 2, 533);  // stopped inside the character, with units still queued
    channel_tx_stop(channel);
    st.audio.play_out();
    EXPECT_EQ(channel.state, kReceive);
    std::vector<int16_t> samples;
    for (const auto& buffer : st.audio.written) samples.insert(samples.end(), buffer.begin(), buffer.end());
    const std::string units = key_units(samples, 533);
    const std::string first_key = units.substr(0, units.find('1'));
    EXPECT_GE(first_key.size(), 5u * 2000 / 533);  // the idle before the text
    EXPECT_EQ(first_key.find('1'), std::string::npos);
    StationFixture rx;
    EXPECT_EQ(psk_receive(rx, kModeCw, 1500, samples), u"TEST TEST TEST TEST TEST TEST TEST TEST ");
}

// ---- Round trips ------------------------------------------------------------------------------

struct TripCase {
    int wpm;
    double freq_hz;
    bool operator_settings;  // else the channel defaults
};

class CwRoundTrip : public testing::TestWithParam<TripCase> {};

TEST_P(CwRoundTrip, DecodesWhatWasSent) {
    const TripCase& p = GetParam();
    const std::vector<int16_t> samples = psk_transmit(kModeCw, p.freq_hz, kText, [&](Channel& c) {
        c.cw_tx_wpm = p.wpm;
        cw_speed_update(c);
    });
    StationFixture rx;
    const std::u16string text = psk_receive(rx, kModeCw, p.freq_hz, samples,
                                            p.operator_settings ? operator_settings(p.wpm) : nullptr);
    EXPECT_EQ(text, upper(kText) + u" ") << narrow(text);
}

INSTANTIATE_TEST_SUITE_P(Speeds, CwRoundTrip,
                         testing::Values(TripCase{12, 600, false}, TripCase{12, 1500, true},
                                         TripCase{18, 1500, false}, TripCase{18, 2500, false},
                                         TripCase{25, 800, false}, TripCase{25, 2000, true},
                                         TripCase{35, 1000, true}, TripCase{35, 3000, true},
                                         TripCase{50, 1200, true}),
                         [](const testing::TestParamInfo<TripCase>& info) {
                             return std::to_string(info.param.wpm) + "wpm_" +
                                    std::to_string(static_cast<int>(info.param.freq_hz)) + "Hz" +
                                    (info.param.operator_settings ? "_set" : "_defaults");
                         });

struct SpeedChange {
    int first_wpm, second_wpm;
};

class CwAdaptiveTiming : public testing::TestWithParam<SpeedChange> {};

// The receive timing learns from dot/dash pairs: after a speed change the first words garble until
// the ten-entry histories have turned over, and everything after that decodes.
TEST_P(CwAdaptiveTiming, FollowsASpeedChange) {
    const SpeedChange& p = GetParam();
    const std::u16string first = u"FIRST OVER AT ONE SPEED ";
    const std::u16string second =
        u"THE SAME STATION COMES BACK AT ANOTHER SPEED AND KEEPS GOING WITH THE TEXT";
    const std::u16string tail = u"AND KEEPS GOING WITH THE TEXT ";
    auto at_speed = [](int wpm) {
        return [wpm](Channel& c) {
            c.cw_tx_wpm = wpm;
            cw_speed_update(c);
        };
    };
    const std::vector<int16_t> a = psk_transmit(kModeCw, 1000, first, at_speed(p.first_wpm));
    const std::vector<int16_t> b = psk_transmit(kModeCw, 1000, second, at_speed(p.second_wpm));
    StationFixture rx;
    Channel& channel = psk_receiver(rx, kModeCw, 1000);
    CwModem& m = cw_state(channel);
    const auto follows = [&](int wpm) {
        EXPECT_LE(cw_rx_wpm(m.rx), wpm * 1.1);
        EXPECT_GE(cw_rx_wpm(m.rx), wpm * 0.9);
    };
    feed_samples(rx, a);
    follows(p.first_wpm);
    const std::u16string after_first = rx.rx_text(channel);
    // The word space after it comes with the silence that follows.
    EXPECT_TRUE(after_first.ends_with(u"AT ONE SPEED") || after_first.ends_with(u"AT ONE SPEED "))
        << narrow(after_first);
    feed_samples(rx, b);
    for (int b = 0; b < 8; ++b) rx.feed();
    follows(p.second_wpm);
    const std::u16string text = rx.rx_text(channel);
    EXPECT_TRUE(text.ends_with(tail)) << narrow(text);
}

INSTANTIATE_TEST_SUITE_P(Changes, CwAdaptiveTiming,
                         testing::Values(SpeedChange{12, 30}, SpeedChange{30, 12}, SpeedChange{18, 40}),
                         [](const testing::TestParamInfo<SpeedChange>& info) {
                             return std::to_string(info.param.first_wpm) + "to" +
                                    std::to_string(info.param.second_wpm) + "wpm";
                         });

struct NoiseCase {
    int wpm;
    double snr_db;  // in 2500 Hz
};

class CwNoise : public testing::TestWithParam<NoiseCase> {};

TEST_P(CwNoise, DecodesThroughNoise) {
    const NoiseCase& p = GetParam();
    std::vector<int16_t> samples = psk_transmit(kModeCw, 1200, kText, [&](Channel& c) {
        c.cw_tx_wpm = p.wpm;
        cw_speed_update(c);
    });
    samples.insert(samples.begin(), 8000, 0);  // a second of noise before the signal
    for (const uint32_t seed : {11u, 12u}) {
        StationFixture rx;
        const std::u16string text = psk_receive(rx, kModeCw, 1200, add_noise(samples, p.snr_db, seed));
        // A noise mark just before the first element may still join the first character.
        const std::u16string body = upper(kText).substr(1);
        EXPECT_LE(char_errors(upper(kText), text), 1) << narrow(text);
        EXPECT_EQ(char_errors(body, text), 0) << narrow(text);
    }
}

INSTANTIATE_TEST_SUITE_P(Speeds, CwNoise, testing::Values(NoiseCase{18, -2.0}, NoiseCase{20, -3.0}),
                         [](const testing::TestParamInfo<NoiseCase>& info) {
                             return std::to_string(info.param.wpm) + "wpm";
                         });

// AFC pulls a receiver tuned 8 Hz off from either side onto the signal without losing a character
// and stays within a fraction of a hertz; the transmit frequency follows unless it is locked.
TEST(CwAfc, PullsInFromEitherSideAndHolds) {
    const std::u16string text = u"CQ CQ DE TEST THE QUICK BROWN FOX 73";
    const std::vector<int16_t> samples = psk_transmit(kModeCw, 1000, text);
    for (const double off : {-8.0, 8.0}) {
        for (const bool tx_lock : {false, true}) {
            StationFixture rx;
            Channel* channel = nullptr;
            const std::u16string got = psk_receive(rx, kModeCw, 1000 + off, samples, [&](Channel& c) {
                c.afc = true;
                c.tx_lock = tx_lock;
                channel = &c;
            });
            EXPECT_EQ(got, text + u" ") << off << " Hz: " << narrow(got);
            ASSERT_NE(channel, nullptr);
            EXPECT_NEAR(channel->rx_freq, 1000 * 16, 8) << off << " Hz";  // half a hertz
            EXPECT_EQ(channel->tx_freq, tx_lock ? static_cast<int32_t>((1000 + off) * 16) : channel->rx_freq);
        }
    }
}

// The squelch keeps noise off the pane and lets a weak but readable signal through at 50 %.
TEST(CwSquelch, QuietOnNoiseOpenOnAWeakSignal) {
    const std::u16string text = u"CQ CQ DE TEST THE QUICK BROWN FOX 73";
    std::vector<int16_t> samples = psk_transmit(kModeCw, 1000, text);
    samples.insert(samples.begin(), 40000, 0);  // five seconds of noise first
    const auto squelched = [](Channel& c) {
        c.squelch_on = true;
        c.squelch_level = 50;
    };
    StationFixture rx;
    const std::u16string got = psk_receive(rx, kModeCw, 1000, add_noise(samples, -7, 3), squelched);
    EXPECT_LE(char_errors(text, got), 1) << narrow(got);
    EXPECT_LE(got.size(), text.size() + 3) << narrow(got);  // nothing of the noise before it
}

// A second station 100 Hz away: the filter matched to the dot keeps it out even with the widest
// bandwidth setting.
TEST(CwFilter, NeighbourIsKeptOutAtEveryBandwidth) {
    const std::u16string wanted = u"THE WANTED STATION SENDS THIS TEXT";
    const std::vector<int16_t> a = psk_transmit(kModeCw, 1000, wanted);
    const std::vector<int16_t> b =
        psk_transmit(kModeCw, 1100, u"EEEEE 55555 HHHHH 55555 EEEEE", [](Channel& c) {
            c.cw_tx_wpm = 22;
            cw_speed_update(c);
        });
    ASSERT_LT(b.size(), a.size());  // the neighbour is gone before the wanted text ends
    std::vector<int16_t> both(a.size(), 0);
    for (std::size_t i = 0; i < both.size(); ++i)
        both[i] = static_cast<int16_t>((i < a.size() ? a[i] : 0) + (i < b.size() ? b[i] : 0));
    for (const int filter : {5, 2}) {
        StationFixture rx;
        const std::u16string text = psk_receive(rx, kModeCw, 1000, both, [&](Channel& c) {
            c.cw_filter = filter;
            cw_filter_rebuild(c);
        });
        EXPECT_EQ(text, wanted + u" ") << "filter " << filter << ": " << narrow(text);
    }
}

}  // namespace
}  // namespace vantorelle
