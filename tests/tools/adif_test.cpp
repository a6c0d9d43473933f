// The ADIF contacts log: the mode names against the format's enumeration, the record's fields and
// lengths, and the appends on a real folder.
#include "tools/adif.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/directory_files.h"
#include "modems/mode_table.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace vantorelle {
namespace {

namespace fs = std::filesystem;

// One row of the mapping: the program's mode and submode numbers, and the two strings the log must
// carry for them.
struct ModeCase {
    const char* name;
    int32_t mode, submode;
    const char* adif_mode;
    const char* adif_submode;
};

class AdifModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(AdifModes, AreTheFormatsEnumeration) {
    const ModeCase& c = GetParam();
    const AdifMode m = adif_mode(c.mode, c.submode);
    // EXPECT_STREQ tells a null pointer from an empty string, so a mode or submode without a name
    // has to come back as "" and not as null.
    EXPECT_STREQ(m.mode, c.adif_mode);
    EXPECT_STREQ(m.submode, c.adif_submode);
}

// A submode number has a meaning only together with its mode: 33000 is THROB1 for Throb but THRBX1
// for Throbx, and 33013 names an Olivia submode but none for Contestia. Submode 0 of Throb gives
// the same name as 33001. Olivia 33011 keeps its mode and leaves the submode empty, while a mode
// number outside the table leaves both empty.
INSTANTIATE_TEST_SUITE_P(
    Modes, AdifModes,
    ::testing::Values(ModeCase{"Bpsk31", kModeBpsk31, 0, "PSK", "PSK31"},
                      ModeCase{"Qpsk31", kModeQpsk31, 0, "PSK", "QPSK31"},
                      ModeCase{"Bpsk63", kModePsk63, 0, "PSK", "PSK63"},
                      ModeCase{"RttyDefault", kModeRtty, 0, "RTTY", ""},
                      ModeCase{"RttyDwd50", kModeRtty, 33020, "RTTY", ""},
                      ModeCase{"Cw", kModeCw, 0, "CW", ""},
                      ModeCase{"Mfsk16", kModeMfsk16, 0, "MFSK", "MFSK16"},
                      ModeCase{"Mfsk8", kModeMfsk8, 0, "MFSK", "MFSK8"},
                      ModeCase{"Throb1", kModeThrob, 33000, "THRB", "THROB1"},
                      ModeCase{"ThrobDefaultIs2Tps", kModeThrob, 0, "THRB", "THROB2"},
                      ModeCase{"Throb2", kModeThrob, 33001, "THRB", "THROB2"},
                      ModeCase{"Throb4", kModeThrob, 33002, "THRB", "THROB4"},
                      ModeCase{"Throbx1", kModeThrobx, 33000, "THRB", "THRBX1"},
                      ModeCase{"Throbx2", kModeThrobx, 33001, "THRB", "THRBX2"},
                      ModeCase{"FeldHell", kModeFeldhell, 0, "HELL", ""},
                      ModeCase{"Olivia4_250", kModeOlivia, 33010, "OLIVIA", "OLIVIA 4/250"},
                      ModeCase{"Olivia4_500HasNoSubmode", kModeOlivia, 33011, "OLIVIA", ""},
                      ModeCase{"Olivia16_500", kModeOlivia, 33012, "OLIVIA", "OLIVIA 16/500"},
                      ModeCase{"Olivia16_1000", kModeOlivia, 33013, "OLIVIA", "OLIVIA 16/1000"},
                      ModeCase{"Olivia8_250", kModeOlivia, 33014, "OLIVIA", "OLIVIA 8/250"},
                      ModeCase{"Olivia8_500", kModeOlivia, 33015, "OLIVIA", "OLIVIA 8/500"},
                      ModeCase{"Olivia32_1000", kModeOlivia, 33016, "OLIVIA", "OLIVIA 32/1000"},
                      ModeCase{"Contestia", kModeContestia, 33013, "CONTESTI", ""},
                      ModeCase{"Rttym", kModeRttym, 33015, "RTTYM", ""},
                      ModeCase{"Ax25", kModeAx25, 0, "PKT", ""},
                      ModeCase{"OutOfTable", 16, 0, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A contact with awkward values on purpose: accented letters, a line break inside a field, angle
// brackets, and characters with no ASCII form. The band is left unset so that it has to come from
// the frequency. The other tests rely on the call DL1ABC.
AdifContact sample() {
    AdifContact c;
    c.call = u"DL1ABC";
    c.name = u"J\u00fcrgen";  // Jürgen
    c.qth = u"K\u00f6ln\r\nPorz";
    c.gridsquare = u"JO30";
    c.rst_sent = u"599";
    c.rst_rcvd = u"579";
    c.comment = u"<tnx> \u0416 \U0001F600";
    c.station_callsign = u"G4XYZ";
    c.my_gridsquare = u"IO91";
    c.mode = kModeOlivia;
    c.submode = 33012;
    c.freq_hz = 14071500;
    c.year = 2026;
    c.month = 3;
    c.day = 7;
    c.hour = 9;
    c.minute = 5;
    c.second = 2;
    return c;
}

// Each length counts the text after its conversion to ASCII. The umlauts lose their dots, and the
// line break in the QTH becomes one space, giving "Koln Porz" with 9 bytes. In the comment the
// Cyrillic letter and the emoji, a pair of UTF-16 units, become one question mark each, so 5 + 2 +
// 2 = 9. The brackets of <tnx> can stay, because a reader goes by the length. 14071500 Hz is
// written in MHz with six decimals and yields the band 20m.
TEST(AdifRecord, CarriesEveryFieldWithByteLengthsInAsciiText) {
    EXPECT_EQ(adif_record(sample()),
              "<CALL:6>DL1ABC <QSO_DATE:8>20260307 <TIME_ON:6>090502 <FREQ:9>14.071500 <BAND:3>20m "
              "<MODE:6>OLIVIA <SUBMODE:13>OLIVIA 16/500 <RST_SENT:3>599 <RST_RCVD:3>579 <NAME:6>Jurgen "
              "<QTH:9>Koln Porz <GRIDSQUARE:4>JO30 <COMMENT:9><tnx> ? ? <STATION_CALLSIGN:5>G4XYZ "
              "<MY_GRIDSQUARE:4>IO91 <EOR>\r\n");
}

TEST(AdifRecord, LeavesOutWhatIsNotKnownAndTakesATypedBand) {
    AdifContact c;
    c.call = u"K1AB";
    // A typed band is normalised before it is looked up: the blank goes and the letter becomes
    // small, so "40 M" is logged as 40m.
    c.band = u"40 M";
    c.mode = kModeCw;
    c.year = 2026;
    c.month = 12;
    c.day = 31;
    c.hour = 23;
    c.minute = 59;
    c.second = 59;
    EXPECT_EQ(adif_record(c),
              "<CALL:4>K1AB <QSO_DATE:8>20261231 <TIME_ON:6>235959 <BAND:3>40m <MODE:2>CW <EOR>\r\n");
    c.band = u"21";  // no band of the table: the frequency's, and none without one
    EXPECT_EQ(adif_record(c).find("<BAND"), std::string::npos);
    // The unusable band text is still set, so the 40m found now can come only from the 7.04 MHz.
    c.freq_hz = 7040000;
    EXPECT_NE(adif_record(c).find("<BAND:3>40m"), std::string::npos);
}

// Binary mode and the unformatted iterators keep each byte, including the carriage returns and
// line feeds that the tests compare.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test an empty folder of its own, named after the process id, and removes it
// afterwards. The files port has no documents location, which does no harm as the tests pass full
// paths.
struct AdifFolder : ::testing::Test {
    AdifFolder() : base(fs::temp_directory_path() / ("vantorelle-adif-" + std::to_string(::getpid()))) {
        fs::remove_all(base);
        fs::create_directories(base);
    }
    ~AdifFolder() override { fs::remove_all(base); }
    fs::path base;
    DirectoryFiles files{std::nullopt};
    // The third value is the day of the week and the fourth the day of the month, so this is 7
    // March 2026, 09:05:02, written in the header as 20260307 090502.
    DateTime now{2026, 3, 6, 7, 9, 5, 2, 0};
};

TEST_F(AdifFolder, TheHeaderOpensANewFileOnceAndRecordsFollow) {
    const std::string path = (base / "log.adi").string();
    FileError error;
    ASSERT_TRUE(adif_append(files, path, sample(), now, &error)) << error.reason;
    AdifContact second = sample();
    second.call = u"EA3XY";
    ASSERT_TRUE(adif_append(files, path, second, now, &error)) << error.reason;
    const std::string text = contents(path);
    // A search backwards from position 0 can match only at the very start, so a result of 0 means
    // that the file begins with this header.
    EXPECT_EQ(text.rfind("Contacts logged by Vantorelle\r\n<ADIF_VER:5>3.1.4 "
                         "<CREATED_TIMESTAMP:15>20260307 090502 <PROGRAMID:10>Vantorelle ",
                         0),
              0u);
    // Equal first and last positions leave no room for a second header from the second append.
    EXPECT_EQ(text.find("<EOH>"), text.rfind("<EOH>"));
    EXPECT_NE(text.find("<CALL:6>DL1ABC"), std::string::npos);
    EXPECT_NE(text.find("<CALL:5>EA3XY"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 7), "<EOR>\r\n");
}

// An append that followed the link would change a file outside the log's own name, so the contents
// of the target are compared after the refusals. Both refusals must also give a reason that can be
// shown.
TEST_F(AdifFolder, ALinkOrFolderInItsPlaceIsRefusedAndLeftAlone) {
    const fs::path target = base / "elsewhere.adi";
    std::ofstream(target) << "keep";
    fs::create_symlink(target, base / "link.adi");
    fs::create_directory(base / "dir.adi");
    for (const char* name : {"link.adi", "dir.adi"}) {
        FileError error;
        EXPECT_FALSE(adif_append(files, (base / name).string(), sample(), now, &error)) << name;
        EXPECT_FALSE(error.reason.empty()) << name;
    }
    EXPECT_EQ(contents(target), "keep");
}

TEST(AdifLogPath, IsInTheDocumentsFolder) {
    const fs::path docs = fs::temp_directory_path() / ("vantorelle-adif-docs-" + std::to_string(::getpid()));
    DirectoryFiles files{docs.string()};
    EXPECT_EQ(adif_log_path(files), (docs / "Vantorelle" / "vantorelle.adi").string());
    // Asking for the path may have made the folder; removing one that does not exist is no error
    // either.
    fs::remove_all(docs);
    // Without a documents location the path is empty, which callers have to check before they
    // append.
    DirectoryFiles none{std::nullopt};
    EXPECT_EQ(adif_log_path(none), "");
}

}  // namespace
}  // namespace vantorelle
