// A modem's context on fakes alone: text to send, the received and echoed characters, every sample
// written and every signalling call, on a bare ModemChannel with no channel, sound engine or station.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modems/modem_context.h"

namespace vantorelle {

// Keeps every sample written, unscaled; always has room.
struct RecordingSound final : ModemSound {
    RecordingSound() { tx_buffer.assign(kTxBufferSamples, 0); }
    bool can_queue() const override { return true; }
    void write_scaled(int16_t* samples, int count) override;
    std::vector<int16_t> written;
};

// Records each call as one line, e.g. "tones 15000 500" or "bell202_word 2 3".
struct RecordingSignalling final : ModemSignalling {
    ModemLineCode line_code() const override { return code; }
    void announce_frequency(int32_t freq) override;
    void announce_tones(int32_t lowest, int32_t spacing) override;
    void send_symbol(int value, int samples) override;
    void bell202_word(int value, int bits) override;
    void bell202_idle(int samples) override;
    void bell202_idle_ticks(int ticks) override;
    void manchester_word(int value, int bits) override;
    void manchester_idle(int samples) override;
    ModemLineCode code = kLineCodeNone;
    std::vector<std::string> calls;
};

// A ModemChannel whose context is the fakes above: `to_send` is handed out character by character
// and, once exhausted, the stop is requested as the end marker would.
struct FakeModemChannel : ModemChannel {
    FakeModemChannel();
    ~FakeModemChannel();
    std::u16string to_send;
    std::size_t sent = 0;
    std::u16string received;
    std::u16string echoed;
    RecordingSound sound;
    RecordingSignalling signalling;
};

// Builds the modem of `mode`/`submode` at `freq` (1/16 Hz) on `channel`; false when none is built.
bool fake_modem_build(FakeModemChannel& channel, ModeId mode, int32_t submode, int32_t freq);
// tx_init, then tx_process until the transmission completes (at most `max_calls`): the samples written.
std::vector<int16_t> fake_modem_transmit(FakeModemChannel& channel, std::u16string_view text,
                                         int max_calls = 100000);
// Feeds the samples in 2000-sample blocks, then `tail_blocks` of silence: the characters received.
std::u16string fake_modem_receive(FakeModemChannel& channel, const std::vector<int16_t>& samples,
                                  int tail_blocks = 12);

}  // namespace vantorelle
