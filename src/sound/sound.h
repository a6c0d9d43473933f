// The sound engine: capture in 2000-sample blocks dispatched to every open channel, playback of the
// current channel's transmission with `prefetch` buffers in flight, the transmit pump and write,
// the stored sound settings and the macro repeat timer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "channel/channel.h"
#include "modems/modem_context.h"
#include "platform/audio_device.h"

namespace vantorelle {

struct Channel;
struct TrxCtrl;
struct Waterfall;
class Notifier;
class SettingsStore;
class Timer;

constexpr int kInputBuffers = 8;
constexpr int kOutputBuffers = 16;

constexpr int kDefaultVolume = 32768;  // 65536 is unity gain
constexpr int kDefaultPrefetch = 2;
constexpr int kDefaultHistorySeconds = 20;

// What the sound engine asks of the station that runs it. The captured block goes to the history
// and the waterfall, then to block_captured, then to every channel's receiver.
class SoundHost {
  public:
    virtual ~SoundHost() = default;
    virtual Channel* current_channel() = 0;
    // True when the station took its turn with the block (AutoSend started a transmission, which
    // closed capture): the block then goes to no receiver.
    virtual bool block_captured() = 0;
    virtual void start_repeat_timer(int delay_ms) = 0;
    virtual void stop_repeat_timer() = 0;
    virtual void output_opened() = 0;
    virtual void capture_opened() = 0;
    // A signalling burst outside any transmission is about to open the output.
    virtual void signalling_burst() = 0;
    // Push-to-talk, and the ATS3 words that end a transmission (written through this engine).
    virtual void ptt(bool on) = 0;
    virtual void end_signalling() = 0;
    virtual void notify_error(const std::string& text) = 0;
    // The sound card vanished (once per disappearance) / can be opened again.
    virtual void device_lost() = 0;
    virtual void device_back() = 0;
};

// The transmit buffer, block size and pending symbol come from ModemSound: what the modems write to.
struct SndModem : AudioListener, ModemSound {
    SndModem() = default;
    SndModem(const SndModem&) = delete;
    SndModem& operator=(const SndModem&) = delete;

    void on_audio_event(AudioEvent event) override;
    bool can_queue() const override;
    void write_scaled(int16_t* samples, int count) override;

    // Set by the station before sound_init; all owned by it and absent in a bare engine.
    SoundHost* host = nullptr;
    ChannelTable* channels = nullptr;  // every open channel's receiver
    Waterfall* waterfall = nullptr;
    ModemSignalling* signalling = nullptr;  // the transceiver's, for the pump's ATS3 tune words
    TrxCtrl* trx = nullptr;  // whose signalling state the line-code words carry on
    AudioDevice* device = nullptr;
    bool input_open = false;   // wave_in
    bool output_open = false;  // wave_out
    bool device_lost = false;  // between DeviceLost and DeviceBack: capture stays closed, unannounced
    int channel_slots = 10;
    int volume = kDefaultVolume;  // 100..65536
    int in_count = kInputBuffers;
    int out_count = kOutputBuffers;
    int prefetch = kDefaultPrefetch;  // 2..10
    std::vector<int16_t> in_memory;   // in_count blocks, while capturing
    std::vector<int16_t> out_memory;  // out_count blocks, while the output is open
    int in_next = 0;
    bool in_first = false;
    int out_write = 0;
    int out_queued = 0;
    int out_fill = 0;  // bytes
    bool closing = false;
    // Sound history (filled in by the history unit).
    std::vector<int16_t> history;
    int history_seconds = kDefaultHistorySeconds;  // 5..60
    bool history_enabled = true;
    int history_capacity = 0;  // blocks
    int history_count = 0;
    int history_write = 0;
    bool signal_only = false;
    bool repeat_armed = false;
    int repeat_delay_ms = 0;
    int repeat_macro = -1;
    uint32_t tune_phase = 0;  // the tuning carrier's phase, kept across transmissions
};

// With the station's links set: buffers, the stored settings (when a store is given) and the history.
int sound_init(SndModem& snd, AudioDevice& device, const SettingsStore* settings);
void sound_load_settings(SndModem& snd, const SettingsStore& store);
void sound_save_settings(const SndModem& snd, SettingsStore& store);
void sound_destroy(SndModem& snd);

int sound_start_capture(SndModem& snd);
int sound_stop_capture(SndModem& snd, bool stop_first);
void sound_on_capture_block(SndModem& snd);

int sound_open_output(SndModem& snd, bool signal_only);
int sound_stop_output(SndModem& snd);
void sound_on_output_done(SndModem& snd);

bool sound_can_queue(const SndModem& snd);
// Scales `samples` in place by the transmit volume and queues them; at most 2000 per call.
void sound_write_scaled(SndModem& snd, int16_t* samples, int count);
void sound_write_bytes(SndModem& snd, const void* data, int n);
void sound_submit(SndModem& snd);
int tx_pump(Channel& channel);
// Closes the output at once, dropping what is queued, and completes the channel's return to receive
// (also when nothing was queued to bring it about).
void sound_abort_output(SndModem& snd, Channel& channel);

void sound_arm_repeat(SndModem& snd, int delay_ms, int macro);
void sound_cancel_repeat(SndModem& snd);

}  // namespace vantorelle
