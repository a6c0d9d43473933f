/*
 * Follows single characters through a channel: received and echoed ones to the receive pane, any
 * code to its form in the log, and typed ones from the transmit pane to the modem. The receive
 * pane's line breaks depend on the character shown last and its direction, which the channel
 * remembers between calls, so the order of calls decides the result. While the receive pane has
 * the focus, characters wait in a buffer of the channel and are shown when the focus leaves.
 */
#include <gtest/gtest.h>

#include "fakes/station_fixture.h"

namespace vantorelle {
namespace {

// What arrives and what the pane then holds. Every break is shown as CR LF, whichever code caused
// it.
struct LineBreakCase {
    const char* name;
    std::u16string received;
    std::u16string shown;
};

class LineBreaks : public ::testing::TestWithParam<LineBreakCase> {};

TEST_P(LineBreaks, ReceivedControlCharacters) {
    StationFixture f;
    Channel& c = f.current();
    for (char16_t ch : GetParam().received) channel_put_rx_char(c, ch);
    EXPECT_EQ(f.rx_text(c), GetParam().shown);
}

// An LF directly after a CR adds nothing, as the CR has already made the break. In the opposite
// order each code makes its own, hence two breaks for LF CR.
INSTANTIATE_TEST_SUITE_P(
    DisplayPath, LineBreaks,
    ::testing::Values(LineBreakCase{"CrLfIsOneBreak", u"a\r\nb", u"a\r\nb"},
                      LineBreakCase{"LfAloneIsOneBreak", u"a\nb", u"a\r\nb"},
                      LineBreakCase{"LfCrIsTwoBreaks", u"a\n\rb", u"a\r\n\r\nb"},
                      LineBreakCase{"BackspaceDeletesLastCharacter", u"abc\bd", u"abd"},
                      LineBreakCase{"BackspaceOnEmptyPaneDoesNothing", u"\bx", u"x"},
                      LineBreakCase{"OtherControlCodesAreNotShown", u"a\x01\x07\tb", u"ab"},
                      LineBreakCase{"WideCharactersAreShown", u"\u0141\u00e9", u"\u0141\u00e9"}),
    [](const auto& info) { return info.param.name; });

TEST(DisplayPath, ChangeOfDirectionStartsNewLine) {
    StationFixture f;
    Channel& c = f.current();
    channel_put_rx_char(c, 'a');
    channel_echo_tx_char(c, 'b');
    channel_put_rx_char(c, 'c');
    // This CR also changes the direction, yet c and d end up only one break apart: the change adds
    // none of its own to the one the CR makes.
    channel_echo_tx_char(c, '\r');
    channel_put_rx_char(c, 'd');  // after a line break no extra one
    EXPECT_EQ(f.rx_text(c), u"a\r\nb\r\nc\r\nd");
}

struct ClearCase {
    const char* name;
    std::u16string before;  // shown before the pane is cleared; upper case is transmitted
    std::u16string after;   // the same, after clearing
    std::u16string shown;
};

class ClearRx : public ::testing::TestWithParam<ClearCase> {};

// Clearing starts afresh as received text after a character: what was shown before, and in which
// direction, no longer decides the line breaks.
TEST_P(ClearRx, ForgetsTheLastCharacterAndDirection) {
    StationFixture f;
    Channel& c = f.current();
    // Sends A to Z down the transmit path and everything else, control codes included, down the
    // receive path, so one string can describe a change of direction.
    auto show = [&c](const std::u16string& text) {
        for (char16_t ch : text) {
            if (ch >= u'A' && ch <= u'Z') {
                channel_echo_tx_char(c, ch);
            } else {
                channel_put_rx_char(c, ch);
            }
        }
    };
    show(GetParam().before);
    channel_clear_rx(c);
    EXPECT_EQ(f.rx_text(c), u"");
    show(GetParam().after);
    EXPECT_EQ(f.rx_text(c), GetParam().shown);
}

// After clearing, a transmitted B always gets a break in front, even if the pane was empty or
// ended in a CR. An LF makes its own break, although the CR before the clearing would have
// swallowed it.
INSTANTIATE_TEST_SUITE_P(DisplayPath, ClearRx,
                         ::testing::Values(ClearCase{"ReceivedAfterTransmitted", u"aB", u"c", u"c"},
                                           ClearCase{"TransmittedAfterReceived", u"a", u"B", u"\r\nB"},
                                           ClearCase{"LfAfterCr", u"a\r", u"\nb", u"\r\nb"},
                                           ClearCase{"TransmittedAfterCr", u"a\r", u"B", u"\r\nB"}),
                         [](const auto& info) { return info.param.name; });

TEST(DisplayPath, FocusedReceivePaneHoldsCharactersBackUntilFocusLeaves) {
    StationFixture f;
    Channel& c = f.current();
    channel_put_rx_char(c, 'x');
    f.rx(c).set_focus();
    channel_put_rx_char(c, 'a');
    channel_echo_tx_char(c, 'b');
    channel_put_rx_char(c, 'c');
    EXPECT_EQ(f.rx_text(c), u"x");
    // Each character held back counts as two, so three make six. The line breaks are not in the
    // count; they are worked out when the characters are shown.
    EXPECT_EQ(c.deferred_count, 6);

    // Moving the focus shows the waiting characters within this call, in their order of arrival
    // and with the breaks for each change of direction.
    f.tx(c).set_focus();
    EXPECT_EQ(f.rx_text(c), u"xa\r\nb\r\nc");
    EXPECT_EQ(c.deferred_count, 0);
}

TEST(DisplayPath, FullDeferredBufferMovesFocusAwayAndShowsEverything) {
    StationFixture f;
    Channel& c = f.current();
    // Room for exactly three characters at two each, so the third one fills it.
    c.deferred_capacity = 6;
    f.rx(c).set_focus();
    channel_put_rx_char(c, 'a');
    channel_put_rx_char(c, 'b');
    EXPECT_EQ(f.rx_text(c), u"");
    channel_put_rx_char(c, 'c');  // fills the buffer
    EXPECT_TRUE(f.tx(c).has_focus());
    EXPECT_EQ(f.rx_text(c), u"abc");
    // With the focus gone, characters go straight to the pane again.
    channel_put_rx_char(c, 'd');
    EXPECT_EQ(f.rx_text(c), u"abcd");
}

// TAB, LF and CR go into the log as themselves, because they lay out the text. The other control
// codes tested become a name in angle brackets.
TEST(ReceiveLog, ControlCodesAreLoggedByName) {
    EXPECT_EQ(channel_log_text(0), u"<NUL>");
    EXPECT_EQ(channel_log_text(8), u"<BS>");
    EXPECT_EQ(channel_log_text(9), u"\t");
    EXPECT_EQ(channel_log_text(10), u"\n");
    EXPECT_EQ(channel_log_text(12), u"<FF>");
    EXPECT_EQ(channel_log_text(13), u"\r");
    EXPECT_EQ(channel_log_text(23), u"<ETB>");
    EXPECT_EQ(channel_log_text(31), u"<US>");
    EXPECT_EQ(channel_log_text('A'), u"A");
    EXPECT_EQ(channel_log_text(0x141), u"\u0141");
}

TEST(TransmitSource, ReadsAtPositionAndFollowsDeletions) {
    StationFixture f;
    Channel& c = f.current();
    channel_append_tx_text(c, u"hello");
    EXPECT_EQ(channel_get_tx_char(c), 'h');
    // Reading for transmission leaves the caret at the end, where the user goes on typing.
    EXPECT_EQ(f.tx(c).caret(), 5);
    EXPECT_EQ(channel_get_tx_char(c), 'e');
    // Two characters are read, so the position is 2. The deletion leaves "llo" and the position
    // unchanged, so the next read gives the o and both l are never sent.
    f.tx(c).remove(0, 2);  // deleting sent text skips as many unsent characters
    EXPECT_EQ(channel_get_tx_char(c), 'o');
    EXPECT_EQ(channel_get_tx_char(c), -1);
    f.tx(c).clear();
    // A position beyond the end of the emptied pane gives -1, and afterwards it is back at 0.
    EXPECT_EQ(channel_get_tx_char(c), -1);
    EXPECT_EQ(c.tx_pos, 0);
}

}  // namespace
}  // namespace vantorelle
