#include "modems/psk_harness.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "fakes/station_fixture.h"
#include "sound/sound.h"

namespace vantorelle {

namespace {

int32_t freq_units(double hz) {
    return static_cast<int32_t>(std::lround(hz * 16.0));
}

}  // namespace

std::vector<int16_t> psk_transmit(ModeId mode, double freq_hz, std::u16string_view text,
                                  const ChannelSetup& setup, std::u16string* echo) {
    StationFixture tx;
    Channel& channel = tx.current();
    channel_set_mode(channel, mode);
    channel_retune(channel, freq_units(freq_hz));
    if (setup) setup(channel);
    std::u16string marked(text);
    marked += kEndMarkerKeep;
    channel_append_tx_text(channel, marked);
    channel_send(channel);
    tx.audio.play_out();
    std::vector<int16_t> out;
    for (const auto& buffer : tx.audio.written) out.insert(out.end(), buffer.begin(), buffer.end());
    if (echo) *echo = tx.rx_text(channel);
    return out;
}

Channel& psk_receiver(StationFixture& rx, ModeId mode, double freq_hz, const ChannelSetup& setup) {
    Channel& channel = rx.channel(0);
    channel_set_mode(channel, mode);
    channel_retune(channel, freq_units(freq_hz));
    if (setup) setup(channel);
    return channel;
}

void feed_samples(StationFixture& rx, const std::vector<int16_t>& samples) {
    std::vector<int16_t> block(kBlockSamples);
    for (std::size_t at = 0; at < samples.size(); at += kBlockSamples) {
        const std::size_t n = std::min<std::size_t>(kBlockSamples, samples.size() - at);
        std::fill(std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(at), n, block.begin()),
                  block.end(), 0);
        rx.feed(block.data());
    }
}

std::u16string psk_receive(StationFixture& rx, ModeId mode, double freq_hz,
                           const std::vector<int16_t>& samples, const ChannelSetup& setup, int tail_blocks) {
    Channel& channel = psk_receiver(rx, mode, freq_hz, setup);
    feed_samples(rx, samples);
    for (int b = 0; b < tail_blocks; ++b) rx.feed();
    return rx.rx_text(channel);
}

std::vector<int16_t> add_noise(const std::vector<int16_t>& samples, double snr_db, uint32_t seed) {
    double power = 0.0;
    for (int16_t s : samples) power += static_cast<double>(s) * s;
    power /= static_cast<double>(std::max<std::size_t>(samples.size(), 1));
    // Noise of variance v has v × 2500 / 4000 of its power inside 2500 Hz at 8000 samples/s.
    const double sigma = std::sqrt(power / std::pow(10.0, snr_db / 10.0) * 4000.0 / 2500.0);
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, sigma);
    std::vector<int16_t> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double v = std::round(samples[i] + gauss(rng));
        out[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    return out;
}

int char_errors(std::u16string_view expected, std::u16string_view received) {
    // Semi-global alignment: free start and end in `received`.
    const std::size_t n = expected.size();
    std::vector<int> prev(n + 1), cur(n + 1);
    for (std::size_t i = 0; i <= n; ++i) prev[i] = static_cast<int>(i);
    int best = prev[n];
    for (char16_t r : received) {
        cur[0] = 0;
        for (std::size_t i = 1; i <= n; ++i) {
            const int substitute = prev[i - 1] + (expected[i - 1] == r ? 0 : 1);
            cur[i] = std::min({substitute, prev[i] + 1, cur[i - 1] + 1});
        }
        best = std::min(best, cur[n]);
        std::swap(prev, cur);
    }
    return best;
}

}  // namespace vantorelle
