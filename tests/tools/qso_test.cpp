/*
 * Checks how a QSO record is cleared and edited, laid out as a dialog and handed to an outside
 * logger. The hand-over reads a folder and a program from the settings, checks the paths, writes a
 * text file and then starts the program. Fakes keep the written text in a map and the starts in a
 * list, so a test can see how far a hand-over got before it failed. The last test uses a real
 * folder instead, because a symbolic link has to stand where the file belongs.
 */
#include "tools/qso.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/memory_host.h"
#include "fakes/param_name.h"
#include "memory_files.h"

namespace vantorelle {
namespace {

using Edits = std::array<std::u16string, kQsoFields>;

// A different text in each field, so that a swapped or shifted field shows up in the comparisons.
// The order is that of the dialog labels: call first, notes last.
QsoRecord filled() {
    QsoRecord qso = qso_create();
    qso.fields = {u"DL1ABC", u"Jo", u"Bonn", u"JO30", u"20m", u"599", u"579", u"nice"};
    return qso;
}

TEST(QsoRecord, ClearEmptiesEveryFieldAndApplyTakesEveryEdit) {
    QsoRecord qso = filled();
    qso_clear(qso);
    // A value-initialised array holds empty strings, so this compares every field with empty text.
    EXPECT_EQ(qso.fields, Edits{});
    const Edits edits = {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u""};
    qso_apply(qso, edits);
    EXPECT_EQ(qso.fields, edits);
}

TEST(QsoDialog, EightLabelledEditsHoldTheFieldsAndStretch) {
    const DialogBuilder b = qso_description(filled());
    EXPECT_EQ(b.caption, u"QSO");
    EXPECT_EQ(b.cx, 110);
    EXPECT_EQ(b.cy, 120);
    EXPECT_EQ(b.point_size, 9);
    const char16_t* labels[] = {u"Call", u"Name", u"QTH", u"Loc", u"Band", u"TX RST", u"RX RST", u"Notes"};
    for (int i = 0; i < kQsoFields; ++i) {
        // Labels count from 101 and edits from 201 in field order. For i = 3 the pair is 104 and
        // 204, the label reads Loc and sits at y = 12 * 3 + 2 = 38.
        const DialogControl* label = dialog_find(b, 101 + i);
        const DialogControl* edit = dialog_find(b, 201 + i);
        ASSERT_NE(label, nullptr);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(label->text, labels[i]);
        EXPECT_EQ(label->y, 12 * i + 2);
        EXPECT_EQ(edit->text, filled().fields[static_cast<std::size_t>(i)]);
        EXPECT_EQ(edit->cls, DialogClass::Edit);
        EXPECT_EQ(edit->x, 34);
        EXPECT_EQ(edit->cx, 101);
    }
    ASSERT_NE(dialog_find(b, kCmdQsoHandOver), nullptr);
    EXPECT_EQ(dialog_find(b, kCmdQsoHandOver)->text, u"MobileLog2");
    EXPECT_NE(dialog_find(b, kIdOk), nullptr);
    EXPECT_NE(dialog_find(b, kIdCancel), nullptr);
    // The stretching range covers ids 201 to 208, which are exactly the edits checked in the loop.
    EXPECT_EQ(b.stretch_first, 201);
    EXPECT_EQ(b.stretch_count, 8);
}

class QsoHandOver : public ::testing::Test {
  protected:
    // Each test starts with settings that work, so it changes only the value it is about.
    void SetUp() override {
        store.set_text("MobileLog2", "InstallDir", u"/opt/logger");
        store.set_text("MobileLog2", "ProgramName", u"logger");
    }
    // No notifier is passed, so these tests judge a refusal by the result, the map and the list of
    // starts.
    bool hand_over(const QsoRecord& qso) { return qso_hand_over(qso, u"BPSK31", store, files, launcher); }

