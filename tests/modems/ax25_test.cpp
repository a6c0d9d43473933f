/*
 * Checks a channel switched to AX.25 by hand through its whole life: mode change, reception, an
 * attempted send, and destruction. The steps build on one another, as the same channel and station
 * serve throughout.
 */
#include "modems/ax25.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/station_fixture.h"
#include "modems/psk_harness.h"

namespace vantorelle {
namespace {

TEST(Ax25Modem, AForcedChannelKeepsItsBandwidthShowsNothingAndEndsASendWithoutSound) {
    StationFixture st;
    Channel& channel = st.current();
    channel_retune(channel, 16000);
    const int32_t bandwidth = channel.bandwidth;
    ASSERT_NE(bandwidth, 0);  // BPSK31's
    channel_set_mode(channel, kModeAx25);
    EXPECT_EQ(channel.bandwidth, bandwidth);
    ASSERT_NE(dynamic_cast<Ax25Modem*>(channel.modem.get()), nullptr);

    // A clean BPSK31 signal on its frequency: nothing is decoded.
    feed_samples(st, psk_transmit(kModeBpsk31, 1000.0, u"CQ CQ DE TEST"));
    // Silent blocks after the signal give a decoder time to bring out late characters, so an empty
    // pane means more.
    for (int i = 0; i < 4; ++i) st.feed();
    EXPECT_EQ(st.rx_text(channel), u"");

    // The count is taken before the send, so equality afterwards proves that no buffer reached the
    // device.
    const std::size_t before = st.audio.written.size();
    channel_append_tx_text(channel, std::u16string(u"HELLO") + kEndMarkerKeep);
    channel_send(channel);
    st.audio.play_out();
    EXPECT_EQ(channel.state, kReceive);
    EXPECT_EQ(st.audio.written.size(), before);
    EXPECT_EQ(st.rx_text(channel), u"");  // nothing was sent, so nothing is echoed

    channel.modem_ops.destroy(channel);
    EXPECT_EQ(channel.modem, nullptr);
    EXPECT_EQ(channel.modem_ops.tx_process, nullptr);
    EXPECT_EQ(channel.modem_ops.destroy, nullptr);
    // With another mode set, ax25_create must refuse and leave the channel without a modem.
    channel.mode = kModeCw;
    EXPECT_FALSE(ax25_create(channel));
    EXPECT_EQ(channel.modem, nullptr);
}

}  // namespace
}  // namespace vantorelle
