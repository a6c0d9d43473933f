/*
 * Checks the per-channel receive log, from switching it on to its closing line. Text arrives in
 * pieces marked as received or sent, and the log adds a stamp where a line begins and a break
 * where the direction changes. The first tests drive the log directly on a temporary folder, the
 * next ones plant obstacles or make writes fail, and the last ones go through the station's
 * command and menu. An open log goes on using its ports, so each test ends the log before its
 * files and clock disappear.
 */
#include "tools/receive_log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "channel/channel.h"
#include "fakes/fixed_clock.h"
#include "model/commands.h"
#include "platform/files.h"
#include "ui/menus.h"
#include "ui/ui_fixture.h"

namespace vantorelle {
namespace {

namespace fs = std::filesystem;

// A documents location of its own per test, removed afterwards.
struct TempDocuments {
    TempDocuments() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string unique = std::string(info->test_suite_name()) + "." + info->name();
        // Names of parameterised tests contain slashes, which would turn the folder name into
        // nested folders.
        for (char& c : unique)
            if (c == '/') c = '_';
        root = fs::temp_directory_path() / ("vantorelle-log-" + unique);
        // A run that was broken off leaves its folder behind, and old log text would spoil the
        // exact comparisons.
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~TempDocuments() { fs::remove_all(root); }
    // File numbers start at 1 while the switch takes an index from 0, so index 3 belongs to
    // log(4).
    fs::path log(int n) const { return root / "Vantorelle" / ("Channel" + std::to_string(n) + ".log"); }
    fs::path root;
};

// Binary mode keeps CR and LF as they were written. A file that cannot be opened reads as empty
// text.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The break in front puts the line on its own even when the file ends in the middle of one. The
// times match the clock set by the fixtures.
const std::string kStarted = "\r\n--- Logging started at 2007-12-21 13:45 UTC ---\r\n";
const std::string kStopped = "\r\n--- Logging stopped at 2007-12-21 13:45 UTC ---\r\n";
const std::string kRx = "RX (2007-12-21 13:45Z): ";
const std::string kTx = "TX (2007-12-21 13:45Z): ";

// The order of the members matters: the folder is made before the files object that takes its
// path, and the log comes last.
struct LogFixture : ::testing::Test {
    LogFixture() : files(docs.root.string()) { clock.set(2007, 12, 21, 13, 45); }
    // Runs before the members are destroyed, so a closing line can still reach the file and the
    // clock. A log that is already off is left alone.
    ~LogFixture() override { receive_log_close(log); }
    LogPorts ports() { return {&files, &clock, &notifier, nullptr}; }
    bool on(int index = 0) { return receive_log_switch(log, true, index, ports()); }
    void off(int index = 0) { receive_log_switch(log, false, index, ports()); }
    // Returns what follows the opening line. If that line is missing, a marker goes in front of
    // the whole text, so the comparison fails and prints what was there.
    std::string body(int n = 1) const {
        const std::string all = read_file(docs.log(n));
        return all.rfind(kStarted, 0) == 0 ? all.substr(kStarted.size()) : "<no opening line>" + all;
    }