    MemorySettings store;
    MemoryFiles files;
    RecordingLauncher launcher;
};

TEST_F(QsoHandOver, WritesSevenLinesAndStartsTheLoggerInItsFolder) {
    ASSERT_TRUE(hand_over(filled()));
    // Loc and Band stay behind; the mode is line six.
    EXPECT_EQ(files.written.at("/opt/logger/vantorelle_log.txt"),
              "DL1ABC\r\nJo\r\nBonn\r\n599\r\n579\r\nBPSK31\r\nnice\r\n");
    // A relative program name is joined to the install folder, and that folder also becomes the
    // working folder. No arguments are passed.
    EXPECT_EQ(launcher.calls, (std::vector<LaunchCall>{{"/opt/logger/logger", {}, "/opt/logger"}}));
}

TEST_F(QsoHandOver, OneBytePerCharacterAndLineBreaksInsideAFieldBecomeSpaces) {
    QsoRecord qso = qso_create();
    qso.fields[0] = u"\u00c4\u0141\u20ac";  // Latin-1, then two outside it: only the low byte
    qso.fields[7] = u"two\r\nlines";
    ASSERT_TRUE(hand_over(qso));
    // Empty fields still write their line break, which keeps every value on its fixed line. The
    // low bytes of U+00C4, U+0141 and U+20AC are C4, 41 and AC. CR and LF are replaced one for
    // one, hence two spaces between the words.
    const std::string expected = "\xc4\x41\xac\r\n\r\n\r\n\r\n\r\nBPSK31\r\ntwo  lines\r\n";
    EXPECT_EQ(files.written.at("/opt/logger/vantorelle_log.txt"), expected);
}

TEST_F(QsoHandOver, AbsoluteProgramAndTrailingSlashOnTheFolder) {
    store.set_text("MobileLog2", "InstallDir", u"/opt/l\u00f6g/");
    store.set_text("MobileLog2", "ProgramName", u"/usr/bin/logger");
    ASSERT_TRUE(hand_over(filled()));
    // The trailing slash is dropped before joining, so no double slash appears. Paths are
    // converted to UTF-8, where U+00F6 takes the two bytes C3 B6, unlike the file's contents with
    // one byte per character.
    EXPECT_EQ(files.written.count("/opt/l\xc3\xb6g/vantorelle_log.txt"), 1u);
    // An absolute program is used as it stands, while the install folder remains the place of the
    // file and the working folder.
    EXPECT_EQ(launcher.calls, (std::vector<LaunchCall>{{"/usr/bin/logger", {}, "/opt/l\xc3\xb6g"}}));
}

TEST_F(QsoHandOver, AFailedStartStillCountsAsHandedOver) {
    // The file is already written when the start is tried, and the result reports success even
    // though the launcher returns false.
    launcher.succeed = false;
    EXPECT_TRUE(hand_over(filled()));
}

// Each case spoils one condition of a hand-over that would otherwise succeed; the flags and the
// pointer choose which.
struct MissingCase {
    const char* what;
    bool drop_group;
    const char* empty_value;  // a value set to the empty text
    bool fail_write;
};

class QsoHandOverFails : public QsoHandOver, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(QsoHandOverFails, NothingWrittenOrStarted) {
    const MissingCase& c = GetParam();
    // Stays without any group, unlike the fixture's store, in which a value can be emptied while
    // its group remains.
    MemorySettings empty;
    if (c.empty_value) store.set_text("MobileLog2", c.empty_value, u"");
    files.fail_writes = c.fail_write;
    const SettingsStore& used = c.drop_group ? static_cast<const SettingsStore&>(empty) : store;
    EXPECT_FALSE(qso_hand_over(filled(), u"BPSK31", used, files, launcher)) << c.what;
    EXPECT_TRUE(files.written.empty()) << c.what;
    EXPECT_TRUE(launcher.calls.empty()) << c.what;
}

// The descriptions contain spaces, but GoogleTest accepts only letters, digits and underscores in
// a case name, so they go through a conversion.
INSTANTIATE_TEST_SUITE_P(Cases, QsoHandOverFails,
                         ::testing::Values(MissingCase{"no logger installed", true, nullptr, false},
                                           MissingCase{"no folder", false, "InstallDir", false},
                                           MissingCase{"no program", false, "ProgramName", false},
                                           MissingCase{"file cannot be written", false, nullptr, true}),
                         [](const ::testing::TestParamInfo<MissingCase>& info) {
                             return param_name(info.param.what);
                         });

TEST_F(QsoHandOver, FromTheDialogClearsOnlyWhenItWorked) {
    const Edits edits = filled().fields;
    QsoRecord qso = qso_create();
    // An empty program name makes the first attempt fail after the edits have been taken into the
    // record.
    store.set_text("MobileLog2", "ProgramName", u"");
    EXPECT_FALSE(qso_dialog_hand_over(qso, edits, u"RTTY", store, files, launcher));
    EXPECT_EQ(qso.fields, edits);  // the dialog stays open with what was entered

    store.set_text("MobileLog2", "ProgramName", u"logger");
    // The same record is used again. Success empties it, and the file shows that the edits were
    // written before the clearing.
    EXPECT_TRUE(qso_dialog_hand_over(qso, edits, u"RTTY", store, files, launcher));
    EXPECT_EQ(qso.fields, Edits{});
    EXPECT_EQ(files.written.at("/opt/logger/vantorelle_log.txt"),
              "DL1ABC\r\nJo\r\nBonn\r\n599\r\n579\r\nRTTY\r\nnice\r\n");
}

struct LoggerPathCase {
    const char* name;
    const char16_t* folder;
    const char16_t* program;
    const char* not_program;  // the launcher finds nothing runnable there
    const char* told;         // the end of the message, or null when the hand-over goes ahead
};

class LoggerPaths : public QsoHandOver, public ::testing::WithParamInterface<LoggerPathCase> {};

// Stored paths that climb, hide a step or lead to nothing runnable are refused before anything is
// written, and the operator is told which value it was.
TEST_P(LoggerPaths, AreCheckedBeforeAnythingIsWritten) {
    const LoggerPathCase& c = GetParam();
    store.set_text("MobileLog2", "InstallDir", c.folder);
    store.set_text("MobileLog2", "ProgramName", c.program);
    // The guard matters: a std::string must not be built from a null pointer.
    if (c.not_program) launcher.not_programs.insert(c.not_program);
    RecordingNotifier notifier;
    const bool done = qso_hand_over(filled(), u"BPSK31", store, files, launcher, &notifier);
    // Accepted paths must start the logger exactly once and leave the operator undisturbed.
    if (!c.told) {
        EXPECT_TRUE(done);
        EXPECT_EQ(launcher.calls.size(), 1u);
        EXPECT_TRUE(notifier.notices.empty());
        return;
    }
    EXPECT_FALSE(done);
    EXPECT_TRUE(files.written.empty());
    EXPECT_TRUE(launcher.calls.empty());
    ASSERT_EQ(notifier.notices.size(), 1u);
    const std::string& text = notifier.notices[0].text;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("The outside logger is not started:\r\n", 0), 0u) << text;
    EXPECT_NE(text.find(c.told), std::string::npos) << text;
}

// The root folder is accepted although it ends in a slash. A step of one dot, two dots or nothing
// refuses the folder. A relative program is reported after joining: ../../bin/sh under /opt/logger
// is told as /opt/logger/../../bin/sh. The last case has well-formed paths and fails only because
// the launcher finds nothing runnable.
INSTANTIATE_TEST_SUITE_P(
    Stored, LoggerPaths,
    ::testing::Values(
        LoggerPathCase{"PlainPaths", u"/opt/logger", u"bin/logger", nullptr, nullptr},
        LoggerPathCase{"RootFolder", u"/", u"logger", nullptr, nullptr},
        LoggerPathCase{"RelativeFolder", u"opt/logger", u"logger", nullptr, "folder \"opt/logger\""},
        LoggerPathCase{"FolderClimbs", u"/opt/logger/../../etc", u"logger", nullptr, "folder \"/opt/logger/../../etc\""},
        LoggerPathCase{"FolderWithDotStep", u"/opt/./logger", u"logger", nullptr, "folder"},
        LoggerPathCase{"FolderWithEmptyStep", u"/opt//logger", u"logger", nullptr, "folder"},
        LoggerPathCase{"ProgramClimbs", u"/opt/logger", u"../../bin/sh", nullptr, "\"/opt/logger/../../bin/sh\""},
        LoggerPathCase{"AbsoluteProgramClimbs", u"/opt/logger", u"/usr/bin/../../bin/sh", nullptr, "is not a program file"},
        LoggerPathCase{"ProgramWithLineBreak", u"/opt/logger", u"log\nger", nullptr, "is not a program file"},
        LoggerPathCase{"NothingRunnable", u"/opt/logger", u"logger", "/opt/logger/logger",
                       "\"/opt/logger/logger\" is not a program file."}),
    [](const auto& info) { return std::string(info.param.name); });

// The notifier is optional, so the refusal has to work without one and shows only in the result.
TEST_F(QsoHandOver, ARefusedPathIsStillQuietWithoutANotifier) {
    store.set_text("MobileLog2", "ProgramName", u"../sh");
    EXPECT_FALSE(hand_over(filled()));
    EXPECT_TRUE(files.written.empty());
}

// Here the program name was never stored, which is a different state from a name stored as empty
// text; both must fail.
TEST_F(QsoHandOver, MissingValueInAnExistingGroupFails) {
    MemorySettings partial;
    partial.set_text("MobileLog2", "InstallDir", u"/opt/logger");
    EXPECT_FALSE(qso_hand_over(filled(), u"BPSK31", partial, files, launcher));
    EXPECT_TRUE(launcher.calls.empty());
}

// On the real file system: a link planted as the hand-over file would overwrite whatever it names.
TEST(QsoHandOverOnDisk, LinkInPlaceOfTheFileIsNotWrittenThroughAndNothingStarts) {
    namespace fs = std::filesystem;
    // The process id keeps simultaneous runs apart. Removing the folder first clears what an
    // earlier process with the same id may have left.
    const fs::path folder = fs::temp_directory_path() / ("vantorelle-logger-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path program = folder / "logger";
    std::ofstream(program) << "#!/bin/sh\n";
    fs::permissions(program, fs::perms::owner_all);
    const fs::path target = folder / "precious.txt";
    std::ofstream(target) << "keep";
    // The link names an existing file, so a write that followed it would change the word kept
    // there.
    fs::create_symlink(target, folder / kQsoHandOverFile);
    MemorySettings store;
    store.set_text(kQsoLoggerGroup, "InstallDir", std::u16string(folder.u16string()));
    store.set_text(kQsoLoggerGroup, "ProgramName", u"logger");
    // The hand-over folder comes from the settings, so no documents location is needed.
    DirectoryFiles files(std::nullopt);
    RecordingLauncher launcher;
    EXPECT_FALSE(qso_hand_over(filled(), u"BPSK31", store, files, launcher));
    EXPECT_TRUE(launcher.calls.empty());
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "keep");
    fs::remove(folder / kQsoHandOverFile);
    // With the link gone the same settings succeed, which shows that the link alone caused the
    // refusal.
    EXPECT_TRUE(qso_hand_over(filled(), u"BPSK31", store, files, launcher));  // a real file is written
    // Asks about the entry itself. A status call that follows links would also accept a link to a
    // regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / kQsoHandOverFile)));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace vantorelle
