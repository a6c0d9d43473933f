// What a modem sees of the program: the settings of its channel it reads, its private record and
// five entry points, and the narrow context its channel hands it — the received-character sink, the
// transmit text source and echo, the sound write, the transceiver's signalling calls and the glyphs.
// Nothing above the modems is reachable from here, so a modem builds and is tested on fakes of this.
//
// Converting a modem written against the Channel and the Station (ModemChannel& for Channel&):
//   channel_put_rx_char, channel_echo_tx_char, channel_get_tx_char
//       -> modem_put_rx_char, modem_echo_tx_char, modem_get_tx_char (same arguments)
//   SndModem& snd = *channel.sound; sound_write_scaled(snd, p, n); sound_can_queue(snd)
//       -> ModemSound& snd = *channel.context.sound; snd.write_scaled(p, n); snd.can_queue()
//   channel.station->trx: trx_is_ats3(trx), trx.type == kTrxAts3Bell202 / kTrxAts3Manchester
//       -> modem_line_code(channel) != kLineCodeNone, == kLineCodeBell202 / kLineCodeManchester
//   ats3_announce_frequency(trx, snd, f), ats3_announce_tones(...), ats3_send_symbol(...)
//       -> channel.context.trx->announce_frequency(f), ->announce_tones(...), ->send_symbol(...)
//   bell202_word(snd, v, b), bell202_idle(snd, n), manchester_idle(snd, n), ...
//       -> channel.context.trx->bell202_word(v, b), ->bell202_idle(n), ->manchester_idle(n), ...
//   channel.station->ports.glyphs -> channel.context.glyphs
//   channel.station->ports.hell_raster->hell_column(index, c) -> modem_hell_column(channel, c)
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "modems/mode_table.h"

namespace vantorelle {

class GlyphSource;
struct ModemChannel;

constexpr int kSampleRate = 8000;
constexpr int kBlockSamples = 2000;  // 250 ms
constexpr int kBlockBytes = kBlockSamples * 2;
constexpr int kTxBufferSamples = 32768;
constexpr int kMaxWriteSamples = 2000;
constexpr int32_t kDefaultFrequency = 24000;  // 1500 Hz in 1/16 Hz

// A modem's private record; the channel owns it through `modem`, the modem's destroy releases it.
struct ModemState {
    virtual ~ModemState() = default;
};

struct ModemOps {
    void (*tx_init)(ModemChannel&) = nullptr;
    void (*rx_init)(ModemChannel&) = nullptr;
    int (*tx_process)(ModemChannel&) = nullptr;  // < 0: the transmission is complete
    int (*rx_process)(ModemChannel&, const int16_t* samples, int count) = nullptr;
    void (*destroy)(ModemChannel&) = nullptr;
};

// The transmit side of the sound engine: a scratch buffer to build samples in, and the write that
// scales them by the transmit volume and queues them. The sound engine is one.
struct ModemSound {
    virtual ~ModemSound() = default;
    virtual bool can_queue() const = 0;
    // Scales `samples` in place and queues them; at most kMaxWriteSamples per call.
    virtual void write_scaled(int16_t* samples, int count) = 0;

