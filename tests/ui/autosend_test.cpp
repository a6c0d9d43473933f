/*
 * Checks AutoSend, which sends a text file that another program drops into the documents folder.
 * Each test builds a station on fakes over a real temporary folder, drops a file, and feeds one
 * captured block, which is AutoSend's chance to act. The file is taken under a second name, read,
 * deleted and transmitted on channel 0. What the tests then look at is which of the two names
 * still exists, the state of the channel, the text in its transmit pane and the notices. A next
 * file or piece can go out only when audio has been played out and reception runs again.
 */
#include "ui/autosend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/memory_host.h"
#include "fakes/fake_audio_device.h"
#include "fakes/scripted_modem.h"
#include "model/commands.h"
#include "station/station.h"
#include "tools/app_paths.h"
#include "tools/text_file.h"
#include "ui/command_handler.h"

namespace vantorelle {
namespace fs = std::filesystem;
namespace {

// Documents in a folder of its own; the file cannot be removed when `refuse_remove` is set, and
// `while_reading` runs when the taken file is read: another program acting between AutoSend's steps.
class TestFiles : public DirectoryFiles {
  public:
    explicit TestFiles(std::optional<std::string> documents) : DirectoryFiles(std::move(documents)) {}
    bool remove_file(const std::string& path) override {
        return !refuse_remove && DirectoryFiles::remove_file(path);
    }
    std::optional<std::vector<uint8_t>> read_file(const std::string& path, uint64_t offset, std::size_t max_bytes,
                                                  ReadAccess access, FileError* error) override {
        // The hook is emptied before it is called, so it runs for the first read only and later
        // reads go straight to the file.
        if (while_reading) std::exchange(while_reading, {})();
        return DirectoryFiles::read_file(path, offset, max_bytes, access, error);
    }
    bool refuse_remove = false;
    std::function<void()> while_reading;
};

// Copies bytes one to one without any conversion, so the tests also use it for UTF-8 given as
// escapes.
std::vector<uint8_t> latin1(std::string_view text) {
    return {text.begin(), text.end()};
}

std::vector<uint8_t> utf16le(std::u16string_view text) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        // Low byte first: U+0416 becomes 0x16, 0x04. No byte order mark is added; a test that
        // wants one puts U+FEFF into its text.
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A station on fakes whose documents folder is a fresh temporary folder, with the AutoSend switch as
// given (nothing: no value at all) and channel 0 on the scripted modem.
struct AutoSendStation {
    // The process id and the counter give each station its own folder, so tests running side by
    // side do not see each other's files. Anything an earlier process with the same id left there
    // is removed first.
    explicit AutoSendStation(std::optional<uint32_t> autosend_switch = 1u, bool with_files = true,
                             const std::function<void(const fs::path&)>& before_start = {})
        : base(fs::temp_directory_path() /
               ("vantorelle-autosend-" + std::to_string(::getpid()) + "-" + std::to_string(++serial))),
          files(base.string()) {
        fs::remove_all(base);
        if (autosend_switch) settings.set_dword("", "AutoSend", *autosend_switch);
        // Runs before the station is initialised, which is the only way to have files lying there
        // from "before the start". The folder has to be made first, as nothing else has created it
        // yet.
        if (before_start) {
            fs::create_directories(folder());
            before_start(drop_file());
        }
        StationPorts ports;
        ports.audio = &audio;
        ports.notifier = &notifier;
        ports.settings = &settings;
        ports.repeat_timer = &timer;
        ports.panes = &panes;
        ports.files = with_files ? &files : nullptr;
        // Set before init and start, so that the hook is in place when the first block arrives.
        station.capture_turn = &autosend_turn();
        station_init(station, ports);
        station_start(station);
        audio.deliver_all();
        install_scripted_modem(channel0());
    }
    ~AutoSendStation() {
        // The sound is shut down while the fakes it works on still exist, and before the folder is
        // removed.
        sound_destroy(station.sound);
        fs::remove_all(base);
    }
    fs::path folder() const { return base / "Vantorelle"; }
    fs::path drop_file() const { return folder() / "AutoSend.txt"; }
    // The name a file has while it is being sent. Finding this file after a block tells that
    // AutoSend took the drop file but has not deleted it.
    fs::path taken_file() const { return folder() / "AutoSend-sending.txt"; }
    Channel& channel0() { return *station.channels[0]; }
    std::u16string tx_text() { return panes.tx_pane(channel0())->text(); }
    // Hands over one block of silence and delivers it. The tests count AutoSend's chances to act
    // in calls of this.
    void feed() {
        static const std::vector<int16_t> silence(kBlockSamples, 0);
        audio.feed_block(silence.data(), kBlockSamples);
        audio.deliver_all();
    }
    void drop(const std::vector<uint8_t>& bytes) {
        fs::create_directories(folder());
        write_bytes(drop_file(), bytes);
    }

