/*
 * Supplies what the ATS3 tests compare the played samples with. One half turns words into tones
 * and tones into samples, carrying the phase from tone to tone; the other goes from samples to
 * bits to bytes. The tests join what the fake device was given with played() and hold it against
 * either half.
 */
#include "trx/signalling_reference.h"

#include <cmath>

#include "dsp/sine.h"

namespace vantorelle {

void add_bell202_word(std::vector<Tone>& tones, int value, int bits) {
    // 20 ticks of 1/24000 second make one bit at 1200 baud. That is 6 2/3 samples at 8000 Hz,
    // hence the count in thirds.
    tones.push_back({0, 20});
    for (int i = 0; i < bits; ++i) tones.push_back({(value >> i) & 1, 20});
    tones.push_back({1, 20});
}

void add_bell202_frame(std::vector<Tone>& tones, const std::vector<int>& bytes) {
    for (int b : bytes) add_bell202_word(tones, b, 8);
}

std::vector<int16_t> bell202_reference(const std::vector<Tone>& tones) {
    std::vector<int16_t> out;
    uint32_t phase_at_start = 0;  // of the current tone
    long long start = 0;          // tick where the current tone begins
    for (const Tone& tone : tones) {
        const double hz = tone.bit ? 1200.0 : 2200.0;
        // A full 32-bit turn is one cycle, so the phase wraps by itself. The steps are rounded
        // separately: for 1200 Hz they are 214748365 and 644245094, one less than three tick
        // steps.
        const auto per_tick = static_cast<uint32_t>(std::llround(4294967296.0 * hz / 24000.0));
        const auto per_sample = static_cast<uint32_t>(std::llround(4294967296.0 * hz / 8000.0));
        const long long end = start + tone.ticks;
        const long long first = (start + 2) / 3;  // first sample instant at or after the start
        if (3 * first >= end) {
            phase_at_start += static_cast<uint32_t>(tone.ticks) * per_tick;  // no instant inside
            start = end;
            continue;
        }
        uint32_t phase = phase_at_start + static_cast<uint32_t>(3 * first - start) * per_tick;
        long long last = first;
        for (long long k = first; 3 * k < end; ++k) {
            if (k > first) phase += per_sample;
            out.push_back(static_cast<int16_t>(sine_q15(phase)));
            last = k;
        }
        // A bit from tick 1500 to 1520 gives samples 500 to 506, and 1520 - 3 * 506 leaves 2 ticks
        // to add.
        phase_at_start = phase + static_cast<uint32_t>(end - 3 * last) * per_tick;
        start = end;
    }
    return out;
}

std::vector<int> manchester_bits(const std::vector<int16_t>& samples) {
    std::vector<int> bits;
    for (std::size_t i = 0; i + 4 <= samples.size(); i += 4) bits.push_back(samples[i + 2] == 0 ? 0 : 1);
    return bits;
}

std::vector<int> manchester_bytes(const std::vector<int16_t>& samples) {
    const std::vector<int> bits = manchester_bits(samples);
    std::vector<int> bytes;
    std::size_t i = 0;
    while (i < bits.size()) {
        if (bits[i] == 1) {
            ++i;
            continue;
        }
        // Start bit at i, data at i + 1 to i + 8, stop bit at i + 9.
        if (i + 9 >= bits.size() || bits[i + 9] != 1) break;
        int v = 0;
        for (int b = 0; b < 8; ++b) v |= bits[i + 1 + static_cast<std::size_t>(b)] << b;
        bytes.push_back(v);
        i += 10;
    }
    return bytes;
}

std::vector<int16_t> played(const FakeAudioDevice& audio) {
    std::vector<int16_t> all;
    for (const auto& buffer : audio.written) all.insert(all.end(), buffer.begin(), buffer.end());
    return all;
}

}  // namespace vantorelle