    std::vector<int16_t> tx_buffer;  // kTxBufferSamples while the engine runs
    int block_bytes = kBlockBytes;   // one queued buffer
    // A symbol longer than one write, built in tx_buffer and written in pieces.
    int pending_done = 0;   // samples
    int pending_total = 0;  // samples
};

// How the transceiver wants the transmission signalled in the audio.
enum ModemLineCode : int32_t {
    kLineCodeNone = 0,        // plain audio
    kLineCodeBell202 = 1,     // ATS3 words as 1200/2200 Hz tones
    kLineCodeManchester = 2,  // ATS3 words as Manchester bits
};

// The transceiver's signalling calls; the words go through the sound engine's transmit write.
// Frequencies in 1/16 Hz, durations in samples at 8000 Hz, ticks a third of a sample.
class ModemSignalling {
  public:
    virtual ~ModemSignalling() = default;
    virtual ModemLineCode line_code() const = 0;
    virtual void announce_frequency(int32_t freq) = 0;
    virtual void announce_tones(int32_t lowest, int32_t spacing) = 0;
    virtual void send_symbol(int value, int samples) = 0;
    virtual void bell202_word(int value, int bits) = 0;
    virtual void bell202_idle(int samples) = 0;
    virtual void bell202_idle_ticks(int ticks) = 0;
    virtual void manchester_word(int value, int bits) = 0;
    virtual void manchester_idle(int samples) = 0;
};

// Handed to the modem by its channel. The character slots get the modem's own ModemChannel back.
struct ModemContext {
    void (*put_rx_char)(ModemChannel&, int ch) = nullptr;   // a received character
    void (*echo_tx_char)(ModemChannel&, int ch) = nullptr;  // a character as it is sent
    int (*get_tx_char)(ModemChannel&) = nullptr;            // the next one to send, or -1
    ModemSound* sound = nullptr;                            // set while the channel can transmit
    ModemSignalling* trx = nullptr;                         // may be absent: plain audio
    GlyphSource* glyphs = nullptr;                          // may be absent: Feld Hell's own face
    // A received Feld Hell column of kGlyphRows values, 0 paper to 255 ink, bottom pixel first.
    void (*hell_column)(ModemChannel&, const uint8_t* column) = nullptr;
};

// The part of a channel a modem reads and writes.
struct ModemChannel {
    ModemChannel() = default;
    ModemChannel(const ModemChannel&) = delete;
    ModemChannel& operator=(const ModemChannel&) = delete;

    ModeId mode = kModeBpsk31;
    int32_t submode = 0;  // 0 or the command number of the variant
    bool afc = false;
    bool squelch_on = false;
    int32_t squelch_level = 50;  // percent, 0..100
    int32_t sync_speed = 1;      // 0 fast, 1 normal, 2 slow
    bool stop_request = false;
    bool reverse = false;
    int32_t rx_freq = kDefaultFrequency;  // 1/16 Hz
    int32_t tx_freq = kDefaultFrequency;  // 1/16 Hz
    bool tx_lock = false;
    int32_t bandwidth = 0;         // 1/16 Hz
    int32_t cw_rx_speed = 4;       // 0..6 = 1, 2, 5, 10, 20, 40, 60 WPM
    int32_t cw_tx_wpm = 18;        // 8..60
    int32_t cw_filter = 3;         // 0..5 = 10, 20, 30, 70, 150, 300 Hz
    int32_t cw_filter_length = 0;  // 0..3
    std::unique_ptr<ModemState> modem;
    ModemOps modem_ops;
    ModemContext context;
};

inline void modem_put_rx_char(ModemChannel& channel, int ch) {
    if (channel.context.put_rx_char) channel.context.put_rx_char(channel, ch);
}
inline void modem_echo_tx_char(ModemChannel& channel, int ch) {
    if (channel.context.echo_tx_char) channel.context.echo_tx_char(channel, ch);
}
inline int modem_get_tx_char(ModemChannel& channel) {
    return channel.context.get_tx_char ? channel.context.get_tx_char(channel) : -1;
}
inline void modem_hell_column(ModemChannel& channel, const uint8_t* column) {
    if (channel.context.hell_column) channel.context.hell_column(channel, column);
}

// The band AFC may move a receiver in: what the sound card carries at 8000 samples a second.
constexpr int32_t kAfcLowest = 0;
constexpr int32_t kAfcHighest = 4000 * 16;

// AFC's one way to move the receive frequency (1/16 Hz): kept inside the band, the transmit
// frequency following unless it is locked.
inline void afc_retune(ModemChannel& channel, int32_t rx_freq) {
    channel.rx_freq = rx_freq < kAfcLowest ? kAfcLowest : rx_freq > kAfcHighest ? kAfcHighest : rx_freq;
    if (!channel.tx_lock) channel.tx_freq = channel.rx_freq;
}
inline ModemLineCode modem_line_code(const ModemChannel& channel) {
    return channel.context.trx ? channel.context.trx->line_code() : kLineCodeNone;
}

}  // namespace vantorelle