    static inline int serial = 0;
    // The order of the members matters: files is built from base, and station comes last so that
    // it is destroyed before the fakes its ports point to.
    fs::path base;
    TestFiles files;
    FakeAudioDevice audio;
    RecordingNotifier notifier;
    MemorySettings settings;
    ManualTimer timer;
    MemoryPaneHost panes;
    Station station;
};

struct DropCase {
    const char* name;
    std::vector<uint8_t> bytes;
    // The expected text without the end marker that AutoSend adds.
    std::u16string text;
};

class AutoSendDrop : public ::testing::TestWithParam<DropCase> {};

TEST_P(AutoSendDrop, NextBlockMakesChannelZeroSendTheTextEndedByTheClearingMarker) {
    AutoSendStation s;
    // Makes sure the path the test writes to is the one the station watches; otherwise the tests
    // that expect nothing to be sent could pass for the wrong reason.
    ASSERT_EQ(s.station.autosend_path, s.drop_file().string());
    s.drop(GetParam().bytes);
    const int64_t fed = s.station.waterfall.samples_fed;
    s.feed();

    EXPECT_FALSE(fs::exists(s.drop_file()));
    EXPECT_FALSE(fs::exists(s.taken_file()));
    EXPECT_EQ(s.channel0().state, kTransmit);
    EXPECT_FALSE(s.station.sound.input_open);  // capture closed from inside the block's handling
    EXPECT_TRUE(s.station.sound.output_open);
    EXPECT_EQ(ScriptedModem::rx_samples, 0);  // the block went no further than the waterfall
    EXPECT_EQ(s.station.waterfall.samples_fed, fed + kBlockSamples);
    // The marker ends the transmission and clears the transmit pane, which is why the pane is
    // empty after play_out while the text stands in the receive pane.
    EXPECT_EQ(s.tx_text(), GetParam().text + kEndMarkerClear);

    s.audio.play_out();
    EXPECT_EQ(s.channel0().state, kReceive);
    EXPECT_TRUE(s.tx_text().empty());
    EXPECT_NE(s.panes.rx_pane(s.channel0())->text().find(GetParam().text), std::u16string::npos);
    ASSERT_TRUE(s.station.sound.input_open);
    // The count is taken after the first transmission, so an unchanged count shows that the second
    // block opened no output.
    const int opens = s.audio.output_opens;
    s.feed();  // the file was taken once
    EXPECT_EQ(s.audio.output_opens, opens);
}

// The encoding has to be found from the bytes. In EightBit, 0xE9 would start a three-byte UTF-8
// sequence, but the "t" after it cannot continue one, so the text is taken as 8-bit. In Utf8, 0xD0
// 0x96 gives U+0416. The mark in Utf8MarkIsNotSent is a literal of its own because the "c" of "cq"
// would otherwise be read as another hex digit of the last escape.
INSTANTIATE_TEST_SUITE_P(SoundAutoSend, AutoSendDrop,
                         ::testing::Values(DropCase{"EightBit", latin1("cq cq de test \xE9t\xE9"),
                                                    u"cq cq de test \u00E9t\u00E9"},
                                           DropCase{"Utf8", latin1("cq de test \xC3\xA9t\xC3\xA9 \xD0\x96"),
                                                    u"cq de test \u00E9t\u00E9 \u0416"},
                                           DropCase{"Utf8MarkIsNotSent", latin1("\xEF\xBB\xBF" "cq cq de test \xC3\xA9"),
                                                    u"cq cq de test \u00E9"},
                                           DropCase{"Utf16", utf16le(u"cq cq de test \u0416\u00E9"),
                                                    u"cq cq de test \u0416\u00E9"},
                                           DropCase{"Utf16MarkIsNotSent", utf16le(u"\uFEFFcq cq de test \u0416"),
                                                    u"cq cq de test \u0416"}),
                         [](const auto& info) { return info.param.name; });

TEST(AutoSend, WaitsWhileAnotherChannelIsOpenOrChannelZeroIsNotCurrent) {
    AutoSendStation s;
    channel_open_new(s.station);
    ASSERT_EQ(s.station.current_channel, 1);
    s.drop(latin1("hello from outside"));
    // The first block arrives with channel 1 current, the second with channel 0 current and
    // channel 1 still open. Neither may take the file, and only closing channel 1 lets the third
    // block do so.
    s.feed();
    channel_activate(s.station, 0);  // current, but channel 1 is still open
    s.feed();
    EXPECT_TRUE(fs::exists(s.drop_file()));
    EXPECT_EQ(s.channel0().state, kReceive);
    EXPECT_TRUE(s.tx_text().empty());
    channel_close(s.station, 1);
    s.feed();
    EXPECT_FALSE(fs::exists(s.drop_file()));
    EXPECT_EQ(s.channel0().state, kTransmit);
}

TEST(AutoSend, FileAnotherProgramHoldsLockedWaitsForALaterBlockAndLosesNothing) {
    AutoSendStation s;
    s.drop(latin1("still being "));
    // Opened for appending, so that the later write continues the text already in the file.
    const int fd = ::open(s.drop_file().c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    // A flock belongs to the open file, not to the process, so this lock also holds against a
    // descriptor that AutoSend opens within the same test program.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    s.feed();
    EXPECT_EQ(s.channel0().state, kReceive);
    EXPECT_TRUE(s.tx_text().empty());
    ASSERT_EQ(::write(fd, "written", 7), 7);  // the writer goes on after AutoSend looked
    ::close(fd);
    s.feed();
    EXPECT_FALSE(fs::exists(s.drop_file()));
    EXPECT_FALSE(fs::exists(s.taken_file()));
    EXPECT_EQ(s.channel0().state, kTransmit);
    // Both halves arrive as one text, so the block that met the lock took nothing away.
    EXPECT_EQ(s.tx_text(), u"still being written" + std::u16string(1, kEndMarkerClear));
}

// Another program drops its next file while the first is being read: the new one is not deleted with
// the old, and goes out with the next transmission.
TEST(AutoSend, FileDroppedWhileTheLastIsReadIsKeptAndSentNext) {
    AutoSendStation s;
    s.drop(latin1("the first message"));
    // By the time of the read, the first file already has its second name, so this write creates a
    // new drop file and does not overwrite the one being read.
    s.files.while_reading = [&] { write_bytes(s.drop_file(), latin1("the second message")); };
    s.feed();
    EXPECT_EQ(s.tx_text(), u"the first message" + std::u16string(1, kEndMarkerClear));
    EXPECT_TRUE(fs::exists(s.drop_file()));
    // The second file has to wait until the first transmission is over and reception is back.
    s.audio.play_out();
    ASSERT_EQ(s.channel0().state, kReceive);
    s.feed();
    EXPECT_EQ(s.channel0().state, kTransmit);
    EXPECT_EQ(s.tx_text(), u"the second message" + std::u16string(1, kEndMarkerClear));
    EXPECT_FALSE(fs::exists(s.drop_file()));
}

// A text longer than one piece goes out whole, a piece per transmission; the file is deleted only
// after its last piece, and a character is never split between two pieces.
TEST(AutoSend, LongFileIsSentWholeInPieces) {
    for (const bool utf16 : {false, true}) {
        AutoSendStation s;
        std::u16string text;
        // Every line holds two characters that take two bytes in UTF-8, so a cut made by counting
        // bytes could fall inside one. The changing letter makes a lost or repeated piece show up
        // in the comparison.
        for (int i = 0; text.size() < 70000; ++i) text += u"line " + std::u16string(1, u'a' + i % 26) + u" \u00E9\u0416\r\n";
        text += u"end";
        std::vector<uint8_t> bytes;
        if (utf16) {
            bytes = utf16le(text);
        } else {
            // Encodes by hand: U+00E9 is below 0x800 and becomes 0xC0 | 3 and 0x80 | 0x29, which
            // is 0xC3 0xA9. Surrogate pairs are not handled, and the text has none.
            for (char16_t c : text) {
                if (c < 0x80) bytes.push_back(static_cast<uint8_t>(c));
                else if (c < 0x800) bytes.insert(bytes.end(), {static_cast<uint8_t>(0xC0 | (c >> 6)), static_cast<uint8_t>(0x80 | (c & 0x3F))});
                else bytes.insert(bytes.end(), {static_cast<uint8_t>(0xE0 | (c >> 12)), static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)), static_cast<uint8_t>(0x80 | (c & 0x3F))});
            }
        }
        s.drop(bytes);
        std::u16string sent;
        int transmissions = 0;
        // The limit keeps a file that is never used up from looping for ever. Normally the loop
        // ends at the first block that starts no transmission.
        while (transmissions < 10) {
            s.feed();
            if (s.channel0().state != kTransmit) break;
            ++transmissions;
            std::u16string piece = s.tx_text();
            ASSERT_EQ(piece.back(), kEndMarkerClear);
            // The marker is not part of the file, so it comes off before the piece is measured and
            // joined to the others.
            piece.pop_back();
            EXPECT_LE(piece.size(), kTextFileMaxChars);
            sent += piece;
            // The taken file has to stay while text is left to send, and has to be gone as soon as
            // the last piece is in the pane, before that piece has played.
            EXPECT_EQ(fs::exists(s.taken_file()), sent.size() < text.size()) << utf16;
            ui_on_command(s.station, kCmdTxKill);  // the modem is slow; the next piece needs reception
            s.audio.play_out();
            // Emptied by hand because a killed transmission may leave text behind, which would be
            // counted as part of the next piece.
            s.panes.tx_pane(s.channel0())->clear();
        }
        EXPECT_EQ(transmissions, 3) << utf16;  // 70003 characters
        // Compared with == inside EXPECT_TRUE so that a failure prints the two lengths and not the
        // whole texts.
        EXPECT_TRUE(sent == text) << utf16 << " sent " << sent.size() << " of " << text.size();
        EXPECT_FALSE(fs::exists(s.taken_file()));
        EXPECT_TRUE(s.notifier.notices.empty());
    }
}

// A link planted as the drop file would put any readable file on the air.
TEST(AutoSend, LinkOrFolderInPlaceOfTheFileIsNotFollowedAndToldOnce) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& drop, const fs::path& secret)> plant;
        const char* reason;
    } cases[] = {{"link", [](const fs::path& drop, const fs::path& secret) { fs::create_symlink(secret, drop); },
                  "is a symbolic link"},
                 {"folder", [](const fs::path& drop, const fs::path&) { fs::create_directories(drop); }, "is a folder"}};
    for (const Case& c : cases) {
        AutoSendStation s;
        // Inside the temporary base, so it goes away with it, but outside the folder that AutoSend
        // watches.
        const fs::path secret = s.base / "secret.txt";
        fs::create_directories(s.folder());
        write_bytes(secret, latin1("password"));
        c.plant(s.drop_file(), secret);
        s.feed();
        // A second block with the obstacle still there; the single notice below shows that the
        // message is not repeated.
        s.feed();
        EXPECT_EQ(s.channel0().state, kReceive) << c.what;
        EXPECT_TRUE(s.tx_text().empty()) << c.what;
        // symlink_status looks at the link itself; a plain exists on the path would follow it and
        // tell about the target.
        EXPECT_TRUE(fs::exists(fs::symlink_status(s.drop_file()))) << c.what;  // left where it was
        EXPECT_TRUE(fs::exists(secret)) << c.what;
        ASSERT_EQ(s.notifier.notices.size(), 1u) << c.what;
        EXPECT_EQ(s.notifier.notices[0].text,
                  s.drop_file().string() + ": " + c.reason + "; AutoSend does not send it.")
            << c.what;
        // Once replaced by a real file, it is sent.
        fs::remove(s.drop_file());
        // The refusal belongs to what lay there and not to the path, so the next real file goes
        // out.
        s.drop(latin1("a real message"));
        s.feed();
        EXPECT_EQ(s.tx_text(), u"a real message" + std::u16string(1, kEndMarkerClear)) << c.what;
    }
}

