/*
 * Follows macros through their whole life: loaded from the settings or from defaults, edited,
 * listed in the menu, expanded into the transmit pane, and saved at close. Expansion runs on a
 * full station with a scripted modem and fixed clocks. A keyword may put text or an end marker
 * into the pane, start a transmission, or arm a repeat that the timer later hands back as a macro
 * index. Work is posted rather than done at once, so the fixture runs the posted queue before a
 * test looks at the pane. Text files sent by the operator take the same path, but without repeats.
 */
#include "tools/macros.h"

#include <gtest/gtest.h>

#include <map>

#include "cli/memory_host.h"
#include "fakes/fixed_clock.h"
#include "fakes/scripted_modem.h"
#include "model/commands.h"
#include "platform/files.h"
#include "sound/sound.h"
#include "ui/macro_expand.h"
#include "ui/menus.h"
#include "ui/ui_fixture.h"

namespace vantorelle {
namespace {

// The end markers as one-character strings, to be appended to the expected pane text: $rxandclear
// leaves kClear, and $txtoggle during a transmission leaves kKeep.
const std::u16string kKeep(1, kEndMarkerKeep);
const std::u16string kClear(1, kEndMarkerClear);

// Files held in memory by path; every read is served whatever the access asked for.
class MapFiles : public Files {
  public:
    std::optional<std::string> documents_location() const override { return std::nullopt; }
    bool make_folder(const std::string&) override { return false; }
    std::unique_ptr<AppendFile> open_append(const std::string&, FileError*) override { return nullptr; }
    bool write_file(const std::string&, std::string_view, FileError*) override { return false; }
    std::optional<std::vector<uint8_t>> read_file(const std::string& path, uint64_t offset, std::size_t max_bytes,
                                                  ReadAccess access, FileError* error) override {
        // Recorded before the lookup, so a test can see which access was asked for even when the
        // file is missing.
        last_access = access;
        auto it = files.find(path);
        if (it == files.end()) {
            if (error) *error = {FileFault::Missing, "No such file or directory"};
            return std::nullopt;
        }
        std::vector<uint8_t> bytes = it->second;
        // The offset is capped at the size, so a read at or past the end gives an empty result and
        // not an error. With 40000 bytes and offset 65534 all 40000 are dropped from the copy, and
        // the stored file stays whole for the next read.
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(offset, bytes.size())));
        if (bytes.size() > max_bytes) bytes.resize(max_bytes);
        return bytes;
    }
    bool claim_file(const std::string&, const std::string&, FileError*) override { return false; }
    bool remove_file(const std::string&) override { return false; }
    std::map<std::string, std::vector<uint8_t>> files;
    ReadAccess last_access = ReadAccess::Chosen;
};

// A station ready to expand macros: known station and contact fields, fixed times, and files held
// in memory.
struct MacroStation : UiFixture {
    MacroStation() {
        install_scripted_modem(current());
        // Local time and UTC differ in each part of the date and time, so a keyword reading the
        // wrong one shows at once. The single digits of the local time also show the padding with
        // zeros: 07:09:05 04.03.2024.
        clock.local = DateTime{2024, 3, 0, 4, 7, 9, 5};
        clock.utc = DateTime{2023, 12, 0, 31, 23, 59, 58};
        // The members of this struct are built after its base, so the station can be pointed at
        // them only here, in the body.
        station.ports.clock = &clock;
        station.ports.files = &files;
        station.stninfo.fields = {u"DL1ABC", u"Jo", u"Bonn", u"JO30", u"jo@example.org"};
        // The fields go by position. IO93 is the one value the expansion cases leave out, so the
        // band following directly after the city shows that the fields are not shifted.
        current().qso.fields = {u"G4XYZ", u"Ann", u"Leeds", u"IO93", u"20m", u"599", u"579", u"tnx"};
    }
    std::u16string pane() { return tx(current()).text(); }
    // What the host does with a run command: the macro on the current channel.
    void run(int index) {
        macro_run(station, current(), index);
        // The macro's effects are posted, so without this the pane and the channel state would
        // still be the old ones.
        run_posted();
    }
    // Expands any text without putting it in the table. The index says which macro the text
    // belongs to, and -1 means none, as for a file; then $autocq has nothing to repeat and is
    // ignored.
    std::u16string expand(std::u16string_view text, int index = -1) {
        macro_expand(station, current(), text, index);
        run_posted();
        return pane();
    }
    FixedClock clock;
    MapFiles files;
};

