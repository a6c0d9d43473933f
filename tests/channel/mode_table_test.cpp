/*
 * Checks the lookups from a mode to its name, popup text, command and submodes, and those from
 * text back to a mode or submode. The lookups take plain numbers and hold no state, so the checks
 * can run in any order. A mode or submode that does not exist gives an empty text, zero, false or
 * no value, depending on the lookup.
 */
#include "modems/mode_table.h"

#include <gtest/gtest.h>

namespace vantorelle {
namespace {

TEST(ModeTable, NamesPopupTextsAndCommands) {
    EXPECT_EQ(mode_name(kModePsk63), u"PSK63");
    EXPECT_EQ(mode_popup_text(kModePsk63), u"BPSK63");
    EXPECT_EQ(mode_name(kModeFmhell), u"FMHELL");
    EXPECT_EQ(mode_popup_text(kModeMfsk8), u"");
    EXPECT_EQ(mode_select_command(kModeBpsk31), 17036);
    EXPECT_EQ(mode_select_command(kModeMfsk8), 17049);
    EXPECT_EQ(mode_select_command(kModeMt63), 0);
    EXPECT_FALSE(mode_has_modem(kModeMt63));
    EXPECT_FALSE(mode_has_modem(16));
    // A negative number must yield an empty name and not index in front of the table.
    EXPECT_TRUE(mode_name(-1).empty());
}

TEST(ModeTable, SubmodesAndDefaults) {
    EXPECT_EQ(mode_submodes(kModeRtty).size(), 4u);
    EXPECT_EQ(mode_submodes(kModeThrob).size(), 3u);
    EXPECT_EQ(mode_submodes(kModeThrobx).size(), 2u);
    EXPECT_EQ(mode_submodes(kModeRttym).size(), 7u);
    EXPECT_TRUE(mode_submodes(kModeCw).empty());
    EXPECT_EQ(mode_default_submode(kModeRtty), 33017);
    EXPECT_EQ(mode_default_submode(kModeThrobx), 33001);
    EXPECT_EQ(mode_default_submode(kModeContestia), 33012);
    EXPECT_EQ(submode_text(kModeOlivia, 33016), u"32-1K");
    EXPECT_EQ(submode_text(kModeThrobx, 33002), u"");  // THROBX has no 4 tps
}

TEST(ModeTable, LookUpByNameInAnyCase) {
    // The popup text finds the mode as well as its name does, and both lead to the same one.
    EXPECT_EQ(mode_from_name("bpsk63"), kModePsk63);
    EXPECT_EQ(mode_from_name("PSK63"), kModePsk63);
    EXPECT_EQ(mode_from_name("FeldHell"), kModeFeldhell);
    EXPECT_FALSE(mode_from_name("PSK125").has_value());
    EXPECT_EQ(submode_from_text(kModeRtty, "ham 45/200"), 33018);
    EXPECT_EQ(submode_from_text(kModeOlivia, "16-1k"), 33013);
    // A submode text counts only within its own mode, and CW has none.
    EXPECT_FALSE(submode_from_text(kModeCw, "16-500").has_value());
}

}  // namespace
}  // namespace vantorelle
