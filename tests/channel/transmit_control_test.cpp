/*
 * Drives whole transmissions through a scripted modem and a fake sound card. channel_send starts
 * one; the modem then takes characters from the transmit pane as output buffers are needed, and
 * each is echoed to the receive pane. A marker in the text, a stop, a kill or a lost card ends it.
 * Whichever way it ends, the station has to come back to receiving with push-to-talk off and,
 * while there is a card, with capture running. The tests step the fake card by hand, so they can
 * look at the state between two buffers.
 */
#include <gtest/gtest.h>

#include "fakes/scripted_modem.h"
#include "fakes/station_fixture.h"

namespace vantorelle {
namespace {

// A fresh receive pane counts as received text, so the first echo starts a new line.
struct Transmitting : ::testing::Test {
    // Members are built before the constructor body runs, so the station already has its current
    // channel here.
    Transmitting() { install_scripted_modem(f.current()); }
    Channel& c() { return f.current(); }
    StationFixture f;
};

TEST_F(Transmitting, KeepMarkerEndsTransmissionAndKeepsTheRest) {
    // The marker sits at index 3. Transmission stops behind it, at position 4, and the next send
    // goes on with "def".
    channel_append_tx_text(c(), u"abc\u00aedef");
    channel_send(c());
    f.audio.deliver_all();
    // The indicator is 1 once the marker has been reached, 2 after channel_tx_stop below, and 0
    // when the station receives again.
    EXPECT_EQ(f.station.indicator.state, 1);
    f.audio.play_out();
    EXPECT_EQ(c().state, kReceive);
    EXPECT_EQ(f.rx_text(c()), u"\r\nabc");
    EXPECT_EQ(f.tx(c()).text(), u"abc\u00aedef");
    EXPECT_EQ(c().tx_pos, 4);
    EXPECT_TRUE(f.audio.input_running);
    EXPECT_EQ(f.station.indicator.state, 0);

    channel_send(c());
    f.audio.deliver_all();
    f.audio.finish_output_buffer();
    f.audio.deliver_all();
    // No marker follows "def", so this transmission would idle on without a stop.
    channel_tx_stop(c());
    EXPECT_EQ(f.station.indicator.state, 2);
    f.audio.play_out();
    // Nothing was received between the two transmissions, so the second echo continues the same
    // line.
    EXPECT_EQ(f.rx_text(c()), u"\r\nabcdef");
    EXPECT_EQ(c().state, kReceive);
}

TEST_F(Transmitting, ClearMarkerEndsTransmissionAndEmptiesThePane) {
    channel_append_tx_text(c(), u"abc\u00a9def");
    channel_send(c());
    f.audio.play_out();
    EXPECT_EQ(f.rx_text(c()), u"\r\nabc");
    // The unsent "def" goes too, and the position returns to 0 so that text typed later is read
    // from its start.
    EXPECT_EQ(f.tx(c()).text(), u"");
    EXPECT_EQ(c().tx_pos, 0);
}

TEST_F(Transmitting, EmptyPaneIdlesUntilTextIsTypedThenStops) {
    channel_send(c());
    f.audio.deliver_all();
    // An empty pane is not the end of a transmission: the modem goes on filling buffers for as
    // long as no stop is asked for.
    for (int i = 0; i < 3; ++i) {
        f.audio.finish_output_buffer();
        f.audio.deliver_all();
    }
    EXPECT_EQ(c().state, kTransmit);
    channel_append_tx_text(c(), u"hi");
    f.audio.finish_output_buffer();
    f.audio.deliver_all();
    // A stop lets text already typed go out first, so "hi" is still echoed in full.
    channel_tx_stop(c());
    f.audio.play_out();
    EXPECT_EQ(f.rx_text(c()), u"\r\nhi");
    EXPECT_EQ(c().state, kReceive);
}

TEST_F(Transmitting, TxKillReturnsToReceiveBeforeTheCommandReturns) {
    channel_append_tx_text(c(), u"a long text");
    channel_send(c());
    ASSERT_EQ(f.audio.playing.size(), 2u);
    // No buffer is finished and nothing is delivered after this call, so the checks below hold
    // only if the kill does all its work before it returns.
    channel_tx_kill(c());
    EXPECT_EQ(c().state, kReceive);
    EXPECT_FALSE(c().stop_request);
    EXPECT_FALSE(f.station.trx.ptt_on);
    EXPECT_TRUE(f.audio.input_running);
    EXPECT_FALSE(f.audio.output_is_open);
}

TEST_F(Transmitting, CommandsForTheOtherStateDoNothing) {
    channel_tx_stop(c());
    channel_tx_kill(c());
    EXPECT_EQ(c().state, kReceive);
    // A stop request left over from receiving would end the next transmission as soon as it began.
    EXPECT_FALSE(c().stop_request);
    channel_send(c());
    const int opens = f.audio.output_opens;
    channel_send(c());
    channel_tune(c());
    // An unchanged count of opens shows that neither the second send nor the tune started the
    // output again.
    EXPECT_EQ(f.audio.output_opens, opens);
    EXPECT_EQ(c().state, kTransmit);
}

TEST_F(Transmitting, PushToTalkFollowsTheTransmission) {
    channel_append_tx_text(c(), u"x\u00ae");
    channel_send(c());
    EXPECT_TRUE(f.station.trx.ptt_on);
    f.audio.play_out();
    EXPECT_FALSE(f.station.trx.ptt_on);
}

TEST_F(Transmitting, OutputThatCannotOpenLeavesTheStationReceiving) {
    // Set before the send, so the open itself fails. Push-to-talk must then not stay on and
    // capture has to run again.
    f.audio.open_output_error = 4;
    channel_append_tx_text(c(), u"x");
    channel_send(c());
    f.audio.deliver_all();
    EXPECT_EQ(c().state, kReceive);
    EXPECT_FALSE(f.station.trx.ptt_on);
    EXPECT_TRUE(f.audio.input_running);
    ASSERT_EQ(f.notifier.notices.size(), 1u);
    EXPECT_EQ(f.notifier.notices[0].text, "Cannot open sound output\r\nError code: 4");
}

TEST_F(Transmitting, WakeUpAbortsTransmissionAndRestartsCapture) {
    channel_append_tx_text(c(), u"text");
    channel_send(c());
    channel_wake_restart(f.station);
    EXPECT_EQ(c().state, kReceive);
    EXPECT_FALSE(f.station.trx.ptt_on);
    EXPECT_TRUE(f.audio.input_running);
    const int opens = f.audio.input_opens;
    channel_wake_restart(f.station);  // while receiving: capture is restarted
    EXPECT_EQ(f.audio.input_opens, opens + 1);
    EXPECT_TRUE(f.audio.input_running);
}

TEST_F(Transmitting, VanishedCardIsAnnouncedOnceStopsTheRigAndCaptureResumesWhenItIsBack) {
    // Both passes share one station, so the second also shows that the first recovery was
    // complete. The notices are cleared because each pass counts its own.
    for (const bool transmitting : {true, false}) {
        SCOPED_TRACE(transmitting ? "while transmitting" : "while receiving");
        f.notifier.notices.clear();
        if (transmitting) {
            channel_append_tx_text(c(), u"text");
            channel_send(c());
            f.audio.deliver_all();
            ASSERT_TRUE(f.station.trx.ptt_on);
        }
        f.audio.vanish();
        f.audio.vanish();  // a second report of the same loss
        f.audio.deliver_all();
        EXPECT_EQ(c().state, kReceive);
        EXPECT_FALSE(f.station.trx.ptt_on);
        EXPECT_FALSE(f.audio.output_is_open);
        EXPECT_FALSE(f.audio.input_is_open);
        EXPECT_EQ(f.station.indicator.state, 0);
        channel_wake_restart(f.station);  // restarts while it is gone stay quiet
        f.audio.deliver_all();
        EXPECT_FALSE(f.audio.input_is_open);
        // Two reports of the loss and one failed restart together make a single notice.
        ASSERT_EQ(f.notifier.notices.size(), 1u);
        EXPECT_NE(f.notifier.notices[0].text.find("sound card has gone"), std::string::npos);

        const int opens = f.audio.input_opens;
        f.audio.come_back();
        f.audio.come_back();  // nothing was lost any more: no second capture
        f.audio.deliver_all();
        // Exactly one more open: the first return restarts capture and the second finds nothing to
        // restart.
        EXPECT_EQ(f.audio.input_opens, opens + 1);
        EXPECT_TRUE(f.audio.input_running);
        const int16_t silence[kBlockSamples] = {};
        // Goes beyond the running flag: the reopened input has to accept a block of samples.
        EXPECT_TRUE(f.audio.feed_block(silence, kBlockSamples));
        f.audio.deliver_all();
        EXPECT_EQ(f.notifier.notices.size(), 1u);
    }
}

TEST_F(Transmitting, ModemWithoutEntryPointsEndsAtOnce) {
    // Puts an empty set of entry points in place of the scripted ones. The transmission has to end
    // by itself instead of calling a function that is not there.
    c().modem_ops = ModemOps{};
    channel_send(c());
    f.audio.deliver_all();
    EXPECT_EQ(c().state, kReceive);
    EXPECT_TRUE(f.audio.input_running);
}

}  // namespace
}  // namespace vantorelle