TEST(MacroTable, FirstStartGivesTheDefaultsAndLoadDefaultsRestoresThem) {
    MemorySettings store;
    Macros m;
    // The last place has no default, so this name disappears only if the load replaces the whole
    // table and not just the places that have defaults.
    m.table[11].name = u"stale";
    macros_load(m, store);
    EXPECT_EQ(m.table[0].name, u"CQ");
    EXPECT_EQ(m.table[0].text, u"$tx\r\ncq cq cq de $mycall $mycall $mycall pse k\r\n$rxandclear");
    EXPECT_EQ(m.table[1].text, u"$tx\r\n$call $call $call de $mycall $mycall $mycall k$rxandclear");
    EXPECT_EQ(m.table[5].text, u"The equipment is as follows:\r\n$ver\r\n");
    EXPECT_EQ(m.table[8].name, u"T/R");
    EXPECT_EQ(m.table[8].text, u"$txtoggle");
    for (int i = 9; i < kMacroCount; ++i) EXPECT_TRUE(m.table[static_cast<std::size_t>(i)].empty()) << i;

    // One default is damaged and one empty place filled, so that restoring must do both: bring the
    // text back and clear the extra name.
    m.table[0].text.reset();
    m.table[10].name = u"x";
    macros_load_defaults(m);
    EXPECT_EQ(m.table[0].text, u"$tx\r\ncq cq cq de $mycall $mycall $mycall pse k\r\n$rxandclear");
    EXPECT_TRUE(m.table[10].empty());
}

// Name and text are stored independently, and a missing one stays missing instead of becoming an
// empty string. The groups count from 1, so table[0] is Macros/1 and table[11] is Macros/12.
TEST(MacroTable, SaveWritesWhatExistsAndLoadTakesNoDefaultsForMissingGroups) {
    MemorySettings store;
    Macros m;
    m.table[0].name = u"Only name";
    m.table[2].text = u"only text \u00e4";
    m.table[11].name = u"Last";
    m.table[11].text = u"$mycall";
    macros_save(m, store);
    EXPECT_EQ(store.get_text("Macros/1", "Name"), u"Only name");
    EXPECT_FALSE(store.get_text("Macros/1", "Text"));
    EXPECT_FALSE(store.has_group("Macros/2"));  // empty macros are skipped
    EXPECT_EQ(store.get_text("Macros/12", "Text"), u"$mycall");

    Macros back;
    // The target starts out full of defaults, so an entry with no group in the store has to be
    // cleared by the load. Otherwise macro 2 would still hold its default text.
    macros_load_defaults(back);
    macros_load(back, store);
    for (int i = 0; i < kMacroCount; ++i) {
        EXPECT_EQ(back.table[static_cast<std::size_t>(i)].name, m.table[static_cast<std::size_t>(i)].name)
            << i;
        EXPECT_EQ(back.table[static_cast<std::size_t>(i)].text, m.table[static_cast<std::size_t>(i)].text)
            << i;
    }

    // The length 9 is given because the literal would otherwise end at its zero. The load must cut
    // at that terminator: "ends" stays and "junk" goes.
    store.set_text("Macros/5", "Text", std::u16string(u"ends\0junk", 9));  // stored with its terminator
    macros_load(back, store);
    EXPECT_EQ(back.table[4].text, u"ends");
}

// A table the operator emptied, or whose stored values were unusable, stays empty: saving it must not
// bring the defaults back at the next start.
TEST(MacroTable, AnEmptiedTableStaysEmptyAfterARestart) {
    MemorySettings store;
    Macros m;
    macros_load_defaults(m);
    // The defaults are saved first so that the second save has groups to get rid of. After it the
    // load must tell an emptied table from a store never written to, for which it would fill in
    // the defaults.
    macros_save(m, store);
    for (Macro& macro : m.table) macro = Macro{};
    macros_save(m, store);
    Macros back;
    macros_load(back, store);
    for (int i = 0; i < kMacroCount; ++i) {
        EXPECT_FALSE(back.table[static_cast<std::size_t>(i)].name) << i;
        EXPECT_FALSE(back.table[static_cast<std::size_t>(i)].text) << i;
    }
}

