// Independent readings of the ATS3 line codes for the tests: a Bell 202 waveform built from the
// absolute position of every sample instant in a list of tones, and a Manchester decoder that reads
// bits from the shape of each four-sample cell and frames from the bits.
#pragma once

#include <cstdint>
#include <vector>

#include "fakes/fake_audio_device.h"

namespace vantorelle {

struct Tone {
    int bit;    // 1: 1200 Hz, 0: 2200 Hz
    int ticks;  // thirds of a sample
};

// Tones of one word: start bit 0, `bits` bits of value least significant first, stop bit 1.
void add_bell202_word(std::vector<Tone>& tones, int value, int bits);
void add_bell202_frame(std::vector<Tone>& tones, const std::vector<int>& bytes);
// The samples of a tone list that starts on a sample instant with phase 0.
std::vector<int16_t> bell202_reference(const std::vector<Tone>& tones);

// Bits of a Manchester stream: a cell whose third sample is 0 is a 0 bit.
std::vector<int> manchester_bits(const std::vector<int16_t>& samples);
// The 8-bit words between idle (1) bits; a word without its stop bit ends the list.
std::vector<int> manchester_bytes(const std::vector<int16_t>& samples);

// Everything the fake device was given to play, in order.
std::vector<int16_t> played(const FakeAudioDevice& audio);

}  // namespace vantorelle
