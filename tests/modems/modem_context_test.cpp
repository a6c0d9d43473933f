// The modems on fakes of their context alone: this executable links no channel, sound engine or station.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_modem_context.h"

namespace vantorelle {
namespace {

// Modems run here on a FakeModemChannel, which records the text sent and echoed and the signalling
// calls made. Both parameterized suites follow one path: build a modem onto the channel, transmit
// a text, then inspect what the channel holds. The first suite also hands the samples to a second
// channel and searches the decoded text. The second chooses a line code before the build and reads
// the recorded calls, while a last test covers a mode that cannot be built.
const std::u16string kText = u"CQ CQ DE TEST 73";

struct RoundTripCase {
    const char* name;
    ModeId mode;
};

class ModemOnFakeContext : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ModemOnFakeContext, SendsWhatItTakesEchoesItAndAReceiverOnTheSameContextDecodesIt) {
    const RoundTripCase& c = GetParam();
    FakeModemChannel tx;
    // The last argument is a frequency in sixteenths of a hertz: 16000 is 1000 Hz. A failed build
    // ends the case, as the transmit needs the modem.
    ASSERT_TRUE(fake_modem_build(tx, c.mode, mode_default_submode(c.mode), 16000));
    const std::vector<int16_t> samples = fake_modem_transmit(tx, kText);
    EXPECT_EQ(tx.sent, kText.size());
    // A search rather than an equality check, so extra characters around the text are tolerated
    // but a gap inside it is not.
    EXPECT_NE(tx.echoed.find(kText), std::u16string::npos)
        << "echoed: " << std::string(tx.echoed.begin(), tx.echoed.end());
    EXPECT_TRUE(tx.signalling.calls.empty());
    ASSERT_GT(samples.size(), 8000u);

    // A fresh channel, so nothing the transmitter kept can help the decoder.
    FakeModemChannel rx;
    ASSERT_TRUE(fake_modem_build(rx, c.mode, mode_default_submode(c.mode), 16000));
    const std::u16string received = fake_modem_receive(rx, samples);
    EXPECT_NE(received.find(kText), std::u16string::npos)
        << "received: " << std::string(received.begin(), received.end());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ModemOnFakeContext,
    ::testing::Values(RoundTripCase{"BPSK31", kModeBpsk31}, RoundTripCase{"QPSK31", kModeQpsk31},
                      RoundTripCase{"BPSK63", kModePsk63}, RoundTripCase{"RTTY", kModeRtty},
                      RoundTripCase{"CW", kModeCw}, RoundTripCase{"MFSK16", kModeMfsk16},
                      RoundTripCase{"MFSK8", kModeMfsk8}, RoundTripCase{"THROB", kModeThrob},
                      RoundTripCase{"THROBX", kModeThrobx}),
    [](const auto& info) { return std::string(info.param.name); });

struct SignallingCase {
    const char* name;
    ModeId mode;
    ModemLineCode code;
    // Matched as a prefix, so "tones " accepts whatever numbers follow. RTTY's row spells them
    // out: 1415 Hz × 16 = 22640 and 170 Hz × 16 = 2720.
    std::string announce;       // the first call
    std::string symbol_call;    // what the symbols are sent as
    // At 8000 samples a second, 8000 / 31.25 = 256. Zero means the whole transmission went out as
    // signalling.
    std::size_t plain_samples;  // PSK fades its carrier in as audio: one symbol at 31.25 baud
};

class ModemSignallingOnFakeContext : public ::testing::TestWithParam<SignallingCase> {};

TEST_P(ModemSignallingOnFakeContext, AnnouncesThenSendsEverySymbolAsSignalling) {
    const SignallingCase& c = GetParam();
    FakeModemChannel tx;
    tx.signalling.code = c.code;
    ASSERT_TRUE(fake_modem_build(tx, c.mode, mode_default_submode(c.mode), 24000));  // 1500 Hz
    const std::vector<int16_t> samples = fake_modem_transmit(tx, u"TEST");
    EXPECT_EQ(samples.size(), c.plain_samples);
    const std::vector<std::string>& calls = tx.signalling.calls;
    // Fatal on failure, because front() and calls[1] below need those elements to exist.
    ASSERT_GT(calls.size(), 4u);
    EXPECT_EQ(calls.front().rfind(c.announce, 0), 0u) << calls.front();
    int symbols = 0;
    // Starts past the announcement. rfind from position 0 is a starts-with test, and calls of
    // other kinds are passed over without failing.
    for (std::size_t i = 1; i < calls.size(); ++i) symbols += calls[i].rfind(c.symbol_call, 0) == 0;
    EXPECT_GT(symbols, 4) << calls[1];
}

// RTTY's lowest tone is the centre less half the shift: 1500 - 85 Hz, a 170 Hz shift (1/16 Hz units).
INSTANTIATE_TEST_SUITE_P(
    LineCodes, ModemSignallingOnFakeContext,
    ::testing::Values(
        SignallingCase{"Bpsk31Bell202", kModeBpsk31, kLineCodeBell202, "frequency 24000", "bell202_word",
                       256},
        SignallingCase{"Bpsk31Manchester", kModeBpsk31, kLineCodeManchester, "frequency 24000",
                       "manchester_word", 256},
        SignallingCase{"CwBell202", kModeCw, kLineCodeBell202, "frequency 24000", "bell202_", 0},
        SignallingCase{"RttyManchester", kModeRtty, kLineCodeManchester, "tones 22640 2720", "symbol ", 0},
        SignallingCase{"Mfsk16Bell202", kModeMfsk16, kLineCodeBell202, "tones ", "symbol ", 0},
        SignallingCase{"ThrobBell202", kModeThrob, kLineCodeBell202, "tones ", "symbol ", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused build must leave the channel as empty as it was: no modem and no receive operation, so
// nothing is half attached.
TEST(ModemOnFakeContext, AModeWithoutAModemBuildsNothing) {
    FakeModemChannel channel;
    EXPECT_FALSE(fake_modem_build(channel, kModeMt63, 0, 24000));
    EXPECT_EQ(channel.modem, nullptr);
    EXPECT_EQ(channel.modem_ops.rx_process, nullptr);
}

}  // namespace
}  // namespace vantorelle
