// The stored settings on both stores the program uses: the in-memory one and the QSettings adapter on
// a private INI file. One set of cases runs on each, every one across a restart (the store closed and
// opened again), from the store's own contract up to every record the program keeps.
#include <gtest/gtest.h>

#include <QFile>
#include <QMenu>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "cli/memory_host.h"
#include "fakes/fake_audio_device.h"
#include "qt/main_window.h"
#include "qt/qt_settings_store.h"
#include "qt/sound_card_settings.h"
#include "station/station.h"
#include "tools/app_paths.h"
#include "tools/memory_files.h"
#include "tools/qso.h"
#include "ui/autosend.h"

namespace vantorelle {
namespace {

// A reference taken from store() or restart() is valid only until the next restart, which replaces
// the object behind it. Both store classes have this same pair of methods, so the typed cases can
// use either one.
class MemoryStores {
  public:
    SettingsStore& store() { return *store_; }
    // What survives a restart is what was written, nothing else.
    SettingsStore& restart() {
        // The copy is made from the old store before the assignment destroys it, so the values
        // carry over into a new object.
        store_ = std::make_unique<MemorySettings>(*store_);
        return *store_;
    }

  private:
    std::unique_ptr<MemorySettings> store_ = std::make_unique<MemorySettings>();
};

// The members depend on their order: the path is made from the folder and the store from the path.
// Destruction runs backwards, so the store is closed before the temporary folder is removed.
class IniStores {
  public:
    IniStores() : path_(dir_.filePath("Vantorelle.ini")), store_(std::make_unique<QtSettingsStore>(path_)) {}
    SettingsStore& store() { return *store_; }
    // The old store is written out and destroyed before the new one opens the same path. Without
    // the reset the new store would be built while the old one was still open on the file.
    SettingsStore& restart() {
        store_->sync();
        store_.reset();
        store_ = std::make_unique<QtSettingsStore>(path_);
        return *store_;
    }
    // Lets a case write the file by hand and then load it with restart().
    const QString& path() const { return path_; }