    TempDocuments docs;
    DirectoryFiles files;
    FixedClock clock;
    RecordingNotifier notifier;
    ReceiveLog log;
};

TEST_F(LogFixture, OpensChannelFileByIndexAppendingAfterALineBreak) {
    fs::create_directories(docs.log(4).parent_path());
    // Ends without a line break, so the opening line has to bring its own.
    std::ofstream(docs.log(4), std::ios::binary) << "earlier";
    ASSERT_TRUE(on(3));
    EXPECT_TRUE(log.open);
    EXPECT_EQ(read_file(docs.log(4)), "earlier" + kStarted);

    EXPECT_TRUE(on(3));  // already on: no second opening line
    EXPECT_TRUE(receive_log_switch(log, false, 3, ports()));
    EXPECT_FALSE(log.open);
    EXPECT_TRUE(receive_log_switch(log, false, 3, ports()));  // already off: nothing
    EXPECT_EQ(read_file(docs.log(4)), "earlier" + kStarted + kStopped);
    // The index alone decides which file is created; the first channel's file must not appear.
    EXPECT_FALSE(fs::exists(docs.log(1)));
}

TEST_F(LogFixture, StampIsZeroPaddedUtc) {
    clock.local.hour = 23;  // the local time must not be used
    // Single digits in month, day, hour and minute show the padding. The seconds are set but do
    // not appear in the stamp.
    clock.utc = DateTime{.year = 2008, .month = 1, .day = 2, .hour = 4, .minute = 5, .second = 6};
    EXPECT_EQ(receive_log_stamp(clock), "2008-01-02 04:05");
}

struct Piece {
    // 0 is received text and 1 is sent text.
    int dir;
    std::u16string text;
};

struct WriteCase {
    const char* name;
    std::vector<Piece> pieces;
    std::string expected;
};

class LogWrite : public LogFixture, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(LogWrite, WritesStampedLinesPerDirection) {
    ASSERT_TRUE(on());
    for (const Piece& p : GetParam().pieces) receive_log_write(log, p.text, p.dir);
    EXPECT_EQ(body(), GetParam().expected);
}

// CR ends a line at once, and an LF straight after it in the same direction is swallowed. So a,
// CR, LF, LF, b gives one ended line, one stamped empty line and the start of a third. An LF from
// the other direction is not part of that pair and gets its own stamped line. Characters keep
// their low byte: U+0141 becomes 41 and U+00E9 becomes E9.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogWrite,
    ::testing::Values(WriteCase{"DirectionChangesStartNewLines",
                                {{0, u"a"}, {0, u"b"}, {1, u"c"}, {0, u"d"}},
                                kRx + "ab\r\n" + kTx + "c\r\n" + kRx + "d"},
                      WriteCase{"CrLfEndsOneLineAndASecondLfIsAnEmptyLine",
                                {{0, u"a"}, {0, u"\r"}, {0, u"\n"}, {0, u"\n"}, {0, u"b"}},
                                kRx + "a\r\n" + kRx + "\r\n" + kRx + "b"},
                      WriteCase{
                          "LoneLfEndsTheLine", {{0, u"a"}, {0, u"\n"}, {0, u"b"}}, kRx + "a\r\n" + kRx + "b"},
                      WriteCase{"LfOfTheOtherDirectionAfterCrIsKept",
                                {{0, u"a"}, {0, u"\r"}, {1, u"\n"}},
                                kRx + "a\r\n" + kTx + "\r\n"},
                      WriteCase{"SentLineBrokenByReceivedText",
                                {{1, u"x"}, {0, u"y"}, {1, u"z"}, {1, u"\r"}, {1, u"\n"}},
                                kTx + "x\r\n" + kRx + "y\r\n" + kTx + "z\r\n"},
                      WriteCase{"OneBytePerCharacterAndControlNames",
                                {{0, u"\u0141"}, {0, u"\u00e9"}, {0, u"\t"}, {0, u"<BEL>"}},
                                kRx + "\x41\xe9\t<BEL>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogFixture, EachLineCarriesTheMinuteItBegan) {
    ASSERT_TRUE(on());
    receive_log_write(log, u"a", 0);
    // The minute changes in the middle of a line. The stamp is made when a line's first character
    // arrives, so b stays under 13:45 and c, after the CR, gets 13:46.
    clock.set(2007, 12, 21, 13, 46);
    receive_log_write(log, u"b", 0);  // same line: no new stamp
    receive_log_write(log, u"\r", 0);
    receive_log_write(log, u"c", 0);
    EXPECT_EQ(body(), kRx + "ab\r\nRX (2007-12-21 13:46Z): c");
}

TEST_F(LogFixture, NothingIsWrittenWhileOff) {
    receive_log_write(log, u"a", 0);
    // Writing to a log that is off must not even create the file.
    EXPECT_FALSE(fs::exists(docs.log(1)));
    ASSERT_TRUE(on());
    off();
    receive_log_write(log, u"b", 1);
    // Between the opening and the closing line there is nothing: neither the piece before
    // switching on nor the one after switching off was kept.
    EXPECT_EQ(body(), kStopped);
}

// The first session ends inside a sent line. In the second, the received stamp follows the opening
// line directly; remembered state would put another break between them.
TEST_F(LogFixture, ReopeningStartsAFreshLineInReceiveDirection) {
    ASSERT_TRUE(on());
    receive_log_write(log, u"a", 1);
    off();
    ASSERT_TRUE(on());
    receive_log_write(log, u"b", 0);
    EXPECT_EQ(body(), kTx + "a" + kStopped + kStarted + kRx + "b");
}

TEST(ReceiveLogOpen, StaysOffWithoutAPlaceToWrite) {
    FixedClock clock;
    TempDocuments docs;
    DirectoryFiles unknown(std::nullopt);
    DirectoryFiles good(docs.root.string());
    // The message is null where a port is absent. A notifier is present in every case, so the test
    // can tell a reported failure from a silent one.
    struct Case {
        const char* what;
        Files* files;
        Clock* clock;
        const char* told;  // the operator's message, or nothing
    } cases[] = {{"no documents folder", &unknown, &clock, "Cannot start logging: there is no documents folder."},
                 {"no files port", nullptr, &clock, nullptr},
                 {"no clock", &good, nullptr, nullptr}};
    for (const Case& c : cases) {
        RecordingNotifier notifier;
        ReceiveLog log;
        EXPECT_FALSE(receive_log_switch(log, true, 0, {c.files, c.clock, &notifier, nullptr})) << c.what;
        EXPECT_FALSE(log.open) << c.what;
        // Writing to and closing a log that never opened must do nothing, and above all add no
        // second message.
        receive_log_write(log, u"a", 0);
        receive_log_close(log);
        ASSERT_EQ(notifier.notices.size(), c.told ? 1u : 0u) << c.what;
        if (c.told) {
            EXPECT_EQ(notifier.notices[0].text, c.told);
        }
    }
}

// Something other than a regular file planted where the log belongs is never written through.
TEST(ReceiveLogOpen, RefusesALinkFolderOrPipeInPlaceOfTheFileAndSaysWhy) {
    // Each case plants one obstacle at the log's path. The dangling link matters because opening
    // it for creation could make a file at its target. The pipe matters because opening one for
    // writing normally waits until a reader appears.
    struct Case {
        const char* what;
        std::function<void(const fs::path& log, const fs::path& elsewhere)> plant;
        const char* reason;
    } cases[] = {
        {"link to a file", [](const fs::path& log, const fs::path& other) { fs::create_symlink(other, log); },
         "is a symbolic link"},
        {"dangling link", [](const fs::path& log, const fs::path&) { fs::create_symlink("/nonexistent/x", log); },
         "is a symbolic link"},
        {"folder", [](const fs::path& log, const fs::path&) { fs::create_directories(log); }, "is a folder"},
        {"pipe", [](const fs::path& log, const fs::path&) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); },
         "is not a regular file"},
    };
    for (const Case& c : cases) {
        TempDocuments docs;
        FixedClock clock;
        DirectoryFiles files(docs.root.string());
        RecordingNotifier notifier;
        const fs::path other = docs.root / "precious.txt";
        std::ofstream(other, std::ios::binary) << "keep";
        // The folder has to exist first, since neither a link nor a pipe creates its parents.
        fs::create_directories(docs.log(1).parent_path());
        c.plant(docs.log(1), other);
        ReceiveLog log;
        EXPECT_FALSE(receive_log_switch(log, true, 0, {&files, &clock, &notifier, nullptr})) << c.what;
        EXPECT_FALSE(log.open) << c.what;
        EXPECT_EQ(read_file(other), "keep") << c.what;
        ASSERT_EQ(notifier.notices.size(), 1u) << c.what;
        // The message names the full path and the kind of obstacle, so the operator can find and
        // remove it.
        EXPECT_EQ(notifier.notices[0].text,
                  "Cannot start logging to " + docs.log(1).string() + ": " + c.reason + ".")
            << c.what;
        EXPECT_EQ(notifier.notices[0].icon, NoticeIcon::Error);
    }
}

// Files whose log accepts a given number of writes, then fails as a full disk does.
struct FailingFiles : DirectoryFiles {
    FailingFiles() : DirectoryFiles(std::string("/documents")) {}
    // Holds a reference to its owner, so a test can change the allowance while the log has the
    // file open. The owner must therefore outlive the log.
    struct File : AppendFile {
        explicit File(FailingFiles& owner) : owner(owner) {}
        bool write(std::string_view bytes, FileError* error) override {
            // The count is tested before it is lowered: with 2 left, two writes pass and the third
            // fails. It goes on falling below zero, so a test sets it afresh to let writes through
            // again.
            if (owner.writes_left-- <= 0) {
                if (error) *error = {FileFault::Failed, "No space left on device"};
                return false;
            }
            owner.written += bytes;
            return true;
        }
        FailingFiles& owner;
    };
    // Nothing is created on disk; the documents path serves only to build the names that the tests
    // compare.
    bool make_folder(const std::string&) override { return true; }
    std::unique_ptr<AppendFile> open_append(const std::string& path, FileError*) override {
        opened = path;
        return std::make_unique<File>(*this);
    }
    // With the default of 0 even the first write fails.
    int writes_left = 0;
    std::string written;
    std::string opened;
};

std::string write_failure(const std::string& path) {
    return "Logging stopped: " + path + " cannot be written (No space left on device).";
}

TEST(ReceiveLogFailure, FailedWriteTurnsLoggingOffWithoutClosingLineAndIsToldOnce) {
    FailingFiles files;
    FixedClock clock;
    clock.set(2007, 12, 21, 13, 45);
    RecordingNotifier notifier;
    CountingEvents shell;
    files.writes_left = 2;  // the opening line and one character
    ReceiveLog log;
    ASSERT_TRUE(receive_log_switch(log, true, 9, {&files, &clock, &notifier, &shell}));
    // Index 9 gives number 10, written without padding.
    EXPECT_EQ(files.opened, "/documents/Vantorelle/Channel10.log");
    receive_log_write(log, u"a", 0);
    EXPECT_TRUE(log.open);
    EXPECT_TRUE(notifier.notices.empty());
    // The third write is the one refused, and the log turns itself off within this call.
    receive_log_write(log, u"b", 0);
    EXPECT_FALSE(log.open);
    EXPECT_EQ(shell.channel_menus, 1);  // the Logging mark is redrawn off
    // Writes would succeed again from here, yet c and d must not arrive: the log stays off until
    // it is switched on. Closing it adds no line either.
    files.writes_left = 10;
    receive_log_write(log, u"c", 0);
    receive_log_write(log, u"d", 0);
    receive_log_close(log);
    // Two writes were enough for the opening line, the stamp and the letter, so a stamp goes out
    // together with its first character.
    EXPECT_EQ(files.written, kStarted + kRx + "a");
    ASSERT_EQ(notifier.notices.size(), 1u);
    EXPECT_EQ(notifier.notices[0].text, write_failure("/documents/Vantorelle/Channel10.log"));
}

TEST(ReceiveLogFailure, FailedOpeningLineStillLogs) {
    FailingFiles files;
    FixedClock clock;
    clock.set(2007, 12, 21, 13, 45);
    ReceiveLog log;
    // No writes are allowed yet, so the opening line is lost, but the switch still reports
    // success. Notifier and shell are null, so the failure must not reach for them.
    ASSERT_TRUE(receive_log_switch(log, true, 0, {&files, &clock, nullptr, nullptr}));
    EXPECT_TRUE(log.open);
    // The lost opening line has already taken the count to -1, so it is set to allow exactly one
    // write.
    files.writes_left = 1;
    receive_log_write(log, u"a", 0);
    EXPECT_EQ(files.written, kRx + "a");
}

// Through the station: the Logging command, the Channels menu's mark, the channel's paths and its close.
struct StationLog : UiFixture {
    StationLog() : files(docs.root.string()) {
        clock.set(2007, 12, 21, 13, 45);
        station.ports.files = &files;
        station.ports.clock = &clock;
    }
    // The station outlives the clock and the folder: its logs end while they are still here.
    ~StationLog() {
        // A channel slot can be empty, so it is tested before its log is touched.
        for (auto& c : station.channels)
            if (c) receive_log_close(c->log);
    }
    // Picks the item by its command from a freshly built menu, so the text shows the present state
    // of the mark.
    std::string logging_item() {
        for (const MenuItem& item : build_channels_menu(station).items)
            if (item.command == kCmdLogging) return menu_dump({item});
        return "<none>";
    }
    TempDocuments docs;
    DirectoryFiles files;
    FixedClock clock;
};

TEST(StationLogging, CommandSwitchesTheCurrentChannelsLogAndItsMark) {
    StationLog f;
    EXPECT_EQ(f.logging_item(), "Logging 17055\n");
    // Setting up may already have caused redraws, so only the growth after the command counts.
    const int menus_before = f.events.channel_menus;
    f.command(kCmdLogging);
    EXPECT_TRUE(f.current().log.open);
    EXPECT_EQ(f.logging_item(), "Logging 17055 [x]\n");
    EXPECT_GT(f.events.channel_menus, menus_before);
    EXPECT_TRUE(f.host.features.empty());  // handled in the core

    channel_put_rx_char(f.current(), 'h');
    // Character 7 reaches the log under its name, as <BEL>. The echoed k then changes the
    // direction and starts a sent line.
    channel_put_rx_char(f.current(), 7);
    channel_echo_tx_char(f.current(), 'k');
    f.command(kCmdLogging);
    EXPECT_FALSE(f.current().log.open);
    EXPECT_EQ(f.logging_item(), "Logging 17055\n");
    EXPECT_EQ(read_file(f.docs.log(1)), kStarted + kRx + "h<BEL>\r\n" + kTx + "k" + kStopped);
}

TEST(StationLogging, ClosingTheStationWritesTheClosingLine) {
    StationLog f;
    f.command(kCmdLogging);
    channel_put_rx_char(f.current(), 'a');
    ASSERT_TRUE(station_close(f.station));
    // Read before the fixture's destructor closes the logs, so the closing line can only come from
    // closing the station.
    EXPECT_EQ(read_file(f.docs.log(1)), kStarted + kRx + "a" + kStopped);
}

TEST(StationLogging, AWriteFailureIsToldOnceAndTheMarkGoesOff) {
    UiFixture f;
    FailingFiles files;
    FixedClock clock;
    clock.set(2007, 12, 21, 13, 45);
    f.station.ports.files = &files;
    f.station.ports.clock = &clock;
    // Enough for the opening line and the stamped a. The b fails and turns the log off, and the c
    // finds it off, so a single message results.
    files.writes_left = 2;
    f.command(kCmdLogging);
    ASSERT_TRUE(f.current().log.open);
    const int menus_before = f.events.channel_menus;
    for (char c : std::string("abc")) channel_put_rx_char(f.current(), c);
    EXPECT_FALSE(f.current().log.open);
    EXPECT_GT(f.events.channel_menus, menus_before);
    EXPECT_EQ(menu_dump(build_channels_menu(f.station).items).find("[x]"), std::string::npos);
    ASSERT_EQ(f.notifier.notices.size(), 1u);
    EXPECT_EQ(f.notifier.notices[0].text, write_failure("/documents/Vantorelle/Channel1.log"));
    f.station.ports.files = nullptr;  // the fakes go before the station
}

TEST(StationLogging, WithoutFilesPortLoggingStaysOff) {
    UiFixture f;
    FixedClock clock;
    // Only the clock is supplied, so the command runs but has nowhere to write, and the menu must
    // show no mark.
    f.station.ports.clock = &clock;
    f.command(kCmdLogging);
    EXPECT_FALSE(f.current().log.open);
    const Menu menu = build_channels_menu(f.station);
    EXPECT_EQ(menu_dump(menu.items).find("[x]"), std::string::npos);
}

}  // namespace
}  // namespace vantorelle
