/*
 * Checks how a transmission drives the transceiver. The first tests key a fake serial line while a
 * scripted modem sends, and compare the recorded port calls and notices; the next ones put raw
 * values into the settings and load them; the last ones play whole ATS3 transmissions and read the
 * signalling back out of the samples. A transmission starts when text has been appended and the
 * channel is told to send. The fake audio device then has to be moved on by hand, so the return to
 * receive is checked only after play_out.
 */
#include <gtest/gtest.h>

#include "fakes/fake_serial_line.h"
#include "fakes/scripted_modem.h"
#include "fakes/station_fixture.h"
#include "trx/signalling_reference.h"
#include "trx/trx.h"

namespace vantorelle {
namespace {

struct PushToTalk : ::testing::Test {
    PushToTalk() {
        serial.present = {"/dev/ttyS0", "/dev/ttyUSB0"};
        f.station.ports.serial = &serial;
        f.station.trx.type = kTrxPttCom;
        f.station.trx.com = "/dev/ttyUSB0";
        install_scripted_modem(c());
    }
    Channel& c() { return f.current(); }
    void send(std::u16string_view text) {
        channel_append_tx_text(c(), text);
        channel_send(c());
    }
    // Declared before the station fixture and so destroyed after it: the station's ports hold a
    // pointer to this object.
    FakeSerialLine serial;
    StationFixture f;
};

TEST_F(PushToTalk, ComTypeRaisesDtrAndRtsForTheTransmission) {
    send(u"abcdefghij\u00ae");  // two and a half buffers of pieces
    EXPECT_EQ(serial.open_name, "/dev/ttyUSB0");
    EXPECT_TRUE(serial.line_set);
    EXPECT_TRUE(serial.dtr);
    EXPECT_TRUE(serial.rts);
    f.audio.deliver_all();
    // Only one of the buffers has finished at this point, so the lines must still be up.
    f.audio.finish_output_buffer();
    f.audio.deliver_all();
    EXPECT_TRUE(serial.dtr) << "keyed until the last buffer has played";
    f.audio.play_out();
    EXPECT_EQ(c().state, kReceive);
    EXPECT_FALSE(serial.is_open());
    // The whole list is compared, so an extra call fails as well as a wrong order: the path is
    // checked before it is opened, the line is set up before it is keyed, and both lines drop
    // before the port closes.
    EXPECT_EQ(serial.calls,
              (std::vector<std::string>{"check /dev/ttyUSB0", "open /dev/ttyUSB0", "settings", "clear",
                                        "dtr on", "rts on", "dtr off", "rts off", "close"}));
    EXPECT_TRUE(f.notifier.notices.empty());
}

TEST_F(PushToTalk, TxKillDropsTheLinesAtOnce) {
    send(u"a long text");
    ASSERT_TRUE(serial.dtr);
    // Nothing is played out before the checks below: the port has to be closed when the kill
    // returns, not when the queued audio ends.
    channel_tx_kill(c());
    EXPECT_FALSE(serial.is_open());
    EXPECT_FALSE(f.station.trx.port_open);
    EXPECT_EQ(serial.calls.back(), "close");
    send(u"again");  // the next transmission keys again
    EXPECT_TRUE(serial.dtr && serial.rts);
}

TEST_F(PushToTalk, OtherTypesNeverTouchThePort) {
    for (int type : {kTrxNone, kTrxPttTone}) {
        f.station.trx.type = type;
        send(u"x\u00ae");
        f.audio.play_out();
    }
    // An empty list also rules out the "check" call that comes before an open.
    EXPECT_TRUE(serial.calls.empty());
}

struct SerialFault {
    const char* name;
    // One flag for each way the port can fail. The rows below fill the fields by position, so a
    // new flag must be added to every row in the same place.
    bool missing, busy, settings, clear, dtr, no_port;
    const char* caption;
    const char* text;
};

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class PushToTalkFaults : public PushToTalk, public ::testing::WithParamInterface<SerialFault> {};

// Each fault is reported, and the transmission still goes out and returns to receive.
TEST_P(PushToTalkFaults, AreShownAndTheAudioStillGoesOut) {
    const SerialFault& p = GetParam();
    // Replaces the fixture's list: the stored /dev/ttyUSB0 is gone while another port remains,
    // which must not be taken instead.
    if (p.missing) serial.present = {"/dev/ttyS0"};
    if (p.busy) serial.busy = {"/dev/ttyUSB0"};
    serial.fail_settings = p.settings;
    serial.fail_clear = p.clear;
    serial.fail_dtr = p.dtr;
    // With no serial line at all the user gets the same text as for a port that does not open.
    if (p.no_port) f.station.ports.serial = nullptr;
    send(u"x\u00ae");
    f.audio.play_out();
    // Stops the test here if the count is wrong, because the next lines index the first notice.
    ASSERT_EQ(f.notifier.notices.size(), 1u);
    EXPECT_EQ(f.notifier.notices[0].caption, p.caption);
    EXPECT_EQ(f.notifier.notices[0].text, p.text);
    EXPECT_FALSE(f.audio.written.empty());
    EXPECT_EQ(c().state, kReceive);
    EXPECT_FALSE(serial.is_open());
    EXPECT_FALSE(f.station.trx.port_open);
}

// Each row sets exactly one flag, which is why one notice is expected. The first three rows fail
// before the port is open and share a text; the other three fail on an open port and name the
// step. The captions differ too: "Vantorelle Error" up to the line settings, plain "Error" for the
// last two.
INSTANTIATE_TEST_SUITE_P(Serial, PushToTalkFaults,
                         ::testing::Values(SerialFault{"missing", true, false, false, false, false, false,
                                                       "Vantorelle Error", "Cannot open serial line"},
                                           SerialFault{"busy", false, true, false, false, false, false,
                                                       "Vantorelle Error", "Cannot open serial line"},
                                           SerialFault{"noport", false, false, false, false, false, true,
                                                       "Vantorelle Error", "Cannot open serial line"},
                                           SerialFault{"settings", false, false, true, false, false, false,
                                                       "Vantorelle Error", "Cannot SetCommState"},
                                           SerialFault{"clear", false, false, false, true, false, false,
                                                       "Error", "Cannot ClearCommError"},
                                           SerialFault{"dtr", false, false, false, false, true, false,
                                                       "Error", "Cannot EscapeCommFunction(SETDTR)"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PushToTalk, FailedLineSettingsStillRaiseBothLines) {
    serial.fail_settings = true;
    serial.fail_clear = true;
    // Nothing is played out, so the lines are looked at while the transmission is still keyed. Two
    // failed steps give two notices, and neither stops the keying.
    send(u"x");
    EXPECT_EQ(f.notifier.notices.size(), 2u);
    EXPECT_TRUE(serial.dtr && serial.rts);
}

TEST_F(PushToTalk, AStoredPathThatIsNoSerialPortIsNeverOpened) {
    f.station.trx.com = "/dev/fd/0";
    serial.present.push_back("/dev/fd/0");  // even if it could be opened
    serial.not_serial = {"/dev/fd/0"};
    send(u"x\u00ae");
    f.audio.play_out();
    // Only the check was made; an "open" entry would mean the path had been opened before it was
    // known to be a serial port.
    EXPECT_EQ(serial.calls, (std::vector<std::string>{"check /dev/fd/0"}));
    ASSERT_EQ(f.notifier.notices.size(), 1u);
    EXPECT_EQ(f.notifier.notices[0].text, "Cannot open serial line\r\n/dev/fd/0 is not a serial port");
    EXPECT_FALSE(f.audio.written.empty());  // the audio still goes out
    EXPECT_EQ(c().state, kReceive);
}

TEST_F(PushToTalk, MissingPortIsReportedOnEveryTransmission) {
    serial.present.clear();
    for (int i = 0; i < 2; ++i) {
        send(u"x\u00ae");
        f.audio.play_out();
    }
    // One notice for each of the two transmissions: the first failure does not silence the second.
    EXPECT_EQ(f.notifier.notices.size(), 2u);
}

// ---- Settings ----------------------------------------------------------------------------------

struct Stored {
    const char* name;
    // Stored values are unsigned and loaded ones signed, so a row can hold bit patterns such as
    // 0xFFFFFFFF, which is -1 as an int32_t and has to be caught by the range check.
    uint32_t type, preamble, postamble, offset;
    const char16_t* com;
    int32_t want_type, want_preamble, want_postamble, want_offset;
    const char* want_com;
};

class TrxSettings : public ::testing::TestWithParam<Stored> {};

TEST_P(TrxSettings, LoadWithRangeChecks) {
    const Stored& s = GetParam();
    StationFixture f;
    f.settings.set_dword("TrxCtrl", "Type", s.type);
    f.settings.set_dword("TrxCtrl", "Ats3Preamble", s.preamble);
    f.settings.set_dword("TrxCtrl", "Ats3Postamble", s.postamble);
    f.settings.set_dword("TrxCtrl", "Ats3FreqOffset", s.offset);
    f.settings.set_text("TrxCtrl", "COM", s.com);
    // The fixture's station existed before these values were stored, so init and load are run
    // again here to bring them in.
    trx_init(f.station.trx);
    trx_load_settings(f.station.trx, f.station.ports);
    const TrxCtrl& t = f.station.trx;
    EXPECT_EQ(t.type, s.want_type);
    EXPECT_EQ(t.ats3_preamble, s.want_preamble);
    EXPECT_EQ(t.ats3_postamble, s.want_postamble);
    EXPECT_EQ(t.ats3_freq_offset, s.want_offset);
    EXPECT_EQ(t.com, s.want_com);
    // A refused port name is told, once, at start-up.
    const std::string stored(s.com, s.com + std::char_traits<char16_t>::length(s.com));
    // Only the port name is reported. Row OutOfRange has three bad numbers and a bad port, and
    // still expects a single notice.
    EXPECT_EQ(f.notifier.notices.size(), stored == s.want_com ? 0u : 1u);
}

// The rows sit on the limits: type 4 is kept and 5 becomes 0, preamble 2000 is kept and 2001
// becomes 500, postamble 0 and 2000 are kept and 5000 becomes 20. The offset is in sixteenths of a
// hertz (9232 is 577 Hz) and is loaded as stored, even 100. A refused port name falls back to
// /dev/ttyUSB0: relative names, empty, "." or ".." steps, a trailing slash and control characters
// are refused.
INSTANTIATE_TEST_SUITE_P(
    Stored, TrxSettings,
    ::testing::Values(
        Stored{"AllValid", 4, 2000, 0, 9600, u"/dev/ttyS1", 4, 2000, 0, 9600, "/dev/ttyS1"},
        Stored{"OtherValid", 2, 1, 2000, 3200, u"/dev/ttyACM0", 2, 1, 2000, 3200, "/dev/ttyACM0"},
        Stored{"OutOfRange", 5, 2001, 0xFFFFFFFFu, 100, u"/dev/../etc/passwd", 0, 500, 20, 100,
               "/dev/ttyUSB0"},
        Stored{"Negative", 0xFFFFFFFFu, 0x80000000u, 5000, 9232, u"", 0, 500, 20, 9232, "/dev/ttyUSB0"},
        Stored{"RelativePort", 1, 500, 20, 9232, u"ttyUSB1", 1, 500, 20, 9232, "/dev/ttyUSB0"},
        Stored{"ByIdLink", 2, 500, 20, 9232, u"/dev/serial/by-id/usb-FTDI-if00", 2, 500, 20, 9232,
               "/dev/serial/by-id/usb-FTDI-if00"},
        Stored{"EmptyStep", 2, 500, 20, 9232, u"/dev//mem", 2, 500, 20, 9232, "/dev/ttyUSB0"},
        Stored{"DotStep", 2, 500, 20, 9232, u"/dev/./shm/x", 2, 500, 20, 9232, "/dev/ttyUSB0"},
        Stored{"ClimbAtEnd", 2, 500, 20, 9232, u"/dev/pts/..", 2, 500, 20, 9232, "/dev/ttyUSB0"},
        Stored{"TrailingSlash", 2, 500, 20, 9232, u"/dev/ttyS0/", 2, 500, 20, 9232, "/dev/ttyUSB0"},
        Stored{"ControlCharacter", 2, 500, 20, 9232, u"/dev/tty\nS0", 2, 500, 20, 9232, "/dev/ttyUSB0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrxSettingsStore, DefaultsWithoutAGroupAndARoundTrip) {
    StationFixture f;
    // A reference to the live struct, so the checks after the reload see the new values without
    // fetching it again.
    const TrxCtrl& t = f.station.trx;
    EXPECT_EQ(t.type, kTrxNone);
    EXPECT_EQ(t.com, "/dev/ttyUSB0");
    EXPECT_EQ(t.ats3_freq_offset, 9232);
    EXPECT_EQ(t.ats3_preamble, 500);
    EXPECT_EQ(t.ats3_postamble, 20);

    f.station.trx.type = kTrxAts3Manchester;
    f.station.trx.com = "/dev/ttyS3";
    f.station.trx.ats3_freq_offset = 9600;
    // Closing the station is what writes the settings: the stored type is read back as 4 right
    // after it.
    ASSERT_TRUE(station_close(f.station));
    EXPECT_EQ(f.settings.get_dword("TrxCtrl", "Type"), 4u);
    trx_init(f.station.trx);
    trx_load_settings(f.station.trx, f.station.ports);
    EXPECT_EQ(t.type, kTrxAts3Manchester);
    EXPECT_EQ(t.com, "/dev/ttyS3");
    EXPECT_EQ(t.ats3_freq_offset, 9600);
}

// ---- ATS3 transmissions through the modems ------------------------------------------------------

struct Ats3Transmission : ::testing::Test {
    // At this volume the samples come out unscaled, which the sample-for-sample comparison with
    // the reference needs. No scripted modem is installed, so the channel's own modems run.
    Ats3Transmission() { f.station.sound.volume = 65536; }
    Channel& c() { return f.current(); }
    StationFixture f;
};

TEST_F(Ats3Transmission, PskSendsSignallingAndEnds) {
    f.station.trx.type = kTrxAts3Bell202;
    c().tx_freq = 16000;  // 1000 Hz
    channel_append_tx_text(c(), u"e\u00ae");
    channel_send(c());
    f.audio.play_out();
    EXPECT_EQ(c().state, kReceive);
    EXPECT_TRUE(f.audio.input_running);
    EXPECT_EQ(f.rx_text(c()), u"\r\ne");
    EXPECT_EQ(f.station.trx.symbol_bits, 0);
    const auto out = played(f.audio);
    // The announcement opens the output: preamble, command 4 with 423 Hz, and the short idle.
    std::vector<Tone> tones = {{1, 1500}};
    // The announced frequency is the transmit frequency less the default offset: 1000 - 577 = 423
    // Hz. It goes out as two decimal digits per byte, low pair first: 0x23, then 0x04.
    add_bell202_frame(tones, {254, 4, 0x23, 0x04, 253});
    tones.push_back({1, 15});
    const auto expected = bell202_reference(tones);
    ASSERT_GT(out.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
    // An upper limit of 20 seconds at 8000 samples a second, so a transmission that goes on far
    // too long fails.
    EXPECT_LT(out.size(), 8000u * 20);
}

TEST_F(Ats3Transmission, RttyAnnouncesItsTonesAndSendsOneSymbolPerBit) {
    f.station.trx.type = kTrxAts3Manchester;
    channel_set_mode(c(), kModeRtty);  // 45.45 baud, 170 Hz
    c().tx_freq = 24000;
    channel_append_tx_text(c(), u"E\u00ae");
    channel_send(c());
    f.audio.play_out();
    EXPECT_EQ(c().state, kReceive);
    const auto out = played(f.audio);
    // Only the first six bytes mean anything: the symbols that follow are 6-bit words, which this
    // 8-bit reading would misread.
    const auto bytes = manchester_bytes(out);
    ASSERT_GE(bytes.size(), 6u);
    // 0x38, 0x08 reads as 838 Hz: 1500 Hz transmit frequency, less the 577 Hz offset, less 85 Hz,
    // half of the 170 Hz shift.
    EXPECT_EQ(std::vector<int>(bytes.begin(), bytes.begin() + 6),
              (std::vector<int>{254, 5, 0x38, 0x08, 9, 253}));
    // After the 748-sample announcement: the first preamble bit is a mark, tone 0, as a 6-bit word
    // 0 | 0 0 0 0 0 1 | 1, then idle to its 176 samples.
    const std::vector<int> bits =
        manchester_bits(std::vector<int16_t>(out.begin() + 500 + 240 + 8, out.end()));
    const std::vector<int> first = {0, 0, 0, 0, 0, 0, 1, 1};
    ASSERT_GE(bits.size(), 44u + 8u);
    EXPECT_EQ(std::vector<int>(bits.begin(), bits.begin() + 8), first);
    // A symbol of 176 samples is 44 cells of four, so the second symbol's word begins at bit 44.
    EXPECT_EQ(std::vector<int>(bits.begin() + 44, bits.begin() + 52), first);
}

TEST_F(Ats3Transmission, TxKillWritesTheEndSequenceAndPlaysOut) {
    f.station.trx.type = kTrxAts3Manchester;
    channel_append_tx_text(c(), u"a long text to be cut");
    channel_send(c());
    channel_tx_kill(c());
    // The symbol mode is over as soon as the kill returns, while the return to receive is checked
    // after the queued audio has played.
    EXPECT_EQ(f.station.trx.symbol_bits, 0);
    f.audio.play_out();
    EXPECT_EQ(c().state, kReceive);
    EXPECT_TRUE(f.audio.input_running);
}

}  // namespace
}  // namespace vantorelle
