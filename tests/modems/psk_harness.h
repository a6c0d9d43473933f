// Test helpers for the modems: a transmission played into a fake sound card and collected, the
// same samples captured by another station, added noise, and the character error of a decoded text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "channel/channel.h"

namespace vantorelle {

struct StationFixture;

using ChannelSetup = std::function<void(Channel&)>;

// Sends `text` (the end marker is appended) on channel 0 of a fresh station in `mode` at `freq_hz`;
// `setup` may adjust the channel before Send. Returns every sample played, in order; `echo`, if given,
// receives the sending channel's receive pane (where the sent text is echoed).
std::vector<int16_t> psk_transmit(ModeId mode, double freq_hz, std::u16string_view text,
                                  const ChannelSetup& setup = {}, std::u16string* echo = nullptr);

// Channel 0 of `rx`, switched to `mode` at `freq_hz`, then adjusted by `setup`.
Channel& psk_receiver(StationFixture& rx, ModeId mode, double freq_hz, const ChannelSetup& setup = {});

// Feeds the samples as capture blocks, the last one padded with silence.
void feed_samples(StationFixture& rx, const std::vector<int16_t>& samples);

// psk_receiver, feed_samples, then `tail_blocks` of silence; returns channel 0's receive pane text.
std::u16string psk_receive(StationFixture& rx, ModeId mode, double freq_hz,
                           const std::vector<int16_t>& samples, const ChannelSetup& setup = {},
                           int tail_blocks = 12);

// White Gaussian noise (fixed seed) added so that the signal power over the noise power in 2500 Hz is
// `snr_db`, the signal power averaged over all of `samples`.
std::vector<int16_t> add_noise(const std::vector<int16_t>& samples, double snr_db, uint32_t seed);

// Edit distance from `expected` to the best-matching stretch of `received` (what comes before and
// after it is not counted).
int char_errors(std::u16string_view expected, std::u16string_view received);

// Calls the modem's destroy and expects the record and all five entry points gone.
void destroy_and_expect_cleared(Channel& channel);

struct RecordingResult {
    std::string error;  // the file could not be read
    std::u16string received;
    int errors = 0;
    double percent = 0;  // character errors over the expected text
};

// Decodes a recording of the test data on channel 0 of a fresh station (see psk_receive) and counts the
// character errors against `expected`.
RecordingResult decode_recording(const std::string& file, ModeId mode, double freq_hz, const ChannelSetup& setup,
                                 std::u16string_view expected);

}  // namespace vantorelle
