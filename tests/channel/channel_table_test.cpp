/*
 * Checks how a station opens, activates and closes its channels, what a new channel starts with,
 * and how mode and frequency changes act on it. Each test builds its own StationFixture and so
 * starts with channel 0 open and current. The table has slots that may be empty, and
 * current_channel is an index into it. f.current() looks that index up at the moment of the call,
 * so a reference taken before a channel is opened stays with the earlier channel. A transmission
 * on the current channel blocks the changes that would move the station away from it.
 */
#include <gtest/gtest.h>

#include "fakes/scripted_modem.h"
#include "fakes/station_fixture.h"

namespace vantorelle {
namespace {

int open_count(const Station& station) {
    int n = 0;
    // A slot tests false when no channel is open in it.
    for (const auto& c : station.channels) n += c ? 1 : 0;
    return n;
}

TEST(ChannelTable, StartsWithChannelZeroCurrentWithDefaults) {
    StationFixture f;
    ASSERT_EQ(f.station.current_channel, 0);
    Channel& c = f.current();
    EXPECT_EQ(c.index, 0);
    EXPECT_EQ(c.state, kReceive);
    EXPECT_EQ(c.rx_freq, 24000);
    EXPECT_EQ(c.tx_freq, 24000);
    EXPECT_EQ(c.squelch_level, 50);
    EXPECT_EQ(c.sync_speed, 1);
    EXPECT_EQ(c.cw_rx_speed, 4);
    EXPECT_EQ(c.cw_tx_wpm, 18);
    EXPECT_EQ(c.cw_filter, 3);
    EXPECT_EQ(c.deferred_capacity, 65536);
    EXPECT_EQ(open_count(f.station), 1);
}

TEST(ChannelTable, NewChannelInheritsModeAndReverseOnly) {
    StationFixture f;
    Channel& first = f.current();
    channel_set_mode(first, kModeRtty);
    // Not the default submode of RTTY, so the check below can tell a default from a value copied
    // from the first channel.
    channel_set_submode(first, 33020);
    first.reverse = true;
    first.rx_freq = first.tx_freq = 16000;
    first.squelch_level = 80;

    channel_open_new(f.station);
    ASSERT_EQ(f.station.current_channel, 1);
    Channel& second = f.current();
    EXPECT_EQ(second.index, 1);
    EXPECT_EQ(second.mode, kModeRtty);
    EXPECT_TRUE(second.reverse);
    EXPECT_EQ(second.rx_freq, 24000);
    EXPECT_EQ(second.squelch_level, 50);
    EXPECT_NE(second.submode, 33020);
    EXPECT_TRUE(f.tx(second).has_focus());
}

TEST(ChannelTable, NewIsRefusedAtTenAndCloseAtOne) {
    StationFixture f;
    channel_close_current(f.station);
    EXPECT_EQ(open_count(f.station), 1);
    EXPECT_EQ(f.station.current_channel, 0);

    // Nine of the twelve calls succeed and fill slots 1 to 9; the last three are refused and leave
    // slot 9 current.
    for (int i = 0; i < 12; ++i) channel_open_new(f.station);
    EXPECT_EQ(open_count(f.station), 10);
    EXPECT_EQ(f.station.current_channel, 9);

    channel_close(f.station, 9);  // the current one cannot be closed this way
    EXPECT_EQ(open_count(f.station), 10);
    channel_close(f.station, 4);
    channel_open_new(f.station);  // the lowest free slot is taken
    EXPECT_EQ(f.station.current_channel, 4);
}

TEST(ChannelTable, CloseCurrentMakesLowestOtherCurrentAndCloseOthersKeepsCurrent) {
    StationFixture f;
    channel_open_new(f.station);
    channel_open_new(f.station);
    // Slots 0, 1 and 2 are open here. Closing 1 makes 0 current, the lowest one left.
    channel_activate(f.station, 1);
    channel_close_current(f.station);
    EXPECT_EQ(f.station.current_channel, 0);
    EXPECT_FALSE(f.station.channels[1]);
    channel_activate(f.station, 2);
    channel_close_others(f.station);
    EXPECT_EQ(open_count(f.station), 1);
    // The survivor keeps its slot number; channels are not moved down to fill the gap.
    EXPECT_EQ(f.station.current_channel, 2);
}

TEST(ChannelTable, SameModeKeepsModemAndOtherModeResetsSubmode) {
    StationFixture f;
    Channel& c = f.current();
    const ModemState* modem = c.modem.get();
    channel_set_mode(c, kModeBpsk31);
    // The same address means that choosing the mode already set did not build a new modem.
    EXPECT_EQ(c.modem.get(), modem);
    channel_set_mode(c, kModeMt63);  // no modem exists for it
    EXPECT_EQ(c.mode, kModeBpsk31);
    // Written straight into the field to give the channel a submode that the next mode change has
    // to wipe out.
    c.submode = 33018;
    channel_set_mode(c, kModeQpsk31);
    EXPECT_EQ(c.mode, kModeQpsk31);
    EXPECT_EQ(c.submode, 0);
}

TEST(ChannelTable, ModemSwitchAlwaysEndsInReceive) {
    StationFixture f;
    Channel& c = f.current();
    c.state = kFlushing;
    channel_switch_modem(c);
    EXPECT_EQ(c.state, kReceive);
}

TEST(ChannelTable, TableChangesAreRefusedWhileTransmittingButClosingOthersIsAllowed) {
    StationFixture f;
    channel_open_new(f.station);
    channel_activate(f.station, 0);
    // Has to follow the activation, as it goes into whichever channel is current.
    install_scripted_modem(f.current());
    channel_append_tx_text(f.current(), u"abc");
    channel_send(f.current());
    ASSERT_EQ(f.current().state, kTransmit);

    // All three calls are refused: the count stays at two and channel 0 stays current.
    channel_open_new(f.station);
    channel_activate(f.station, 1);
    channel_close_current(f.station);
    EXPECT_EQ(open_count(f.station), 2);
    EXPECT_EQ(f.station.current_channel, 0);

    channel_close(f.station, 1);
    EXPECT_EQ(open_count(f.station), 1);
    EXPECT_EQ(f.current().state, kTransmit);
    // Both output buffers are still queued, so closing the other channel did not disturb the
    // sound.
    EXPECT_EQ(f.audio.playing.size(), 2u);
}

TEST(ChannelTable, PanesThatCannotBeMadeOpenNoChannel) {
    StationFixture f;
    // The failure must come out before the table changes: neither the count nor the current index
    // may move.
    f.panes.fail_next_create = true;
    channel_open_new(f.station);
    EXPECT_EQ(open_count(f.station), 1);
    EXPECT_EQ(f.station.current_channel, 0);
}

TEST(ChannelFrequency, RetuneMovesTransmitFrequencyOnlyWithoutTxLock) {
    StationFixture f;
    Channel& c = f.current();
    channel_retune(c, 16000);
    EXPECT_EQ(c.tx_freq, 16000);
    channel_set_tx_lock(c, true);
    channel_retune(c, 20000);
    EXPECT_EQ(c.rx_freq, 20000);
    EXPECT_EQ(c.tx_freq, 16000);
    // Releasing the lock pulls the transmit frequency to the receive frequency at once, here from
    // 16000 to 20000, without another retune.
    channel_set_tx_lock(c, false);
    EXPECT_EQ(c.tx_freq, 20000);
}

}  // namespace
}  // namespace vantorelle
