/*
 * Covers the device report from collected facts to the exported file. The first tests compare the
 * text built from a clock and a set of facts, the next one checks the dialog that shows it, and
 * the rest follow the export, which ends in a notice to the operator whether or not the file was
 * written. MemoryFiles stands in for the disk except in the last test, where a real symbolic link
 * is needed.
 */
#include "ui/device_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/memory_host.h"
#include "fakes/fixed_clock.h"
#include "memory_files.h"

namespace vantorelle {
namespace {

TEST(DeviceInfoReport, TimesComeFromTheClockLocalThenUtc) {
    FixedClock clock;
    clock.local = {2026, 12, 2, 22, 8, 30, 15, 250};
    clock.utc = {2026, 12, 2, 22, 7, 30, 15, 250};
    const std::u16string report = device_info_report({}, &clock);
    const std::u16string local =
        u"wYear         \t2026\r\nwMonth        \t12\r\nwDayOfWeek    \t2\r\n"
        u"wDay          \t22\r\nwHour         \t8\r\nwMinute       \t30\r\n"
        u"wSecond       \t15\r\nwMilliseconds \t250\r\n";
    std::u16string utc = local;
    // The hour is the first value that is exactly 8, and the four characters replaced are the tab,
    // the digit and the line end. The two times differ in nothing else, so the order of the two
    // blocks shows in this one line.
    utc.replace(utc.find(u"\t8\r\n"), 4, u"\t7\r\n");
    EXPECT_EQ(report, local + utc);
    EXPECT_EQ(device_info_report({}, nullptr), u"");  // nothing made up without a clock
}

TEST(DeviceInfoReport, SystemDisplayAndSoundSectionsInOrder) {
    DeviceFacts facts;
    facts.os_major = 6;
    facts.os_build = 12;
    facts.os_description = u"Linux";
    facts.processors = 4;
    facts.metrics = {{u"SM_CXSCREEN", 1920}};
    facts.capabilities = {{u"TECHNOLOGY", 1}, {u"HORZRES", 1920}};
    // The version 0x0203 is split into its bytes and printed as 2.3. Each bit of the format mask
    // gives one line: 1 and 4 are 11.025 kHz mono with 8 and 16 bits, 1024 is 44.1 kHz mono with
    // 16. The last value, 0, adds no lines.
    facts.inputs = {{u"Mic \u0141", 1, 2, 0x0203, 1 | 4 | 1024, 0}};
    // The facts that are not known are left out of the line, so that it starts with the name. The
    // formats come out from the lowest bit up, 4 before 2048, whatever the order they are written
    // in here.
    facts.outputs = {{u"Speaker", std::nullopt, std::nullopt, std::nullopt, 2048 | 4, 8 | 1 | 32}};
    EXPECT_EQ(device_info_report(facts, nullptr),
              u"dwMajorVersion      \t6\r\n"
              u"dwBuildNumber       \t12\r\n"
              u"szCSDVersion:       \tLinux\r\n"
              u"dwNumberOfProcessors        \t4\r\n"
              u"SM_CXSCREEN     \t1920\r\n"
              u"TECHNOLOGY    \t        1\r\n"
              u"   DT_RASDISPLAY\r\n"
              u"HORZRES       \t     1920\r\n"
              u"\r\n"
              u"Sound Input Device 0\r\n"
              u"manufacturer: 1, product: 2, ver: 2.3, name: Mic \u0141\r\n"
              u"11.025 kHz, mono, 8-bit\r\n"
              u"11.025 kHz, mono, 16-bit\r\n"
              u"44.1 kHz, mono, 16-bit\r\n"
              u"\r\n"
              u"Sound Output Device 0\r\n"
              u"name: Speaker\r\n"
              u"11.025 kHz, mono, 16-bit\r\n"
              u"44.1 kHz, stereo, 16-bit\r\n"
              u"LRVOLUME\r\n"
              u"PITCH\r\n"
              u"SAMPLEACCURATE\r\n");
}

TEST(DeviceInfoDialog, EditCloseAndExport) {
    const DialogBuilder b = device_info_description(u"text\r\n");
    EXPECT_EQ(b.caption, u"Device Info");
    const DialogControl* edit = dialog_find(b, kDeviceInfoEdit);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text, u"text\r\n");
    EXPECT_TRUE(edit->style & kDlgMultiline);
    // The lookup gives a null pointer for a control that is not there, so each one is asserted
    // before its text is read.
    ASSERT_NE(dialog_find(b, kIdOk), nullptr);
    EXPECT_EQ(dialog_find(b, kIdOk)->text, u"Close");
    ASSERT_NE(dialog_find(b, kCmdDeviceExport), nullptr);
    EXPECT_EQ(dialog_find(b, kCmdDeviceExport)->text, u"Export to file");
}

TEST(DeviceInfoExport, ReplacesTheFileOneBytePerCharacterAndTells) {
    MemoryFiles files;
    RecordingNotifier notifier;
    device_info_export_and_tell(u"old", files, notifier);
    // Each character keeps only its low byte: U+0141 becomes 0x41, the letter A, and U+00E9
    // becomes 0xE9. This second export must also leave nothing of "old" in the file.
    device_info_export_and_tell(u"A\u0141\u00e9\r\n", files, notifier);
    const std::string path = "/home/op/Documents/Vantorelle/devinfo.txt";
    ASSERT_EQ(files.written.size(), 1u);
    EXPECT_EQ(files.written.at(path), "A\x41\xe9\r\n");
    ASSERT_EQ(notifier.notices.size(), 2u);
    EXPECT_EQ(notifier.notices[1].caption, "Vantorelle");
    EXPECT_EQ(notifier.notices[1].text, "Log was saved to a file\r\n" + path);
    EXPECT_EQ(notifier.notices[1].icon, NoticeIcon::Information);
}

TEST(DeviceInfoExport, FailsWithoutAFolderOrWhenTheFileCannotBeWritten) {
    // The two ways to fail are taken in turn: no documents folder at all, and a folder in which
    // writing fails. The operator gets the same opening line for both.
    for (bool no_folder : {true, false}) {
        MemoryFiles files = no_folder ? MemoryFiles(std::nullopt) : MemoryFiles();
        files.fail_writes = !no_folder;
        RecordingNotifier notifier;
        // This call reports failure by its empty result and raises no notice, so the single notice
        // counted below belongs to device_info_export_and_tell.
        EXPECT_EQ(export_device_info(u"x", files), std::nullopt);
        device_info_export_and_tell(u"x", files, notifier);
        ASSERT_EQ(notifier.notices.size(), 1u);
        EXPECT_EQ(notifier.notices[0].text.rfind("Cannot create log file.\r\n", 0), 0u);
        EXPECT_EQ(notifier.notices[0].icon, NoticeIcon::Error);
    }
}

TEST(DeviceInfoExport, LinkInPlaceOfTheReportIsNotWrittenThroughAndTheMessageSaysWhy) {
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path() / ("vantorelle-devinfo-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "Vantorelle");
    const fs::path target = base / "precious.txt";
    std::ofstream(target) << "keep";
    // The link sits exactly where the report would go, so a plain open for writing would overwrite
    // the target.
    fs::create_symlink(target, base / "Vantorelle" / "devinfo.txt");
    DirectoryFiles files(base.string());
    RecordingNotifier notifier;
    device_info_export_and_tell(u"report", files, notifier);
    ASSERT_EQ(notifier.notices.size(), 1u);
    // The message names the full path and the reason, so the operator can find what stands in the
    // way.
    EXPECT_EQ(notifier.notices[0].text,
              "Cannot create log file.\r\n" + (base / "Vantorelle" / "devinfo.txt").string() + ": is a symbolic link");
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "keep");
    fs::remove_all(base);
}

}  // namespace
}  // namespace vantorelle