TEST(AutoSend, FileThatCannotBeDeletedIsNotSent) {
    AutoSendStation s;
    s.files.refuse_remove = true;
    s.drop(latin1("would repeat for ever"));
    // The file gets its second name but cannot be deleted. If it were sent all the same, each
    // later block could send it again, so the text must stay off the air. The second block checks
    // that this holds and that the notice is not repeated.
    s.feed();
    s.feed();
    EXPECT_EQ(s.channel0().state, kReceive);
    EXPECT_TRUE(s.tx_text().empty());
    EXPECT_TRUE(s.station.sound.input_open);
    EXPECT_GT(ScriptedModem::rx_samples, 0);  // the blocks go on to the channels
    EXPECT_TRUE(fs::exists(s.taken_file()));  // kept, not lost
    EXPECT_EQ(s.notifier.notices.size(), 1u);
}

TEST(AutoSend, FilesLeftFromBeforeTheStartAreDeletedUnsent) {
    // Plants both names, as a run that ended in the middle of a transmission could leave them.
    // Neither the waiting file nor the unfinished piece may go on the air after a start.
    AutoSendStation s(1u, true, [](const fs::path& file) {
        write_bytes(file, latin1("old text here"));
        write_bytes(file.parent_path() / "AutoSend-sending.txt", latin1("old piece"));
    });
    EXPECT_FALSE(fs::exists(s.drop_file()));
    EXPECT_FALSE(fs::exists(s.taken_file()));
    s.feed();
    EXPECT_EQ(s.channel0().state, kReceive);
    EXPECT_TRUE(s.tx_text().empty());
}

