/*
 * Follows the operator's five station texts from the settings store into StnInfo, through the
 * dialog description and back to the store. The first tests call load and save directly on a
 * MemorySettings. The dialog test reads the built description without opening a window. The last
 * one runs a whole station, where starting loads the fields and closing saves them, so a second
 * station on the same ports must see what the first one left.
 */
#include "tools/stninfo.h"

#include <gtest/gtest.h>

#include "cli/memory_host.h"
#include "model/commands.h"
#include "ui/autosend.h"
#include "ui/ui_fixture.h"

namespace vantorelle {
namespace {

using Fields = std::array<std::u16string, kStnInfoFields>;

TEST(StnInfoSettings, FirstStartGivesNocallAndEmptyFields) {
    MemorySettings store;
    StnInfo info;
    // Filled beforehand so that the test fails if loading merely adds to what is there: all five
    // old texts have to go.
    info.fields = {u"x", u"y", u"z", u"w", u"v"};
    stninfo_load(info, store);
    EXPECT_EQ(info.fields, (Fields{u"NOCALL", u"", u"", u"", u""}));
    EXPECT_EQ(stninfo_field(info, 0), u"NOCALL");
    // 5 is one past the last field and -1 lies before the first; both give an empty text instead
    // of reading outside the array.
    EXPECT_EQ(stninfo_field(info, 5), u"");
    EXPECT_EQ(stninfo_field(info, -1), u"");
}

TEST(StnInfoSettings, SavedFieldsLoadBackUnderTheirNames) {
    MemorySettings store;
    StnInfo info;
    info.fields = {u"DL1ABC", u"Jo", u"Bonn \u00e4", u"JO30", u""};
    stninfo_save(info, store);
    EXPECT_EQ(store.get_text("StnInfo", "Call"), u"DL1ABC");
    EXPECT_EQ(store.get_text("StnInfo", "QTH"), u"Bonn \u00e4");
    EXPECT_EQ(store.get_text("StnInfo", "Loc"), u"JO30");
    EXPECT_EQ(store.get_text("StnInfo", "mail"), u"");  // an empty field is saved as an empty value

    StnInfo back;
    stninfo_load(back, store);
    EXPECT_EQ(back.fields, info.fields);
}

TEST(StnInfoSettings, MissingValuesInAnExistingGroupAreEmpty) {
    MemorySettings store;
    store.set_text("StnInfo", "Name", u"Ann");
    // The explicit length 8 keeps the embedded terminator (3 + 1 + 4 characters); loading must cut
    // at it and give "a@b".
    store.set_text("StnInfo", "mail", std::u16string(u"a@b\0junk", 8));  // stored with its terminator
    StnInfo info;
    stninfo_load(info, store);
    EXPECT_EQ(info.fields, (Fields{u"", u"Ann", u"", u"", u"a@b"}));  // no NOCALL once the group exists
}

TEST(StnInfoDialog, DescriptionHasLabelsEditsAndTheStretchedRun) {
    StnInfo info;
    info.fields = {u"DL1ABC", u"Jo", u"Bonn", u"JO30", u"jo@example.org"};
    const DialogBuilder b = stninfo_description(info);
    EXPECT_EQ(b.caption, u"Station Info");
    EXPECT_EQ(b.face, u"Tahoma");
    EXPECT_EQ(b.point_size, 9);
    EXPECT_EQ(b.cx, 110);
    EXPECT_EQ(b.cy, 90);
    EXPECT_EQ(b.stretch_first, 201);
    EXPECT_EQ(b.stretch_count, 5);
    // Five labels, five edits, OK and Cancel.
    ASSERT_EQ(b.controls.size(), 12u);
    const char16_t* labels[] = {u"Call", u"Name", u"QTH", u"Loc", u"mail"};
    for (int i = 0; i < kStnInfoFields; ++i) {
        const DialogControl* label = dialog_find(b, 101 + i);
        const DialogControl* edit = dialog_find(b, 201 + i);
        ASSERT_TRUE(label && edit) << i;
        EXPECT_EQ(label->cls, DialogClass::Static);
        EXPECT_EQ(label->text, labels[i]);
        EXPECT_EQ(label->style, kDlgRight);
        // Rows are 12 units apart, so the last label (i = 4) sits at y = 50, level with its edit.
        EXPECT_EQ((std::array{label->x, label->y, label->cx, label->cy}),
                  (std::array{2, 2 + 12 * i, 30, 10}));
        EXPECT_EQ(edit->cls, DialogClass::Edit);
        EXPECT_EQ(edit->text, info.fields[static_cast<std::size_t>(i)]);
        EXPECT_EQ(edit->style, kDlgTabStop | kDlgAutoHScroll);
        EXPECT_EQ((std::array{edit->x, edit->y, edit->cx, edit->cy}), (std::array{34, 2 + 12 * i, 101, 10}));
    }
    ASSERT_TRUE(dialog_find(b, kIdOk) && dialog_find(b, kIdCancel));
    EXPECT_EQ(dialog_find(b, kIdOk)->text, u"OK");
}

TEST(StnInfoStation, LoadedAtStartSavedAtCloseAndTheDialogGoesToTheHost) {
    UiFixture f;
    EXPECT_EQ(stninfo_field(f.station.stninfo, 0), u"NOCALL");
    f.command(kCmdStationInfo);
    // The host merely records the command here, so the operator's OK is played by the
    // stninfo_apply call that follows.
    EXPECT_EQ(f.host.features, std::vector<int>{kCmdStationInfo});

    stninfo_apply(f.station.stninfo, {u"DL1ABC", u"", u"Bonn", u"", u""});  // OK with cleared edits
    ASSERT_TRUE(station_close(f.station));
    EXPECT_EQ(f.settings.get_text("StnInfo", "Call"), u"DL1ABC");
    EXPECT_EQ(f.settings.get_text("StnInfo", "Name"), u"");

    // A fresh Station given the first one's ports reads the same store. Name comes back empty,
    // since a saved empty value counts as present.
    Station again;
    StationPorts ports = f.station.ports;
    again.capture_turn = &autosend_turn();
    ASSERT_TRUE(station_init(again, ports));
    EXPECT_EQ(again.stninfo.fields, (Fields{u"DL1ABC", u"", u"Bonn", u"", u""}));
}

}  // namespace
}  // namespace vantorelle
