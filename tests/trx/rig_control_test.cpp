// The Hamlib type on a scripted rig: push-to-talk for exactly the transmission, one message per outage
// of the rig, the stored settings, the dial frequency in the receive log and the macros.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/directory_files.h"
#include "fakes/fake_rig.h"
#include "fakes/fixed_clock.h"
#include "fakes/scripted_modem.h"
#include "fakes/station_fixture.h"
#include "tools/receive_log.h"
#include "trx/trx.h"
#include "ui/macro_expand.h"
#include "ui/trx_setup.h"

namespace vantorelle {
namespace {

namespace fs = std::filesystem;

// A station connected to a fake rig that already answers, on 14.070 MHz upper sideband. The rig
// must be in the ports before trx_apply_rig starts it, and the poll after the scripted answer is
// what brings the link up and makes the dial known. The scripted modem then lets send() run a
// transmission.
struct HamlibType : ::testing::Test {
    HamlibType() {
        f.station.ports.rig = &rig;
        // Lets the fake note, beside each call, how many audio buffers had been written by then.
        // The tests read this from played_at to order keying against audio.
        rig.played = [this] { return f.audio.written.size(); };
        f.station.trx.type = kTrxHamlib;
        f.station.trx.rig.port = "localhost:4532";
        trx_apply_rig(f.station.trx);
        rig.answer(14070000, RigSideband::Upper);
        trx_poll(f.station.trx);
        install_scripted_modem(c());
    }
    Channel& c() { return f.current(); }
    void send(std::u16string_view text) {
        channel_append_tx_text(c(), text);
        channel_send(c());
    }
    // Keeps just the calls beginning with "ptt", so starts and stops of the connection do not
    // disturb the comparisons.
    std::vector<std::string> ptt_calls() const {
        std::vector<std::string> out;
        for (const std::string& call : rig.calls)
            if (call.rfind("ptt", 0) == 0) out.push_back(call);
        return out;
    }
    // Declared before the fixture, so it is destroyed after it and the pointer in the station's
    // ports stays valid while the station is torn down.
    FakeRig rig;
    StationFixture f;
};

TEST_F(HamlibType, KeysTheRigBeforeTheFirstSampleAndReleasesItAfterTheLast) {
    EXPECT_EQ(rig.calls.front(), "start 2 localhost:4532");
    // The registered sign at the end of the text makes the channel return to receive by itself
    // once the text is out. Texts without it stay on the air until something stops them.
    send(u"abcdefghij\u00ae");
    // "wait" means the call waits for the rig to confirm, which is done while the link is up;
    // compare the plain "ptt on" during an outage.
    ASSERT_EQ(ptt_calls(), std::vector<std::string>{"ptt on wait"});
    EXPECT_EQ(rig.played_at.back(), 0u) << "keyed before any buffer was written";
    f.audio.deliver_all();
    // One finished buffer must not release the rig, since others are still queued behind it.
    f.audio.finish_output_buffer();
    f.audio.deliver_all();
    EXPECT_TRUE(rig.state.ptt) << "keyed until the last buffer has played";
    const std::size_t buffers = f.audio.written.size();
    f.audio.play_out();
    EXPECT_EQ(c().state, kReceive);
    EXPECT_EQ(ptt_calls(), (std::vector<std::string>{"ptt on wait", "ptt off"}));
    EXPECT_GE(rig.played_at.back(), buffers);
    // Equality shows that no buffer was written after the release, so no audio goes out with the
    // rig unkeyed.
    EXPECT_EQ(rig.played_at.back(), f.audio.written.size());
    EXPECT_FALSE(rig.state.ptt);
    EXPECT_TRUE(f.notifier.notices.empty());
}

TEST_F(HamlibType, TxKillDeviceLossAndClosingReleaseTheRigAtOnce) {
    send(u"a long text");
    channel_tx_kill(c());
    EXPECT_FALSE(rig.state.ptt);
    send(u"again");
    ASSERT_TRUE(rig.state.ptt);
    channel_device_lost(f.station);
    EXPECT_FALSE(rig.state.ptt);
    // One "ptt off" for each "ptt on": neither the kill nor the lost device releases twice.
    EXPECT_EQ(ptt_calls(), (std::vector<std::string>{"ptt on wait", "ptt off", "ptt on wait", "ptt off"}));
    f.audio.play_out();
    ASSERT_TRUE(station_close(f.station));
    EXPECT_EQ(rig.calls.back(), "stop");
}

TEST_F(HamlibType, AGoneRigIsToldOncePerOutageAndTheAudioStillGoesOut) {
    EXPECT_TRUE(f.station.trx.dial.known);
    rig.vanish("Connection refused");
    // trx_poll returns true when the link or dial has changed since the last poll, so the second
    // call, with nothing new, returns false.
    EXPECT_TRUE(trx_poll(f.station.trx));
    EXPECT_TRUE(trx_poll(f.station.trx) == false);
    ASSERT_EQ(f.notifier.notices.size(), 1u);
    EXPECT_NE(f.notifier.notices[0].text.find("does not answer"), std::string::npos);
    EXPECT_NE(f.notifier.notices[0].text.find("Connection refused"), std::string::npos);
    // The old frequency must not outlive the link, or the log and the scale would go on showing a
    // stale dial.
    EXPECT_FALSE(f.station.trx.dial.known);
    rig.vanish("Connection refused");  // every retry fails again: still one message
    trx_poll(f.station.trx);
    send(u"abc\u00ae");
    // Waiting for an answer that is not coming would hold up the audio, so the call is made
    // without "wait".
    EXPECT_EQ(ptt_calls().back(), "ptt on") << "a rig known to be gone is not waited for";
    EXPECT_FALSE(f.audio.written.empty());
    f.audio.play_out();
    EXPECT_EQ(f.notifier.notices.size(), 1u);

    rig.answer(7040000, RigSideband::Lower);
    // Reaching Up again ends the outage and rearms the message, which is why the next failure
    // brings the count to 2.
    EXPECT_TRUE(trx_poll(f.station.trx));
    EXPECT_EQ(f.station.trx.rig_link, RigLink::Up);
    EXPECT_EQ(f.notifier.notices.size(), 1u) << "coming back shows in the status line only";
    rig.vanish("Broken pipe");
    trx_poll(f.station.trx);
    EXPECT_EQ(f.notifier.notices.size(), 2u);
}

TEST_F(HamlibType, ARigThatWillNotKeyIsToldOnEachTransmission) {
    rig.refuse_ptt = true;
    for (int i = 1; i <= 2; ++i) {
        send(u"abc\u00ae");
        f.audio.play_out();
        // Unlike an outage, a refusal is reported per transmission: the count follows i, and the
        // link stays up throughout.
        ASSERT_EQ(f.notifier.notices.size(), static_cast<std::size_t>(i));
        EXPECT_NE(f.notifier.notices.back().text.find("did not confirm push-to-talk: push-to-talk refused"),
                  std::string::npos)
            << f.notifier.notices.back().text;
    }
    EXPECT_EQ(f.station.trx.rig_link, RigLink::Up) << "a refusal is no outage";
    EXPECT_FALSE(f.audio.written.empty());
}

TEST_F(HamlibType, OtherTypesLeaveTheRigAloneAndStopIt) {
    f.station.trx.type = kTrxPttCom;
    // Applying the changed type is what disconnects the rig. From then on a transmission makes no
    // ptt call, and a poll reports nothing and leaves the dial unknown.
    trx_apply_rig(f.station.trx);
    EXPECT_EQ(rig.calls.back(), "stop");
    send(u"abc\u00ae");
    f.audio.play_out();
    EXPECT_TRUE(ptt_calls().empty());
    EXPECT_FALSE(trx_poll(f.station.trx));
    EXPECT_FALSE(f.station.trx.dial.known);
}

TEST(HamlibTypeWaiting, NoMessageBeforeTheFirstAttemptHasFailed) {
    StationFixture f;
    FakeRig rig;
    f.station.ports.rig = &rig;
    f.station.trx.type = kTrxHamlib;
    trx_apply_rig(f.station.trx);
    trx_poll(f.station.trx);
    // Waiting is the state between the start and its first outcome. It is kept apart from an
    // outage so that a rig that is merely slow to connect raises no message.
    EXPECT_EQ(f.station.trx.rig_link, RigLink::Waiting);
    EXPECT_TRUE(f.notifier.notices.empty());
    rig.vanish("No such file or directory");  // a serial rig that is not plugged in
    trx_poll(f.station.trx);
    EXPECT_EQ(f.notifier.notices.size(), 1u);
}

// ---- Settings --------------------------------------------------------------------------------------

TEST(HamlibSettings, StoredBesideTheOtherTypesAndReadBack) {
    StationFixture f;
    FakeRig rig;
    f.station.ports.rig = &rig;
    TrxCtrl& t = f.station.trx;
    t.type = kTrxHamlib;
    // In order: model, port, speed, push-to-talk method, CM108 device and CM108 line, each
    // different enough to show a value stored under the wrong name.
    t.rig = {3073, "/dev/ttyUSB1", 38400, kRigPttRts, "/dev/hidraw2", 4};
    t.rf_scale = true;
    f.audio.play_out();
    ASSERT_TRUE(station_close(f.station));
    // A program that knows only the first five types reads "No control" and still sends the audio.
    EXPECT_EQ(f.settings.get_dword("TrxCtrl", "Type"), 0u);
    EXPECT_EQ(f.settings.get_dword("TrxCtrl", "Hamlib"), 1u);
    // Resets the control first, so that everything checked below must come from the store and not
    // from the values set above.
    trx_init(t);
    // Set again before loading, because trx_load_settings itself starts the rig when the stored
    // type is Hamlib.
    f.station.ports.rig = &rig;
    trx_load_settings(t, f.station.ports);
    EXPECT_EQ(t.type, kTrxHamlib);
    EXPECT_EQ(t.rig.model, 3073);
    EXPECT_EQ(t.rig.port, "/dev/ttyUSB1");
    EXPECT_EQ(t.rig.speed, 38400);
    EXPECT_EQ(t.rig.ptt, kRigPttRts);
    EXPECT_EQ(t.rig.cm108_device, "/dev/hidraw2");
    EXPECT_EQ(t.rig.cm108_line, 4);
    EXPECT_TRUE(t.rf_scale);
    EXPECT_EQ(rig.calls.back(), "start 3073 /dev/ttyUSB1") << "the rig connects at start-up";
    EXPECT_TRUE(f.notifier.notices.empty());
}

TEST(HamlibSettings, OutOfRangeValuesFallBackWithOneMessage) {
    StationFixture f;
    f.settings.set_dword("TrxCtrl", "Hamlib", 1);
    f.settings.set_dword("TrxCtrl", "RigModel", 0);
    f.settings.set_text("TrxCtrl", "RigPort", u"localhost:99999");
    f.settings.set_dword("TrxCtrl", "RigSpeed", 12345);
    f.settings.set_dword("TrxCtrl", "RigPtt", 9);
    f.settings.set_text("TrxCtrl", "Cm108Device", u"/dev/sda");
    f.settings.set_dword("TrxCtrl", "Cm108Line", 0);
    trx_init(f.station.trx);
    trx_load_settings(f.station.trx, f.station.ports);
    // Each bad value falls back by itself and the type stays Hamlib: one wrong entry does not
    // discard the whole setup. Speed falls back to 0 and the method to CAT.
    const TrxCtrl& t = f.station.trx;
    EXPECT_EQ(t.type, kTrxHamlib);
    EXPECT_EQ(t.rig.model, kTrxDefaultRigModel);
    EXPECT_EQ(t.rig.port, kTrxDefaultRigPort);
    EXPECT_EQ(t.rig.speed, 0);
    EXPECT_EQ(t.rig.ptt, kRigPttCat);
    EXPECT_EQ(t.rig.cm108_device, kTrxDefaultCm108);
    EXPECT_EQ(t.rig.cm108_line, kTrxDefaultCm108Line);
    ASSERT_EQ(f.notifier.notices.size(), 1u);
    // The single message has to name all six rejected values, so the operator can see which
    // entries were replaced.
    for (const char* named : {"rig model 0", "localhost:99999", "speed 12345", "method 9", "/dev/sda", "GPIO 0"})
        EXPECT_NE(f.notifier.notices[0].text.find(named), std::string::npos) << named;
}

TEST(HamlibSettings, PortNamesTheAdapterMayBeGiven) {
    // Two forms are accepted: a host with a port number, where an IPv6 address needs brackets, and
    // a path below /dev, which may have subdirectories.
    for (const char* good : {"localhost:4532", "127.0.0.1:4532", "[::1]:4532", "rig-pi.local:4533", "/dev/ttyUSB0",
                             "/dev/serial/by-id/usb-x-if00"})
        EXPECT_TRUE(trx_rig_port_valid(good)) << good;
    // Refused are a missing host or port, a port above 65535 or with letters, a leading dash, a
    // space, a path climbing out with "..", one outside /dev, and a trailing slash.
    for (const char* bad : {"", "localhost", "localhost:", ":4532", "host:65536", "host:12a", "-x:1", "/dev/../etc",
                            "/etc/passwd:1", "a b:1", "/dev/ttyS0/"})
        EXPECT_FALSE(trx_rig_port_valid(bad)) << bad;
}

TEST(HamlibSetup, ChoosingTheTypeConnectsAndLeavingItDisconnects) {
    StationFixture f;
    FakeRig rig;
    f.station.ports.rig = &rig;
    TrxSetupForm form = trx_setup_open(f.station);
    form.type = kTrxHamlib;
    form.rig.model = 1;
    form.rig.port = "localhost:4600";
    // The group follows the type chosen in the form, before anything is applied to the station.
    EXPECT_TRUE(trx_setup_enabled(form, kTrxSetupHamlib));
    ASSERT_TRUE(trx_setup_apply(f.station, form));
    EXPECT_EQ(rig.calls, std::vector<std::string>{"start 1 localhost:4600"});
    // Applying compares the rig settings with those in use; restarting on each OK would drop a
    // working connection for nothing.
    ASSERT_TRUE(trx_setup_apply(f.station, form));
    EXPECT_EQ(rig.calls.size(), 1u) << "nothing changed: the connection stays";
    form.type = kTrxNone;
    ASSERT_TRUE(trx_setup_apply(f.station, form));
    EXPECT_EQ(rig.calls.back(), "stop");
    EXPECT_FALSE(trx_setup_enabled(form, kTrxSetupHamlib));

    RigSettings bad = form.rig;
    // The CM108 device has to be a hidraw node. The check refuses a disk's name and says in the
    // message what it expects.
    bad.cm108_device = "/dev/sda";
    EXPECT_FALSE(trx_setup_check_rig(f.station, bad));
    ASSERT_EQ(f.notifier.notices.size(), 1u);
    EXPECT_NE(f.notifier.notices[0].text.find("hidraw"), std::string::npos);
}

// ---- The dial frequency --------------------------------------------------------------------------

TEST(DialFrequency, TheAudioLandsAboveOrBelowTheDial) {
    // The members are known, the dial in hertz and whether the sideband is the lower one. Audio is
    // added to the dial on upper and subtracted on lower: 3580000 - 1500 = 3578500.
    const DialFrequency usb{true, 14070000, false};
    const DialFrequency lsb{true, 3580000, true};
    EXPECT_EQ(dial_rf_hz(usb, 1000 * 16), 14071000);
    EXPECT_EQ(dial_rf_hz(usb, 1000 * 16 + 8), 14071001);  // 1000.5 Hz rounds up
    EXPECT_EQ(dial_rf_hz(lsb, 1500 * 16), 3578500);
    // An unknown dial gives 0, which callers can tell from a real frequency.
    EXPECT_EQ(dial_rf_hz(DialFrequency{}, 1500 * 16), 0);
    EXPECT_EQ(dial_format_khz(14071000), "14071.000");
    EXPECT_EQ(dial_format_mhz(3578500), "3.578500");
    EXPECT_EQ(dial_band(14071000), "20m");
    EXPECT_EQ(dial_band(3578500), "80m");
    EXPECT_EQ(dial_band(144174000), "2m");
    EXPECT_EQ(dial_band(11000000), "");
}

TEST_F(HamlibType, ReceiveLogLinesCarryTheRfFrequency) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // directory.
    const fs::path docs = fs::temp_directory_path() / ("vantorelle-rig-log-" + std::to_string(::getpid()));
    fs::remove_all(docs);
    DirectoryFiles files(docs.string());
    FixedClock clock;
    clock.set(2026, 12, 22, 12, 34);
    ReceiveLog log;
    // The log gets a pointer to the live dial, so the outage polled further down reaches it
    // without another call.
    ASSERT_TRUE(receive_log_switch(log, true, 0, {&files, &clock, nullptr, nullptr, &f.station.trx.dial}));
    receive_log_write(log, u"a", 0, 1000 * 16);
    // Ends the line. The prefix with time and frequency is written at the start of a line, so "b"
    // opens a new one and shows the dial as it is then.
    receive_log_write(log, u"\r", 0, 1000 * 16);
    rig.vanish("gone");
    trx_poll(f.station.trx);
    receive_log_write(log, u"b", 0, 1000 * 16);
    // Closed before reading, so that all the text has reached the file.
    receive_log_close(log);
    std::ifstream in(docs / "Vantorelle" / "Channel1.log", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("RX (2026-12-22 12:34Z 14071.000 kHz): a\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("RX (2026-12-22 12:34Z): b"), std::string::npos) << "no rig, no frequency: " << text;
    fs::remove_all(docs);
}

TEST_F(HamlibType, TheWaterfallScaleShowsRfOnlyWhenAskedAndKnown) {
    TrxCtrl& t = f.station.trx;
    EXPECT_EQ(trx_scale_label(t, "1500"), "1500");
    t.rf_scale = true;
    // 14070 kHz plus 1.5 kHz of audio, with one decimal. On lower sideband the audio is
    // subtracted, so "500" under 3580 kHz reads 3579.5. Without a known dial the plain audio label
    // comes back, even with rf_scale set.
    EXPECT_EQ(trx_scale_label(t, "1500"), "14071.5");
    EXPECT_EQ(trx_scale_label(t, "0"), "14070.0");
    rig.answer(3580000, RigSideband::Lower);
    trx_poll(t);
    EXPECT_EQ(trx_scale_label(t, "500"), "3579.5");
    rig.vanish("gone");
    trx_poll(t);
    EXPECT_EQ(trx_scale_label(t, "500"), "500");
}

TEST_F(HamlibType, MacrosTakeTheBandAndFrequencyFromTheRig) {
    // Audio frequencies are in 1/16 Hz. 1500 Hz above a dial of 14070000 Hz gives 14071.500 kHz,
    // which lies in the 20m band.
    c().tx_freq = 1500 * 16;
    macro_expand(f.station, c(), u"$band $freq", -1);
    EXPECT_EQ(f.tx(c()).text(), u"20m 14071.500");
    c().qso.fields[4] = u"40m";  // what the operator typed wins
    // Expansion appends to the transmit text, so the first result is cleared before the next is
    // compared.
    f.tx(c()).clear();
    macro_expand(f.station, c(), u"$band", -1);
    EXPECT_EQ(f.tx(c()).text(), u"40m");
}

}  // namespace
}  // namespace vantorelle