struct OffCase {
    const char* name;
    // No value at all and a stored 0 are separate cases, and both must mean off.
    std::optional<uint32_t> autosend_switch;
    bool with_files;
};

class AutoSendOff : public ::testing::TestWithParam<OffCase> {};

TEST_P(AutoSendOff, NothingIsTakenOrSent) {
    AutoSendStation s(GetParam().autosend_switch, GetParam().with_files);
    // An empty path is how the station marks AutoSend as off.
    EXPECT_TRUE(s.station.autosend_path.empty());
    s.drop(latin1("nobody should send this"));
    s.feed();
    EXPECT_TRUE(fs::exists(s.drop_file()));
    EXPECT_EQ(s.channel0().state, kReceive);
    // Exactly one block reached the modem: with AutoSend off, reception goes on undisturbed.
    EXPECT_EQ(ScriptedModem::rx_samples, kBlockSamples);
}

INSTANTIATE_TEST_SUITE_P(SoundAutoSend, AutoSendOff,
                         ::testing::Values(OffCase{"NoSwitch", std::nullopt, true},
                                           OffCase{"SwitchZero", 0u, true},
                                           OffCase{"NoDocumentsFolder", 1u, false}),
                         [](const auto& info) { return info.param.name; });

// Here the files port exists but cannot name a documents folder, unlike the NoDocumentsFolder row,
// where there is no port. The station is put together by hand because AutoSendStation always gives
// its files a folder.
TEST(AutoSend, UnknownDocumentsLocationLeavesItOff) {
    FakeAudioDevice audio;
    MemorySettings settings;
    settings.set_dword("", "AutoSend", 1);
    MemoryPaneHost panes;
    TestFiles nowhere(std::nullopt);
    Station station;
    StationPorts ports;
    ports.audio = &audio;
    ports.settings = &settings;
    ports.panes = &panes;
    ports.files = &nowhere;
    station.capture_turn = &autosend_turn();
    station_init(station, ports);
    EXPECT_TRUE(station.autosend_path.empty());
    // Called directly, the check has to say that it took nothing even though the switch is on.
    EXPECT_FALSE(autosend_check(station));
}

}  // namespace
}  // namespace vantorelle