TEST(MacroTable, StationLoadsAtStartAndSavesAtClose) {
    UiFixture f;
    EXPECT_EQ(f.station.macros.table[0].name, u"CQ");
    // Applying the editor with an empty text removes the text, which is why the saved group holds
    // a name and no Text value at all.
    macro_edit_apply(f.station.macros, 3, u"New", u"");
    ASSERT_TRUE(station_close(f.station));
    EXPECT_EQ(f.settings.get_text("Macros/4", "Name"), u"New");
    EXPECT_EQ(f.settings.get_text("Macros/4", "Text"), std::nullopt);
}

struct ExpandCase {
    const char* name;
    std::u16string text;
    std::u16string pane;
};

class MacroExpand : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(MacroExpand, GivesTheText) {
    MacroStation s;
    // Index 0 makes the text count as a macro of the table, and a new station for each case keeps
    // the panes apart.
    EXPECT_EQ(s.expand(GetParam().text, 0), GetParam().pane);
}

// A bare keyword runs as far as its letters do, so $mycallk is unknown and gives nothing; braces
// end it early. An argument needs braces too, which is why :10 stays as text. A comment or keyword
// alone on its line takes its trailing blanks and line end along: "a", LF, "$rx", LF, "b" gives
// "a", CR LF, the marker and directly "b". In the middle of a line the rest stays. Line ends come
// out as CR LF, with CR LF counted as one and LF CR as two.
INSTANTIATE_TEST_SUITE_P(
    Macros, MacroExpand,
    ::testing::Values(ExpandCase{"StationFields", u"$mycall/$myname/$myqth/$myloc/$myemail",
                                 u"DL1ABC/Jo/Bonn/JO30/jo@example.org"},
                      ExpandCase{"QsoFields", u"$call $name $qth $band $txrst $rxrst $notes",
                                 u"G4XYZ Ann Leeds 20m 599 579 tnx"},
                      ExpandCase{"LocalAndUtcTimes", u"$time $date $utctime $utcdate",
                                 u"07:09:05 04.03.2024 23:59:58 31.12.2023"},
                      ExpandCase{"Markers", u"a$rx b$rxandclear", u"a\u00ae b\u00a9"},
                      ExpandCase{"UnknownAndRunOnKeywordsGiveNothing", u"de $mycallk $foo.", u"de  ."},
                      ExpandCase{"CaseIgnoredAndBracedDollar", u"${MyCall}${$}$$x", u"DL1ABC$"},
                      ExpandCase{"UnbracedArgumentIsText", u"x $autocq:10", u"x :10"},
                      ExpandCase{"CommentAloneOnALineRemovesIt", u"a\r\n$(note)  \r\nb $(c) d", u"a\r\nb  d"},
                      ExpandCase{"KeywordAloneOnLastLineTakesItsBlanks", u"a\n$rx  \t", u"a\r\n\u00ae"},
                      ExpandCase{"KeywordMidLineKeepsItsLineEnd", u"a $rx\nb", u"a \u00ae\r\nb"},
                      // A keyword alone on its line takes the line end with it, whichever it is.
                      ExpandCase{"KeywordAloneBeforeALoneLf", u"a\n$rx\nb", u"a\r\n\u00aeb"},
                      ExpandCase{"KeywordAloneBeforeALoneCr", u"a\r$rx\rb", u"a\r\n\u00aeb"},
                      ExpandCase{"FirstLineKeywordBlanksAndLoneLf", u"$mycall \t\nb", u"DL1ABCb"},
                      ExpandCase{"KeywordBeforeTextKeepsTheText", u"a\n$rx b\n", u"a\r\n\u00ae b\r\n"},
                      ExpandCase{"UnterminatedBracketsAreText", u"$(no end ${x", u"(no end {x"},
                      ExpandCase{"LineEndsBecomePairs", u"a\nb\rc\r\nd\n\re", u"a\r\nb\r\nc\r\nd\r\n\r\ne"},
                      ExpandCase{"NonKeywordCharacterAfterDollar", u"5$ each", u"5 each"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MacroExpandBanner, VerIsOneLineBeginningWithNameAndVersion) {
    MacroStation s;
    const std::u16string out = s.expand(u"$ver");
    EXPECT_EQ(out.rfind(u"Vantorelle 1,0,10", 0), 0u);
    EXPECT_EQ(out.find(u'\r'), std::u16string::npos);
}

// Comparing the whole text catches a piece that was lost, doubled or put in the wrong order on its
// way to the pane.
TEST(MacroExpandBuffer, LongTextsReachThePaneWhole) {
    MacroStation s;
    std::u16string text;
    std::u16string expected;
    for (int i = 0; i < 3000; ++i) {
        text += u"x $mycall\n";  // 30000 output characters, flushed in pieces
        expected += u"x DL1ABC\r\n";
    }
    EXPECT_EQ(s.expand(text), expected);
}

TEST(MacroRun, CqStartsTransmittingItsLineWithoutAnEmptyLineBefore) {
    MacroStation s;
    s.run(0);
    EXPECT_EQ(s.pane().substr(0, 9), u"cq cq cq ");
    // The default text starts with $tx on a line of its own. That line goes away together with its
    // line end, so nothing is sent before the first "cq".
    EXPECT_EQ(s.pane(), u"cq cq cq de DL1ABC DL1ABC DL1ABC pse k\r\n" + kClear);
    EXPECT_EQ(s.current().state, kTransmit);
    EXPECT_FALSE(s.station.sound.repeat_armed);
}

TEST(MacroRun, AutoCqRepeatsAfterTheTransmissionUntilTheOperatorActs) {
    MacroStation s;
    // The repeat needs a macro from the table, so the text is put into place 9, which has no
    // default, and run by its index. The argument is in seconds and becomes a delay of 10000 ms.
    s.station.macros.table[9].text = u"$tx\ncq $mycall ${autocq:10}$rxandclear";
    s.run(9);
    EXPECT_EQ(s.current().state, kTransmit);
    EXPECT_TRUE(s.station.sound.repeat_armed);
    EXPECT_EQ(s.station.sound.repeat_macro, 9);
    EXPECT_FALSE(s.timer.running);  // only once the transmission is over

    // Playing out the queued audio finishes the transmission, and only this return to receiving
    // starts the timer.
    s.audio.play_out();
    EXPECT_EQ(s.current().state, kReceive);
    EXPECT_TRUE(s.timer.running);
    EXPECT_EQ(s.timer.delay, 10000);

    s.run(station_on_timer(s.station));       // the timer hands the armed macro back
    EXPECT_EQ(s.current().state, kTransmit);  // the macro ran again and armed the repeat again
    EXPECT_TRUE(s.station.sound.repeat_armed);

    // Stopping by hand must disarm the repeat, or the station would start sending again on its own
    // after the delay.
    s.command(kCmdTxStop);
    EXPECT_FALSE(s.station.sound.repeat_armed);
}

// Values that are no usable number of seconds fall back to 5000 ms: none given, 0, -3, and
// 99999999999, which does not fit a 32-bit integer. A blank before the number is accepted, so ":
// 2" gives 2000 ms.
TEST(MacroRun, AutoCqDelayDefaultsAndIsIgnoredForFiles) {
    struct Case {
        std::u16string text;
        int delay;
    };
    for (const Case& c : {Case{u"$autocq", 5000}, Case{u"${autocq:0}", 5000}, Case{u"${autocq:-3}", 5000},
                          Case{u"${autocq:99999999999}", 5000}, Case{u"${autocq: 2}", 2000}}) {
        // A new station for each case, since a repeat armed by the case before would hide one that
        // was not armed.
        MacroStation s;
        s.expand(c.text, 4);
        EXPECT_TRUE(s.station.sound.repeat_armed);
        EXPECT_EQ(s.station.sound.repeat_delay_ms, c.delay);
        // None of these texts contains $tx, so $autocq starts the transmission by itself.
        EXPECT_EQ(s.current().state, kTransmit);
    }
    MacroStation s;
    // With no macro index there is nothing to run again, so the keyword neither arms the repeat
    // nor starts a transmission.
    s.expand(u"${autocq:7}", -1);
    EXPECT_FALSE(s.station.sound.repeat_armed);
    EXPECT_EQ(s.current().state, kReceive);
}

TEST(MacroRun, TxToggleStartsWhileReceivingAndEndsWhileTransmitting) {
    MacroStation s;
    // Text typed before the toggle must survive both steps: starting leaves it alone, and ending
    // puts the marker after it instead of removing it.
    channel_append_tx_text(s.current(), u"pending ");
    s.run(8);
    EXPECT_EQ(s.current().state, kTransmit);
    EXPECT_EQ(s.pane(), u"pending ");

    s.run(8);
    EXPECT_EQ(s.pane(), u"pending " + kKeep);

    s.current().stop_request = true;  // already stopping: nothing more
    // Run through expand this time, with no macro index: unlike $autocq, the toggle does not need
    // one.
    s.expand(u"$txtoggle");
    EXPECT_EQ(s.pane(), u"pending " + kKeep);
}

TEST(MacroRun, ClearRxEmptiesTheReceivePane) {
    MacroStation s;
    channel_put_rx_char(s.current(), 'z');
    // Makes sure the pane holds something first; otherwise the check after $clearrx would pass
    // without it doing anything.
    ASSERT_FALSE(s.rx_text(s.current()).empty());
    s.expand(u"$clearrx");
    EXPECT_TRUE(s.rx_text(s.current()).empty());
}

const MenuItem* find(const std::vector<MenuItem>& items, int command) {
    return menu_find_command(items, command);
}

// The run list leaves out empty macros, but its labels and commands keep the place in the table.
// With macro 2 cleared the second item is "3: Call", and the added place 10 appears as "11: No
// name" with the run command of index 10. Eight remaining defaults and this one make 9 items, and
// the separator, Edit and Send file bring the menu to 12.
TEST(MacroMenu, RunListEditPopupAndGreyingWhileBusy) {
    Macros m;
    macros_load_defaults(m);
    macro_edit_apply(m, 1, u"", u"");  // cleared: leaves the run list, stays in Edit
    m.table[10].text = u"x";

    for (bool busy : {false, true}) {
        const Menu menu = macros_build_menu(m, busy);
        ASSERT_EQ(menu.items.size(), 12u);  // 9 macros, separator, Edit, Send file
        EXPECT_EQ(menu.items[0].text, u"1: CQ");
        EXPECT_EQ(menu.items[1].text, u"3: Call");
        EXPECT_EQ(menu.items[8].text, u"11: No name");
        EXPECT_EQ(menu.items[8].command, kCmdMacroRunFirst + 10);
        EXPECT_FALSE(menu.items[8].greyed);
        EXPECT_TRUE(menu.items[9].separator);
        const MenuItem& edit = menu.items[10];
        EXPECT_EQ(edit.text, u"Edit");
        // Being busy greys whatever changes the table, which is editing and loading the defaults.
        // Running a macro and sending a file stay available.
        EXPECT_EQ(edit.greyed, busy);
        // Edit lists all 12 places, also the empty ones, because that is where they are filled;
        // the thirteenth item loads the defaults.
        ASSERT_EQ(edit.items.size(), 13u);
        EXPECT_EQ(edit.items[1].text, u"2: No name");
        EXPECT_EQ(edit.items[1].command, kCmdMacroEditFirst + 1);
        EXPECT_EQ(edit.items[1].greyed, busy);
        EXPECT_EQ(edit.items[12].text, u"Load defaults");
        EXPECT_EQ(edit.items[12].command, kCmdMacroDefaults);
        EXPECT_EQ(edit.items[12].greyed, busy);
        EXPECT_EQ(menu.items[11].text, u"Send file");
        EXPECT_EQ(menu.items[11].command, kCmdSendFile);
        EXPECT_FALSE(menu.items[11].greyed);
    }
}

TEST(MacroMenu, CommandBarShowsTheTableAndLoadDefaultsRebuildsIt) {
    UiFixture f;
    // With the first place emptied its run command is missing from the menu, so finding it again
    // shows that the defaults were really loaded.
    f.station.macros.table[0] = Macro{};
    f.command(kCmdMacroDefaults);
    EXPECT_GE(f.host.menu_rebuilds, 1);
    const Menu menu = build_macros_menu(f.station);
    ASSERT_NE(find(menu.items, kCmdMacroRunFirst), nullptr);
    EXPECT_EQ(find(menu.items, kCmdMacroRunFirst)->text, u"1: CQ");
    f.command(kCmdMacroEditFirst + 2);  // the editor is the host's
    EXPECT_EQ(f.host.features, std::vector<int>{kCmdMacroEditFirst + 2});
}

TEST(MacroEditor, DescriptionAndOk) {
    Macros m;
    macros_load_defaults(m);
    const DialogBuilder b = macro_edit_description(m, 2);
    EXPECT_EQ(b.caption, u"Macro Editor");
    EXPECT_EQ(b.cx, 137);
    EXPECT_EQ(b.cy, 170);
    ASSERT_NE(dialog_find(b, kMacroNameEdit), nullptr);
    EXPECT_EQ(dialog_find(b, kMacroNameEdit)->text, u"Call");
    ASSERT_NE(dialog_find(b, kMacroTextEdit), nullptr);
    EXPECT_EQ(dialog_find(b, kMacroTextEdit)->text, u"$tx\r\n$call de $mycall");
    EXPECT_NE(dialog_find(b, kIdOk), nullptr);
    EXPECT_NE(dialog_find(b, kIdCancel), nullptr);
    // An empty macro opens with an empty name field; "No name" is a label of the menu and must not
    // get into the editor, where it could be saved.
    EXPECT_EQ(dialog_find(macro_edit_description(m, 11), kMacroNameEdit)->text, u"");

    // An empty field clears its half of the macro while the other half is set, so a macro can go
    // on with a text and no name.
    macro_edit_apply(m, 2, u"", u"new");
    EXPECT_FALSE(m.table[2].name);
    EXPECT_EQ(m.table[2].text, u"new");
}

std::vector<uint8_t> bytes_of(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST(MacroSendFile, EightBitAndUtf16FilesAreExpandedWithoutRepeat) {
    MacroStation s;
    // The lone byte 0xE4 does not form UTF-8 and is read as the character U+00E4. The $autocq
    // after it is swallowed without effect.
    s.files.files["/a.txt"] = bytes_of("hi $mycall\n\xe4${autocq}");
    EXPECT_TRUE(send_text_file(s.station, s.current(), "/a.txt", ReadAccess::Chosen));
    EXPECT_EQ(s.files.last_access, ReadAccess::Chosen);
    EXPECT_EQ(s.pane(), u"hi DL1ABC\r\n\u00e4");
    EXPECT_FALSE(s.station.sound.repeat_armed);
    EXPECT_EQ(s.current().state, kReceive);  // in a file $autocq does nothing at all

    MacroStation u;
    std::vector<uint8_t> wide;
    // The file gets no byte order mark, so the encoding has to be recognised. The bytes at odd
    // offsets sum to 0x20 = 32, within ten times the 16 bytes, which makes it UTF-16.
    for (char16_t c : std::u16string_view(u"\u20ac $call\n")) {
        wide.push_back(static_cast<uint8_t>(c & 0xFF));
        wide.push_back(static_cast<uint8_t>(c >> 8));
    }
    u.files.files["/w.txt"] = wide;
    EXPECT_TRUE(send_text_file(u.station, u.current(), "/w.txt", ReadAccess::HandOver));
    EXPECT_EQ(u.files.last_access, ReadAccess::HandOver);
    EXPECT_EQ(u.pane(), u"\u20ac G4XYZ\r\n");

    EXPECT_FALSE(send_text_file(u.station, u.current(), "/missing.txt", ReadAccess::Chosen));
    // A file that cannot be read leaves the pane as it was, with the text of the file before it.
    EXPECT_EQ(u.pane(), u"\u20ac G4XYZ\r\n");
}

TEST(MacroSendFile, TheOperatorHearsWhyAFileIsNotSentAndWhenOnlyItsStartIs) {
    MacroStation s;
    s.files.files["/long.txt"] = std::vector<uint8_t>(40000, 'x');
    // A file that is too long still counts as sent: its first 32767 characters reach the pane and
    // the call returns true, with a warning for the operator. Only the missing file gives false.
    EXPECT_TRUE(send_text_file(s.station, s.current(), "/long.txt", ReadAccess::Chosen));
    EXPECT_EQ(s.pane(), std::u16string(32767, u'x'));
    EXPECT_FALSE(send_text_file(s.station, s.current(), "/missing.txt", ReadAccess::Chosen));
    // One notice for each call, in order: first the warning about the cut, then the failure with
    // the reason taken from the files port.
    ASSERT_EQ(s.notifier.notices.size(), 2u);
    EXPECT_EQ(s.notifier.notices[0].text, "/long.txt holds more than 32767 characters: only the first 32767 are sent.");
    EXPECT_EQ(s.notifier.notices[0].icon, NoticeIcon::Warning);
    EXPECT_EQ(s.notifier.notices[1].text, "Cannot send /missing.txt: No such file or directory.");
}

}  // namespace
}  // namespace vantorelle