  private:
    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<QtSettingsStore> store_;
};

// The station as the program starts it, on the given store: every record loads at start-up and is
// saved by the close sequence.
struct StationOn {
    // The ports point at the members below. These are declared before the station and so outlive
    // it on destruction. Files stay null except in cases that pass some in.
    explicit StationOn(SettingsStore& store, Files* files = nullptr) {
        StationPorts ports;
        ports.files = files;
        ports.audio = &audio;
        ports.notifier = &notifier;
        ports.settings = &store;
        ports.repeat_timer = &timer;
        ports.panes = &panes;
        station.capture_turn = &autosend_turn();
        // A fatal assertion returns from its function and cannot be used in a constructor, so a
        // failed start is recorded here and the case runs on.
        EXPECT_TRUE(station_init(station, ports));
    }
    FakeAudioDevice audio;
    RecordingNotifier notifier;
    ManualTimer timer;
    MemoryPaneHost panes;
    Station station;
};

// Holds nothing: each case creates its own stores, so no stored value passes from one case to
// another.
template <typename Stores>
class SettingsStores : public ::testing::Test {};

// GoogleTest asks this class for the suffix of each typed suite, which would otherwise be a bare
// index. Whatever is not MemoryStores is named QSettingsIni, so a third store type needs a branch
// of its own.
class StoreNames {
  public:
    template <typename T>
    static std::string GetName(int) {
        return std::is_same_v<T, MemoryStores> ? "Memory" : "QSettingsIni";
    }
};

using BothStores = ::testing::Types<MemoryStores, IniStores>;
TYPED_TEST_SUITE(SettingsStores, BothStores, StoreNames);

TYPED_TEST(SettingsStores, ValuesComeBackExactlyAfterARestart) {
    // The values from 0x80000000 up would turn negative in a signed 32-bit number, 0xFFFFFFF0 into
    // -16 for example, so they show whether the store keeps all 32 bits unsigned.
    static const uint32_t kNumbers[] = {0, 1, 65536, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF0, 0xFFFFFFFF};
    // Texts an INI file has to escape or might read as something else.
    static const std::u16string kTexts[] = {
        u"",
        u"plain",
        u"a,b",
        u"cq cq, de dl1abc, pse k",
        u"  leading and trailing  ",
        u"\"quoted\"",
        u"semi;colon # hash = equals",
        u"back\\slash",
        u"$tx\r\ncq de $mycall\r\n$rx",
        u"\ttab",
        u"@Variant(\\0\\0\\0\\x7f)",
        u"@@at",
        u"true",
        u"0042",
        u"[Macros]",
        u"\u00e4\u00f6\u00fc \u20ac \u0416",
        u"\U0001F4FB radio",
        std::u16string(u"ends\0junk", 9),
    };
    TypeParam stores;
    for (std::size_t i = 0; i < std::size(kNumbers); ++i)
        stores.store().set_dword("Numbers", "n" + std::to_string(i), kNumbers[i]);
    // The last text is built with an explicit length of nine, four letters, a null and four
    // letters, because a plain literal would end at the null.
    for (std::size_t i = 0; i < std::size(kTexts); ++i)
        stores.store().set_text("Texts", "t" + std::to_string(i), kTexts[i]);
    SettingsStore& back = stores.restart();
    for (std::size_t i = 0; i < std::size(kNumbers); ++i)
        EXPECT_EQ(back.get_dword("Numbers", "n" + std::to_string(i)), kNumbers[i]) << i;
    // get_text returns an optional, so a text that was lost fails even against the empty string:
    // stored as empty and not stored are different results.
    for (std::size_t i = 0; i < std::size(kTexts); ++i)
        EXPECT_EQ(back.get_text("Texts", "t" + std::to_string(i)), kTexts[i]) << i;
}

// A group is never created by itself; it exists as long as a value lies in it or in a group below
// it.
TYPED_TEST(SettingsStores, GroupsExistThroughTheirValuesAndTheGroupsInsideThem) {
    TypeParam stores;
    stores.store().set_text("Macros/7", "Name", u"seven");
    stores.store().set_dword("", "AutoSend", 1);  // the top level, beside the groups
    SettingsStore& back = stores.restart();
    EXPECT_TRUE(back.has_group("Macros/7"));
    EXPECT_TRUE(back.has_group("Macros"));  // only through the group nested in it
    EXPECT_FALSE(back.has_group("Macros/1"));
    // Neighbouring names guard against matching by prefix: "Macros/7" begins "Macros/70", and
    // "Macro" begins "Macros/7", yet neither of the two other names is a group.
    EXPECT_FALSE(back.has_group("Macros/70"));
    EXPECT_FALSE(back.has_group("Macro"));
    EXPECT_FALSE(back.has_group("StnInfo"));
    EXPECT_EQ(back.get_text("Macros/7", "Name"), u"seven");
    // A missing value reads as nullopt whether its group exists, as here, or not, as with StnInfo
    // below.
    EXPECT_EQ(back.get_text("Macros/7", "Text"), std::nullopt);
    EXPECT_EQ(back.get_text("Macros", "Name"), std::nullopt);
    EXPECT_EQ(back.get_dword("StnInfo", "Call"), std::nullopt);
    EXPECT_EQ(back.get_dword("", "AutoSend"), 1u);
}

TYPED_TEST(SettingsStores, AutoSendIsSwitchedOnByANonZeroTopLevelValue) {
    // 0xFFFFFFFF stands for a value that a signed reading would make negative; it still counts as
    // on. Zero and an absent value both mean off.
    const std::optional<uint32_t> kStored[] = {1, 0xFFFFFFFF, 0, std::nullopt};
    for (const std::optional<uint32_t>& stored : kStored) {
        SCOPED_TRACE(stored ? std::to_string(*stored) : "absent");
        TypeParam stores;
        if (stored) stores.store().set_dword("", "AutoSend", *stored);
        // Declared before the station that is given a pointer to it, so that it is destroyed
        // later.
        MemoryFiles files;
        StationOn s(stores.restart(), &files);
        // An empty path is how the station shows that AutoSend is off, so 1 and 0xFFFFFFFF must
        // give a path and the other two none.
        EXPECT_EQ(s.station.autosend_path.empty(), !stored || *stored == 0);
    }
}

// One row of the table below: the number to store and what the started station must hold. The
// field is read through a function, as the values lie in different records and not all of them are
// plain ints.
struct StoredNumber {
    const char* group;
    const char* name;
    uint32_t stored;
    int (*field)(const Station&);
    int expected;
};

int volume(const Station& s) {
    return s.sound.volume;
}
int prefetch(const Station& s) {
    return s.sound.prefetch;
}
// The flag becomes 0 or 1 to fit the table, so a stored 7 is expected as 1.
int history_on(const Station& s) {
    return s.sound.history_enabled ? 1 : 0;
}
int history_seconds(const Station& s) {
    return s.sound.history_seconds;
}
// Reads the number of blocks worked out from the seconds instead of the seconds themselves. A
// refused value must give the capacity of the default, 20 seconds times four blocks, which is 80.
int history_blocks(const Station& s) {
    return s.sound.history_capacity;
}
int magnification(const Station& s) {
    return s.waterfall.magnification;
}
int speed(const Station& s) {
    return s.waterfall.speed;
}
int threshold(const Station& s) {
    return s.waterfall.threshold;
}
int range(const Station& s) {
    return s.waterfall.range;
}
int avc(const Station& s) {
    return s.waterfall.avc;
}
int trx_type(const Station& s) {
    return s.trx.type;
}
int freq_offset(const Station& s) {
    return s.trx.ats3_freq_offset;
}
int preamble(const Station& s) {
    return s.trx.ats3_preamble;
}
int postamble(const Station& s) {
    return s.trx.ats3_postamble;
}

// Accepted values load as stored; values outside their ranges load as the defaults.
const StoredNumber kNumbers[] = {
    {"SndModem", "VolumeTX", 100, volume, 100},
    {"SndModem", "VolumeTX", 65536, volume, 65536},
    {"SndModem", "VolumeTX", 99, volume, 32768},
    {"SndModem", "VolumeTX", 65537, volume, 32768},
    {"SndModem", "VolumeTX", 0xFFFFFFFF, volume, 32768},
    {"SndModem", "PrefetchBufs", 10, prefetch, 10},
    {"SndModem", "PrefetchBufs", 1, prefetch, 2},
    {"SndModem", "PrefetchBufs", 11, prefetch, 2},
    {"SndModem", "HistoryEnabled", 0, history_on, 0},
    {"SndModem", "HistoryEnabled", 7, history_on, 1},
    {"SndModem", "HistorySeconds", 5, history_seconds, 5},
    {"SndModem", "HistorySeconds", 60, history_blocks, 240},  // four blocks a second
    {"SndModem", "HistorySeconds", 4, history_seconds, 20},
    {"SndModem", "HistorySeconds", 0x80000000, history_blocks, 80},
    {"Waterfall", "Magnification", 3, magnification, 3},
    {"Waterfall", "Magnification", 4, magnification, 1},
    {"Waterfall", "Magnification", 0xFFFFFFFF, magnification, 1},
    {"Waterfall", "Speed", 0, speed, 0},
    {"Waterfall", "Speed", 9, speed, 1},
    {"Waterfall", "Threshold", 0xFFFFFFFB, threshold, -5},  // taken raw
    {"Waterfall", "Range", 0, range, 0},
    {"Waterfall", "AVC", 0, avc, 0},
    {"TrxCtrl", "Type", 4, trx_type, 4},
    {"TrxCtrl", "Type", 5, trx_type, 0},
    {"TrxCtrl", "Type", 0xFFFFFFFF, trx_type, 0},
    {"TrxCtrl", "Ats3FreqOffset", 0xFFFFFFF0, freq_offset, -16},  // taken raw
    {"TrxCtrl", "Ats3Preamble", 2000, preamble, 2000},
    {"TrxCtrl", "Ats3Preamble", 2001, preamble, 500},
    {"TrxCtrl", "Ats3Preamble", 0xFFFFFFFF, preamble, 500},
    {"TrxCtrl", "Ats3Postamble", 0, postamble, 0},
    {"TrxCtrl", "Ats3Postamble", 3000, postamble, 20},
};

TYPED_TEST(SettingsStores, StoredNumbersLoadWithTheirRangeChecks) {
    // Most ranges are probed at an edge and just beyond it: a volume of 100 or 65536 is kept,
    // while 99 and 65537 load as 32768. Values taken raw keep their bit pattern, so 0xFFFFFFFB
    // arrives as -5.
    for (const StoredNumber& c : kNumbers) {
        SCOPED_TRACE(std::string(c.group) + "/" + c.name + " = " + std::to_string(c.stored));
        // A new store for each row, so that the value under test is the only one stored.
        TypeParam stores;
        stores.store().set_dword(c.group, c.name, c.stored);
        StationOn s(stores.restart());
        EXPECT_EQ(c.field(s.station), c.expected);
    }
}

TYPED_TEST(SettingsStores, WithoutAnyGroupEveryRecordHasItsDefaults) {
    // Nothing is written before the restart, so every value below comes from the defaults.
    TypeParam stores;
    StationOn s(stores.restart());
    const Station& st = s.station;
    EXPECT_EQ(st.sound.volume, 32768);
    EXPECT_EQ(st.sound.prefetch, 2);
    EXPECT_TRUE(st.sound.history_enabled);
    EXPECT_EQ(st.sound.history_seconds, 20);
    EXPECT_EQ(st.waterfall.magnification, 1);
    EXPECT_EQ(st.waterfall.speed, 1);
    EXPECT_EQ(st.waterfall.threshold, 10);
    EXPECT_EQ(st.waterfall.range, 75);
    EXPECT_EQ(st.waterfall.avc, 1);
    EXPECT_EQ(st.trx.type, 0);
    EXPECT_EQ(st.trx.com, "/dev/ttyUSB0");
    EXPECT_EQ(st.trx.ats3_freq_offset, 9232);
    EXPECT_EQ(st.trx.ats3_preamble, 500);
    EXPECT_EQ(st.trx.ats3_postamble, 20);
    // Only the first field has a default text; the other four start empty.
    EXPECT_EQ(st.stninfo.fields, (std::array<std::u16string, 5>{u"NOCALL", u"", u"", u"", u""}));
    EXPECT_EQ(st.macros.table[0].name, u"CQ");
    EXPECT_EQ(st.macros.table[3].text, u"btu $call de $mycall k\r\n$rx");
}

// A single stored value is enough to make a record count as stored. After that the default macros
// and the default call no longer fill the gaps.
TYPED_TEST(SettingsStores, GroupsThatExistTakeNoDefaultsForWhatIsMissing) {
    TypeParam stores;
    stores.store().set_text("Macros/7", "Text", u"only seven");
    stores.store().set_text("StnInfo", "QTH", u"Bonn");
    StationOn s(stores.restart());
    for (int i = 0; i < kMacroCount; ++i) {
        const Macro& m = s.station.macros.table[static_cast<std::size_t>(i)];
        // Macro groups are numbered from 1 and the table from 0, so Macros/7 is entry 6. Its name
        // was never stored and stays absent.
        if (i == 6) {
            EXPECT_EQ(m.name, std::nullopt);
            EXPECT_EQ(m.text, u"only seven");
        } else {
            EXPECT_TRUE(m.empty()) << i;
        }
    }
    // The first field is empty and not NOCALL, since the StnInfo group exists through its QTH
    // value.
    EXPECT_EQ(s.station.stninfo.fields, (std::array<std::u16string, 5>{u"", u"", u"Bonn", u"", u""}));
}

TYPED_TEST(SettingsStores, AStoredSerialPortOutsideTheDeviceFolderIsNotTaken) {
    struct PortCase {
        std::u16string stored;
        std::string loaded;
    };
    // The third path begins with /dev/ but climbs out of it, so comparing the beginning alone
    // would not be enough. The others refused are a relative name, an empty text and a name with a
    // letter outside ASCII.
    const PortCase cases[] = {
        {u"/dev/ttyACM1", "/dev/ttyACM1"},
        {u"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
        {u"/dev/../etc/passwd", "/dev/ttyUSB0"},
        {u"ttyS0", "/dev/ttyUSB0"},
        {u"", "/dev/ttyUSB0"},
        {u"/dev/tty\u00e4", "/dev/ttyUSB0"},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.loaded);
        TypeParam stores;
        stores.store().set_text("TrxCtrl", "COM", c.stored);
        StationOn s(stores.restart());
        EXPECT_EQ(s.station.trx.com, c.loaded);
        // A refusal is recognised by the default port having been loaded. A case that stored
        // /dev/ttyUSB0 itself would therefore need its own expected count.
        EXPECT_EQ(s.notifier.notices.size(), c.loaded == "/dev/ttyUSB0" ? 1u : 0u);  // a refusal is told
    }
}

TYPED_TEST(SettingsStores, EveryRecordTheProgramKeepsComesBackAfterARestart) {
    TypeParam stores;
    // Kept outside the inner block, because the expected macros must outlive the station they are
    // copied from.
    Macros macros;
    {
        // The block ends the first station before restart() destroys the store it was given.
        StationOn first(stores.store());
        Station& st = first.station;
        // The numbers and the port all differ from their defaults, so a value that was not saved
        // or not loaded cannot pass by accident. They also have to be ones the range checks
        // accept, or the load would replace them.
        st.sound.volume = 40000;
        st.sound.prefetch = 7;
        st.sound.history_enabled = false;
        st.sound.history_seconds = 33;
        st.waterfall.magnification = 2;
        st.waterfall.speed = 3;
        st.waterfall.threshold = 25;
        st.waterfall.range = 60;
        st.waterfall.avc = 0;
        st.trx.type = 3;
        st.trx.com = "/dev/ttyUSB1";
        st.trx.ats3_freq_offset = 9600;
        st.trx.ats3_preamble = 700;
        st.trx.ats3_postamble = 40;
        st.stninfo.fields = {u"DL1ABC", u"Jo, the op", u"Bonn \u00e4", u"JO30", u""};
        for (int i = 0; i < kMacroCount; ++i) {
            const std::u16string n = std::u16string(1, static_cast<char16_t>(u'a' + i));
            macro_edit_apply(st.macros, i, u"Macro " + n, u"$tx\r\ncq, " + n + u" de $mycall\r\n$rx");
        }
        // These two replace what the loop set, leaving one macro without a name and one without a
        // text. The two halves are stored separately, and each must come back absent where it was
        // cleared.
        macro_edit_apply(st.macros, 4, u"", u"text only");
        macro_edit_apply(st.macros, 9, u"name only", u"");
        macros = st.macros;
        // The path is split at its last slash: the folder goes to InstallPath and the file name to
        // ProgramName, as checked after the restart.
        store_install_location(stores.store(), u"/opt/vantorelle/bin/vantorelle");
        // Written straight to the store, as the sound card choice is not one of the station's
        // records. The comma in the device name must not split it into a list.
        sound_card_save(stores.store(), {QStringLiteral("HDA Intel PCH, ALC892 Analog"), QString()});
        ASSERT_TRUE(station_close(st));
    }
    SettingsStore& back = stores.restart();
    StationOn second(back);
    const Station& st = second.station;
    EXPECT_EQ(st.sound.volume, 40000);
    EXPECT_EQ(st.sound.prefetch, 7);
    EXPECT_FALSE(st.sound.history_enabled);
    EXPECT_EQ(st.sound.history_seconds, 33);
    EXPECT_EQ(st.waterfall.magnification, 2);
    EXPECT_EQ(st.waterfall.speed, 3);
    EXPECT_EQ(st.waterfall.threshold, 25);
    EXPECT_EQ(st.waterfall.range, 60);
    EXPECT_EQ(st.waterfall.avc, 0);
    EXPECT_EQ(st.trx.type, 3);
    EXPECT_EQ(st.trx.com, "/dev/ttyUSB1");
    EXPECT_EQ(st.trx.ats3_freq_offset, 9600);
    EXPECT_EQ(st.trx.ats3_preamble, 700);
    EXPECT_EQ(st.trx.ats3_postamble, 40);
    EXPECT_EQ(st.stninfo.fields,
              (std::array<std::u16string, 5>{u"DL1ABC", u"Jo, the op", u"Bonn \u00e4", u"JO30", u""}));
    for (int i = 0; i < kMacroCount; ++i) {
        EXPECT_EQ(st.macros.table[static_cast<std::size_t>(i)].name,
                  macros.table[static_cast<std::size_t>(i)].name)
            << i;
        EXPECT_EQ(st.macros.table[static_cast<std::size_t>(i)].text,
                  macros.table[static_cast<std::size_t>(i)].text)
            << i;
    }
    EXPECT_EQ(back.get_text("Install", "InstallPath"), u"/opt/vantorelle/bin");
    EXPECT_EQ(back.get_text("Install", "ProgramName"), u"vantorelle");
    const SoundCardChoice card = sound_card_load(back);
    EXPECT_EQ(card.input, QStringLiteral("HDA Intel PCH, ALC892 Analog"));
    // A null QString equals an empty one, so the check holds for either.
    EXPECT_EQ(card.output, QString());
}

// Takes three runs: the first saves two full macros, the second clears parts of them, and the
// third sees what is left. Clearing has to remove the old values from the store, since merely not
// writing them would bring them back.
TYPED_TEST(SettingsStores, WhatTheEditorClearedStaysClearedAfterARestart) {
    TypeParam stores;
    {
        StationOn first(stores.store());
        macro_edit_apply(first.station.macros, 2, u"Three", u"third text");
        macro_edit_apply(first.station.macros, 4, u"Five", u"fifth text");
        ASSERT_TRUE(station_close(first.station));
    }
    {
        StationOn second(stores.restart());
        // Entry 2 loses only its name and keeps its group; entry 4 loses both halves, so its whole
        // group Macros/5 has to go.
        macro_edit_apply(second.station.macros, 2, u"", u"third text");
        macro_edit_apply(second.station.macros, 4, u"", u"");
        ASSERT_TRUE(station_close(second.station));
    }
    SettingsStore& back = stores.restart();
    EXPECT_FALSE(back.has_group("Macros/5"));  // no empty group is left behind
    StationOn third(back);
    // Absent, and neither an empty text nor the earlier "Three".
    EXPECT_EQ(third.station.macros.table[2].name, std::nullopt);
    EXPECT_EQ(third.station.macros.table[2].text, u"third text");
    EXPECT_TRUE(third.station.macros.table[4].empty());
    // Other macros keep what the first close saved, as the defaults are not used once a macro
    // group exists.
    EXPECT_EQ(third.station.macros.table[0].name, u"CQ");
}

TYPED_TEST(SettingsStores, TheOutsideLoggerIsFoundThroughTheStore) {
    TypeParam stores;
    // The folder has a letter outside ASCII, a comma and a space. It is stored as UTF-16 and must
    // reach the file system as UTF-8, where the letter is the two bytes C3 B6.
    stores.store().set_text("MobileLog2", "InstallDir", u"/opt/l\u00f6gger, 2");
    stores.store().set_text("MobileLog2", "ProgramName", u"logger");
    SettingsStore& back = stores.restart();
    MemoryFiles files;
    RecordingLauncher launcher;
    QsoRecord qso = qso_create();
    qso.fields[0] = u"DL1ABC";
    // The hand-over writes the log file into the logger's folder and then starts the logger from
    // there. Both are recorded by the in-memory files and launcher, so nothing is really written
    // or run.
    ASSERT_TRUE(qso_hand_over(qso, u"BPSK31", back, files, launcher));
    EXPECT_EQ(files.written.count("/opt/l\xc3\xb6gger, 2/vantorelle_log.txt"), 1u);
    ASSERT_EQ(launcher.calls.size(), 1u);
    EXPECT_EQ(launcher.calls[0].program, "/opt/l\xc3\xb6gger, 2/logger");
}

// ---- The INI file itself ---------------------------------------------------------------------

void write_ini(const QString& path, const char* text) {
    QFile file(path);
    // The old content is dropped, so the file holds just the given text. The assertion returns
    // without a value, which is why this helper is void.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

TEST(QtSettingsFile, ValuesEditedByHandThatAreNotNumbersLoadAsTheDefaults) {
    IniStores stores;
    // The numbers fail in different ways: words, a sign, a fraction, an empty value, and
    // 99999999999, which does not fit 32 bits. Hex and exponent forms are not read either:
    // Speed=0x2 gives the default 1, not 2. The backslash in 1\Name is how QSettings writes a
    // nested group, so the key is Name in Macros/1.
    write_ini(stores.path(),
              "[SndModem]\nVolumeTX=loud\nPrefetchBufs=-3\nHistorySeconds=99999999999\nHistoryEnabled=\n"
              "[Waterfall]\nMagnification=1.5\nSpeed=0x2\nRange=@Invalid()\n"
              "[TrxCtrl]\nType=two\nCOM=\nAts3Preamble=1e3\n"
              "[StnInfo]\nCall=DL1ABC, portable\n"
              "[Macros]\n1\\Name=a, b\n1\\Text=\"unterminated\n");
    StationOn s(stores.restart());
    const Station& st = s.station;
    EXPECT_EQ(st.sound.volume, 32768);
    EXPECT_EQ(st.sound.prefetch, 2);
    EXPECT_EQ(st.sound.history_seconds, 20);
    EXPECT_TRUE(st.sound.history_enabled);
    EXPECT_EQ(st.waterfall.magnification, 1);
    EXPECT_EQ(st.waterfall.speed, 1);
    EXPECT_EQ(st.waterfall.range, 75);
    EXPECT_EQ(st.trx.type, 0);
    EXPECT_EQ(st.trx.com, "/dev/ttyUSB0");
    EXPECT_EQ(st.trx.ats3_preamble, 500);
    // A comma written by hand is part of the text, not a list separator.
    EXPECT_EQ(st.stninfo.fields[0], u"DL1ABC, portable");
    EXPECT_EQ(st.macros.table[0].name, u"a, b");
    // Only the presence of the text is required; what is read from an unclosed quote is left open.
    EXPECT_TRUE(st.macros.table[0].text.has_value());
}

TEST(QtSettingsFile, TheUsersFileIsQuorelVantorelleIniInTheConfigurationFolder) {
    // The test program's configuration folder is a private one.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The case deletes and overwrites the settings file at this path, so it first checks that the
    // folder is the private one.
    ASSERT_TRUE(folder.startsWith(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))));
    const QString path = folder + QStringLiteral("/Quorel/Vantorelle.ini");
    // A file left from an earlier run would make the exists check below pass without anything
    // having been written.
    QFile::remove(path);
    {
        // Built without a path, the store chooses the user's file itself, which is what is tested
        // here. The block closes it before the file is rewritten.
        QtSettingsStore store;
        store.set_dword("SndModem", "VolumeTX", 40000);
        store.sync();
    }
    ASSERT_TRUE(QFile::exists(path));
    // AutoSend is switched on by a line in the file's top level, as the README says.
    write_ini(path, "[General]\nAutoSend=1\n");
    QtSettingsStore store;
    // QSettings keeps keys without a group under [General] in an INI file, so the empty group name
    // reads from that section.
    EXPECT_EQ(store.get_dword("", "AutoSend"), 1u);
    QFile::remove(path);
}

// ---- The desktop program ---------------------------------------------------------------------

QStringList macros_menu_texts(MainWindow& window) {
    QStringList out;
    // Collects the entries of every menu with this object name, at any depth in the window.
    // Separators and entries that open a submenu are left out.
    for (QMenu* menu : window.findChildren<QMenu*>(QStringLiteral("Macros")))
        for (const QAction* a : menu->actions())
            if (!a->isSeparator() && !a->menu()) out << a->text();
    return out;
}

TEST(DesktopProgram, AMacroSavedAtExitIsThereAfterARestart) {
    IniStores stores;
    FakeAudioDevice audio;
    RecordingNotifier notifier;
    HostOptions options;
    options.audio = &audio;
    options.notifier = &notifier;
    options.settings = &stores.store();
    {
        // The window has to be gone before restart() destroys the store it was given.
        MainWindow window(options);
        macro_edit_apply(window.station().macros, 10, u"Contest", u"$tx\r\ntest, $mycall\r\n$rx");
        window.close();
        ASSERT_FALSE(window.station().channels[0]);  // closed, settings saved
    }
    // The options still hold the address of the store that restart() destroyed, so the pointer is
    // set again.
    options.settings = &stores.restart();
    MainWindow window(options);
    EXPECT_EQ(window.station().macros.table[10].name, u"Contest");
    EXPECT_EQ(window.station().macros.table[10].text, u"$tx\r\ntest, $mycall\r\n$rx");
    EXPECT_EQ(window.station().macros.table[0].name, u"CQ");
    // The menu counts from 1, so entry 10 appears as number 11.
    EXPECT_TRUE(macros_menu_texts(window).contains(QStringLiteral("11: Contest")));
    window.close();
}

// The desktop program takes AutoSend's turn with its captured blocks: a file dropped into the
// private documents folder is taken and sent by the next block.
TEST(DesktopProgram, AutoSendSendsAFileDroppedIntoTheDocumentsFolder) {
    MemoryStores stores;
    // Set before the window is built, because the station decides on AutoSend when it starts.
    stores.store().set_dword("", "AutoSend", 1);
    FakeAudioDevice audio;
    RecordingNotifier notifier;
    HostOptions options;
    options.audio = &audio;
    options.notifier = &notifier;
    options.settings = &stores.store();
    MainWindow window(options);
    audio.deliver_all();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString drop = folder + QStringLiteral("/Vantorelle/AutoSend.txt");
    // Confirms that the station watches the very file the case is about to create.
    ASSERT_EQ(window.station().autosend_path, drop.toStdString());
    {
        // The block closes the file, so its text is on disk before the next audio block arrives.
        QFile file(drop);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("CQ DE TEST");
    }
    // Shows that nothing is being sent yet, so the transmission seen at the end comes from the
    // dropped file.
    ASSERT_FALSE(channel_is_transmitting(window.station().channels[0].get()));
    // The samples do not matter; the arrival of a captured block is what gives AutoSend its turn.
    const std::vector<int16_t> silence(kBlockSamples, 0);
    audio.feed_block(silence.data(), kBlockSamples);
    audio.deliver_all();
    EXPECT_FALSE(QFile::exists(drop));
    EXPECT_TRUE(channel_is_transmitting(window.station().channels[0].get()));
    window.close();
}

}  // namespace
}  // namespace vantorelle
