// The modems of Vantorelle for another program: a demodulator turns 8000 Hz mono 16-bit samples
// into text, a modulator turns text into samples. Modes and submodes are named as on the command
// line ("BPSK31", "RTTY" with "HAM 45/170", "THROB" with "2 tps"); text is UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantorelle {

constexpr int kModemSampleRate = 8000;

struct ModemOptions {
    bool reverse = false;     // sideband reversed: mark and space (or the phase turn) swapped
    bool afc = false;         // the receiver follows a drifting signal
    int squelch_percent = -1;  // 0..100: the receiver prints nothing below this level; -1: off
};

struct ModemEngine;  // the modem and its context, private to the library

class Demodulator {
  public:
    // Null for an unknown mode or submode, a mode without a receiver, or a frequency outside
    // 0..4000 Hz. An empty submode is the mode's default.
    static std::unique_ptr<Demodulator> create(std::string_view mode, std::string_view submode, double freq_hz,
                                               const ModemOptions& options = {});
    ~Demodulator();
    Demodulator(const Demodulator&) = delete;
    Demodulator& operator=(const Demodulator&) = delete;

    // Any number of samples; they are decoded in blocks of 2000.
    void push_samples(const int16_t* samples, std::size_t count);
    // Decodes what is held, padded with silence, and one second more so that the last characters
    // come out; then the demodulator is ready for more samples.
    void flush();
    // The characters decoded since the last call, as received (line ends and controls included).
    std::string pull_text();

  private:
    explicit Demodulator(std::unique_ptr<ModemEngine> engine);
    std::unique_ptr<ModemEngine> engine_;
    std::vector<int16_t> pending_;
};

class Modulator {
  public:
    // Null as for Demodulator::create. `volume` scales the samples, 65536 being unity.
    static std::unique_ptr<Modulator> create(std::string_view mode, std::string_view submode, double freq_hz,
                                             const ModemOptions& options = {}, int volume = 32768);
    ~Modulator();
    Modulator(const Modulator&) = delete;
    Modulator& operator=(const Modulator&) = delete;

    // Text to send after what was pushed before.
    void push_text(std::string_view text);
    // Ends the transmission once the text pushed so far has been sent.
    void finish();
    // Up to `max` samples of the transmission; fewer once it is complete, or while a mode that
    // sends nothing between characters waits for text. Until finish(), the others send their idle.
    std::size_t pull_samples(int16_t* out, std::size_t max);
    // The transmission has ended and every sample has been pulled.
    bool done() const;

  private:
    explicit Modulator(std::unique_ptr<ModemEngine> engine);
    std::unique_ptr<ModemEngine> engine_;
};

}  // namespace vantorelle
