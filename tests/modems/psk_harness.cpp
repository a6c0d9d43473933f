/*
 * Turns text into played samples and samples back into text, so that a test can run a whole over
 * between two stations without a sound card. The two directions share no state: each transmission
 * builds its own station, and the sample vector is all that passes to the receiver, so it can be
 * padded, joined or made noisy in between. On the receiving side the channel must be set up before
 * samples are fed, and its text is read last.
 */
#include "modems/psk_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "cer.h"
#include "cli/audio_file.h"
#include "fakes/station_fixture.h"
#include "noise.h"
#include "sound/sound.h"

namespace vantorelle {

std::vector<int16_t> psk_transmit(ModeId mode, double freq_hz, std::u16string_view text,
                                  const ChannelSetup& setup, std::u16string* echo) {
    StationFixture tx;
    Channel& channel = tx.current();
    channel_set_mode(channel, mode);
    channel_retune(channel, frequency_units(freq_hz));
    // Runs after the mode and frequency are set, so it has the last word on the channel; an empty
    // function is skipped because calling one would throw.
    if (setup) setup(channel);
    std::u16string marked(text);
    marked += kEndMarkerKeep;
    channel_append_tx_text(channel, marked);
    channel_send(channel);
    // Must come before both the samples and the echo are read, since each is taken from what
    // playing has left behind.
    tx.audio.play_out();
    std::vector<int16_t> out;
    for (const auto& buffer : tx.audio.written) out.insert(out.end(), buffer.begin(), buffer.end());
    if (echo) *echo = tx.rx_text(channel);
    return out;
}

Channel& psk_receiver(StationFixture& rx, ModeId mode, double freq_hz, const ChannelSetup& setup) {
    Channel& channel = rx.channel(0);
    channel_set_mode(channel, mode);
    channel_retune(channel, frequency_units(freq_hz));
    if (setup) setup(channel);
    return channel;
}

void feed_samples(StationFixture& rx, const std::vector<int16_t>& samples) {
    std::vector<int16_t> block(kBlockSamples);
    for (std::size_t at = 0; at < samples.size(); at += kBlockSamples) {
        const std::size_t n = std::min<std::size_t>(kBlockSamples, samples.size() - at);
        // The block is reused, so the rest is zeroed or a short last block would replay old
        // samples: with kBlockSamples + 1 samples, the second pass copies one and clears the
        // others.
        std::fill(std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(at), n, block.begin()),
                  block.end(), 0);
        rx.feed(block.data());
    }
}

std::u16string psk_receive(StationFixture& rx, ModeId mode, double freq_hz,
                           const std::vector<int16_t>& samples, const ChannelSetup& setup, int tail_blocks) {
    Channel& channel = psk_receiver(rx, mode, freq_hz, setup);
    feed_samples(rx, samples);
    // Decoders can deliver bits well after their symbols arrive, so the last characters may need
    // these extra blocks to come out.
    for (int b = 0; b < tail_blocks; ++b) rx.feed();
    return rx.rx_text(channel);
}

std::vector<int16_t> add_noise(const std::vector<int16_t>& samples, double snr_db, uint32_t seed) {
    return bench::add_noise(samples, snr_db, seed);
}

int char_errors(std::u16string_view expected, std::u16string_view received) {
    return bench::edit_distance_in(expected, received);
}

void destroy_and_expect_cleared(Channel& channel) {
    // A failed assertion leaves only this function, before the null call; the calling test carries
    // on.
    ASSERT_NE(channel.modem_ops.destroy, nullptr);
    channel.modem_ops.destroy(channel);
    EXPECT_EQ(channel.modem, nullptr);
    EXPECT_EQ(channel.modem_ops.tx_init, nullptr);
    EXPECT_EQ(channel.modem_ops.rx_init, nullptr);
    EXPECT_EQ(channel.modem_ops.tx_process, nullptr);
    EXPECT_EQ(channel.modem_ops.rx_process, nullptr);
    EXPECT_EQ(channel.modem_ops.destroy, nullptr);
}

RecordingResult decode_recording(const std::string& file, ModeId mode, double freq_hz, const ChannelSetup& setup,
                                 std::u16string_view expected) {
    std::string error;
    const auto samples = read_audio_file(std::string(VANTORELLE_TEST_DATA) + "/" + file, error);
    // An unreadable file counts as entirely wrong, so a limit on the percentage fails even if the
    // caller ignores the error text.
    if (!samples) return {error, {}, static_cast<int>(expected.size()), 100.0};
    StationFixture rx;
    RecordingResult result;
    result.received = psk_receive(rx, mode, freq_hz, *samples, setup);
    result.errors = char_errors(expected, result.received);
    // Three errors in 60 expected characters give 5.0; empty expected text gives 0 instead of
    // dividing by zero.
    result.percent = expected.empty() ? 0.0 : 100.0 * result.errors / static_cast<double>(expected.size());
    return result;
}

}  // namespace vantorelle
