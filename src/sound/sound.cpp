/*
 * Turns device events into reception and transmission. A filled input buffer passes through
 * history, waterfall, host and receivers; a finished output buffer makes tx_pump fetch more
 * samples until `prefetch` buffers are queued. At the end of a transmission the pump enters
 * kFlushing and submits the partly filled buffer, and the last OutputDone leads to finish_output,
 * which closes the output and restarts capture. `closing` is raised while either direction is
 * being shut, so that buffers handed back then are neither queued again nor refilled.
 */
#include "sound/sound.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "channel/channel.h"
#include "dsp/sine.h"
#include "platform/settings_store.h"
#include "platform/timer.h"
#include "sound/history.h"
#include "waterfall/waterfall.h"

namespace vantorelle {
namespace {

constexpr int kTuneSamples = 256;
constexpr int kMaxIdlePasses = 1000;
constexpr const char* kSettingsGroup = "SndModem";

std::string with_code(const char* text, int code) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%s\r\nError code: %d", text, code);
    return buffer;
}

void report(SndModem& snd, const std::string& text) {
    if (snd.host) snd.host->notify_error(text);
}

Channel* current_channel(SndModem& snd) { return snd.host ? snd.host->current_channel() : nullptr; }

int read_dword(const SettingsStore& store, const char* name, int fallback) {
    auto v = store.get_dword(kSettingsGroup, name);
    return v ? static_cast<int>(*v) : fallback;
}

// Replaces a value outside the range by the fallback and does not clamp it: a stored volume of
// 70000 becomes 32768, not 65536.
int in_range_or(int value, int low, int high, int fallback) {
    return value >= low && value <= high ? value : fallback;
}

void set_default_settings(SndModem& snd) {
    snd.volume = kDefaultVolume;
    snd.prefetch = kDefaultPrefetch;
    snd.history_enabled = true;
    snd.history_seconds = kDefaultHistorySeconds;
}

// Leaves repeat_armed set, so the end of the next transmission starts the timer again; this goes
// on until sound_cancel_repeat.
void start_repeat_timer(SndModem& snd) {
    if (!snd.repeat_armed || snd.repeat_macro == -1 || snd.repeat_delay_ms <= 0) return;
    if (snd.host) snd.host->start_repeat_timer(snd.repeat_delay_ms);
}

void write_tune_piece(SndModem& snd, const Channel& channel) {
    int16_t* out = snd.tx_buffer.data();
    for (int i = 0; i < kTuneSamples; ++i) {
        // Adding 32767 before the shift rounds to the nearest sample value, an exact half going
        // down: 98304 (1.5 × 65536) gives 1, 98305 gives 2.
        out[i] = static_cast<int16_t>((sine_interp(snd.tune_phase) + 32767) >> 16);
        // The unsigned phase wraps on overflow, and it lives in `snd`, so the carrier runs on
        // without a jump from one piece to the next.
        snd.tune_phase += phase_step(channel.tx_freq);
    }
    sound_write_scaled(snd, out, kTuneSamples);
}

void write_ats3_tune_piece(ModemSignalling& signalling) {
    if (signalling.line_code() == kLineCodeBell202) {
        signalling.bell202_word(2, 3);
        signalling.bell202_idle_ticks(768);
    } else {
        signalling.manchester_word(2, 3);
        signalling.manchester_idle(256);
    }
}

// The last buffer of a transmission has played (or there was none): back to receiving.
void finish_output(SndModem& snd, Channel* channel) {
    snd.out_write = 0;
    snd.out_queued = 0;
    snd.out_fill = 0;
    // A signalling burst never put the channel into transmit, so neither the channel's state nor
    // push-to-talk is touched.
    if (snd.signal_only) {
        snd.signal_only = false;
    } else if (channel) {
        channel_return_to_receive(*channel);
        if (snd.host) snd.host->ptt(false);
    }
    // When the output is being shut, sound_stop_output is already at work further up and completes
    // the close itself; calling it again from here would re-enter it, and reopening capture is
    // left to whoever asked for the stop.
    if (snd.closing) return;
    sound_stop_output(snd);
    sound_start_capture(snd);
    start_repeat_timer(snd);
}

}  // namespace

void SndModem::on_audio_event(AudioEvent event) {
    switch (event) {
        case AudioEvent::OutputOpen:
            if (host) host->output_opened();
            break;
        case AudioEvent::OutputClose:
            // Clearing output_open together with the memory makes later writes return early in
            // sound_write_bytes instead of indexing an empty vector.
            out_memory.clear();
            out_memory.shrink_to_fit();
            output_open = false;
            out_write = out_queued = out_fill = 0;
            break;
        case AudioEvent::OutputDone:
            sound_on_output_done(*this);
            break;
        case AudioEvent::InputOpen:
            if (host) host->capture_opened();
            break;
        case AudioEvent::InputClose:
            in_memory.clear();
            in_memory.shrink_to_fit();
            input_open = false;
            in_next = 0;
            break;
        case AudioEvent::InputData:
            sound_on_capture_block(*this);
            break;
        case AudioEvent::DeviceLost:
            if (device_lost) break;  // said once
            device_lost = true;
            if (host) host->device_lost();
            break;
        case AudioEvent::DeviceBack:
            if (!device_lost) break;
            // Cleared before the host is told, because the host answers by starting capture and
            // sound_start_capture refuses while the flag is set.
            device_lost = false;
            if (host) host->device_back();
            break;
    }
}

int sound_init(SndModem& snd, AudioDevice& device, const SettingsStore* settings) {
    snd.device = &device;
    snd.input_open = snd.output_open = snd.device_lost = false;
    snd.channel_slots = kChannelSlots;
    snd.in_count = kInputBuffers;
    snd.out_count = kOutputBuffers;
    snd.block_bytes = kBlockBytes;
    snd.in_next = snd.out_write = snd.out_queued = snd.out_fill = 0;
    snd.closing = snd.signal_only = false;
    snd.pending_done = snd.pending_total = 0;
    snd.history_count = snd.history_write = 0;
    snd.tx_buffer.assign(kTxBufferSamples, 0);
    sound_cancel_repeat(snd);
    device.set_listener(&snd);
    set_default_settings(snd);
    if (settings) sound_load_settings(snd, *settings);
    // Comes after the settings are loaded, since the ring is sized from history_seconds.
    history_configure(snd, snd.history_enabled, snd.history_seconds);
    return 1;
}

// Starts from the defaults, so a missing group leaves them all in force and one missing or
// out-of-range value does not disturb the others.
void sound_load_settings(SndModem& snd, const SettingsStore& store) {
    set_default_settings(snd);
    if (!store.has_group(kSettingsGroup)) return;
    snd.volume = in_range_or(read_dword(store, "VolumeTX", kDefaultVolume), 100, 65536, kDefaultVolume);
    snd.prefetch = in_range_or(read_dword(store, "PrefetchBufs", kDefaultPrefetch), 2, 10, kDefaultPrefetch);
    snd.history_enabled = read_dword(store, "HistoryEnabled", 1) != 0;
    snd.history_seconds =
        in_range_or(read_dword(store, "HistorySeconds", kDefaultHistorySeconds), 5, 60, kDefaultHistorySeconds);
}

void sound_save_settings(const SndModem& snd, SettingsStore& store) {
    store.set_dword(kSettingsGroup, "VolumeTX", static_cast<uint32_t>(snd.volume));
    store.set_dword(kSettingsGroup, "PrefetchBufs", static_cast<uint32_t>(snd.prefetch));
    store.set_dword(kSettingsGroup, "HistoryEnabled", snd.history_enabled ? 1u : 0u);
    store.set_dword(kSettingsGroup, "HistorySeconds", static_cast<uint32_t>(snd.history_seconds));
}

// Both directions are closed while the listener is still attached, so events raised by the closing
// still reach the engine. The null device makes a second call do nothing.
void sound_destroy(SndModem& snd) {
    if (!snd.device) return;
    sound_stop_output(snd);
    sound_stop_capture(snd, false);
    snd.tx_buffer.clear();
    history_release(snd);
    snd.device->set_listener(nullptr);
    snd.device = nullptr;
}

// Returns 1 only when this call started capture; 0 also covers capture that was open already.
int sound_start_capture(SndModem& snd) {
    // A vanished card was announced once; capture restarts when it comes back.
    if (!snd.device || snd.input_open || snd.device_lost) return 0;
    AudioDevice& device = *snd.device;
    if (!device.has_input()) {
        report(snd, "No sound input device");
        return 0;
    }
    if (int code = device.open_input()) {
        report(snd, with_code("Cannot open sound input", code));
        return 0;
    }
    snd.input_open = true;
    // Sized before any buffer is handed over: the device keeps pointers into this vector, so it
    // must not be resized while the input is open.
    snd.in_memory.assign(static_cast<std::size_t>(snd.in_count) * kBlockSamples, 0);
    for (int i = 0; i < snd.in_count; ++i) device.add_input_buffer(snd.in_memory.data() + i * kBlockSamples, kBlockSamples);
    snd.in_next = 0;
    snd.in_first = true;
    if (int code = device.start_input()) {
        report(snd, with_code("Cannot start sound input", code));
        return 0;
    }
    return 1;
}

int sound_stop_capture(SndModem& snd, bool stop_first) {
    if (!snd.device || !snd.input_open) return 0;
    AudioDevice& device = *snd.device;
    // Raised before the device is touched: blocks that come back during the stop reach neither the
    // history nor the receivers.
    snd.closing = true;
    if (stop_first) {
        device.stop_input();
        device.drain(AudioDirection::Input);
    }
    device.reset_input();
    device.drain(AudioDirection::Input);
    device.close_input();
    device.drain(AudioDirection::Input);
    snd.in_memory.clear();
    snd.input_open = false;
    snd.in_next = 0;
    snd.closing = false;
    // Empties the history, so a replay cannot join sound from before and after the gap in capture.
    snd.history_count = 0;
    snd.history_write = 0;
    return 1;
}

void sound_on_capture_block(SndModem& snd) {
    if (snd.in_memory.empty()) return;
    // A buffer goes back to the device one block late, so the block now being read is not recorded
    // over. With 8 buffers, the first event returns none, the second returns buffer 0, and the
    // event for buffer 0 on the next round returns buffer 7.
    if (snd.in_first) {
        snd.in_first = false;
    } else if (!snd.closing) {
        const int previous = snd.in_next == 0 ? snd.in_count - 1 : snd.in_next - 1;
        snd.device->add_input_buffer(snd.in_memory.data() + previous * kBlockSamples, kBlockSamples);
    }
    if (snd.closing) return;
    const int16_t* block = snd.in_memory.data() + snd.in_next * kBlockSamples;
    // Advanced before the calls below, because block_captured may close capture, which sets
    // in_next back to 0.
    snd.in_next = (snd.in_next + 1) % snd.in_count;
    history_store(snd, block);
    if (snd.waterfall) waterfall_feed(*snd.waterfall, block, kBlockSamples);
    if (snd.host && snd.host->block_captured()) return;  // capture was closed: the block is gone
    if (!snd.channels) return;
    for (auto& channel : *snd.channels) {
        if (channel && channel->modem_ops.rx_process) channel->modem_ops.rx_process(*channel, block, kBlockSamples);
    }
}

int sound_open_output(SndModem& snd, bool signal_only) {
    if (!snd.device || snd.output_open) return 0;
    AudioDevice& device = *snd.device;
    if (!device.has_output()) {
        report(snd, "No sound output device");
        return 0;
    }
    if (int code = device.open_output()) {
        report(snd, with_code("Cannot open sound output", code));
        return 0;
    }
    snd.output_open = true;
    snd.out_memory.assign(static_cast<std::size_t>(snd.out_count) * kBlockSamples, 0);
    snd.out_queued = snd.out_write = snd.out_fill = 0;
    snd.signal_only = signal_only;
    return 1;
}

// Drops whatever is still queued. It does not return the channel to receive or restart capture;
// callers that need these do them afterwards.
int sound_stop_output(SndModem& snd) {
    if (!snd.device || !snd.output_open) return 0;
    AudioDevice& device = *snd.device;
    snd.closing = true;
    device.reset_output();
    device.drain(AudioDirection::Output);
    device.close_output();
    device.drain(AudioDirection::Output);
    snd.out_memory.clear();
    snd.output_open = false;
    snd.out_write = snd.out_queued = snd.out_fill = 0;
    snd.closing = false;
    snd.signal_only = false;
    return 1;
}

// Either refills the queue or ends the transmission. With prefetch 2, one finished buffer lowers
// out_queued from 2 to 1 and the pump adds another. In kFlushing the pump is left out, so the
// count runs 1, 0 and the zero calls finish_output.
void sound_on_output_done(SndModem& snd) {
    if (snd.out_queued > 0) snd.out_queued -= 1;
    Channel* c = current_channel(snd);
    if (!snd.closing && !snd.signal_only && channel_is_transmitting(c) && c->state != kFlushing && sound_can_queue(snd)) {
        tx_pump(*c);
        return;
    }
    if (snd.out_queued == 0 && (snd.signal_only || (c && c->stop_request))) finish_output(snd, c);
}

void sound_abort_output(SndModem& snd, Channel& channel) {
    sound_stop_output(snd);
    // Closing the output may already have run finish_output through the last returned buffer; the
    // state test then keeps the return to receive and the push-to-talk release from happening
    // twice.
    if (channel.state != kReceive) {
        channel_return_to_receive(channel);
        if (snd.host) snd.host->ptt(false);
    }
}

// Stored prefetch values stay within 2..10 while the ring has 16 buffers, which leaves slots to
// spare before out_write comes round to one still playing.
bool sound_can_queue(const SndModem& snd) { return snd.out_queued < snd.prefetch; }

bool SndModem::can_queue() const { return sound_can_queue(*this); }

void SndModem::write_scaled(int16_t* samples, int count) { sound_write_scaled(*this, samples, count); }

// Overwrites the caller's samples: at volume 32768 a sample of 20000 becomes 10000. The limit on
// `count` also means that one call spans at most two output buffers, which is all
// sound_write_bytes can split.
void sound_write_scaled(SndModem& snd, int16_t* samples, int count) {
    count = std::clamp(count, 0, kMaxWriteSamples);
    for (int i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>((static_cast<int64_t>(samples[i]) * snd.volume) >> 16);
    sound_write_bytes(snd, samples, 2 * count);
}

void sound_write_bytes(SndModem& snd, const void* data, int n) {
    if (!snd.output_open || n <= 0) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    auto buffer_at = [&snd](int fill) {
        return reinterpret_cast<uint8_t*>(snd.out_memory.data() + snd.out_write * kBlockSamples) + fill;
    };
    // Fills the current buffer first and carries the remainder over. With 3800 of 4000 bytes
    // filled, a write of 512 puts 200 here, submits, and puts 312 at the start of the next buffer.
    // If an earlier submit was refused, k is 0 and the full buffer is offered again before the new
    // data is placed.
    const int k = std::min(n, kBlockBytes - snd.out_fill);
    std::memcpy(buffer_at(snd.out_fill), bytes, static_cast<std::size_t>(k));
    snd.out_fill += k;
    if (snd.out_fill == kBlockBytes) sound_submit(snd);
    const int rest = n - k;
    // A buffer the device refused stays full; what does not fit behind it is dropped.
    if (rest > 0 && snd.out_fill + rest <= kBlockBytes) {
        std::memcpy(buffer_at(snd.out_fill), bytes + k, static_cast<std::size_t>(rest));
        snd.out_fill += rest;
    }
}

// Sends the current buffer even when only partly filled, which is how the tail of a transmission
// gets out. On a refusal fill, count and write slot stay as they were, so the next call retries
// the same buffer.
void sound_submit(SndModem& snd) {
    if (snd.out_fill == 0 || !snd.output_open) return;
    const int16_t* data = snd.out_memory.data() + snd.out_write * kBlockSamples;
    const int count = snd.out_fill / 2;
    if (int code = snd.device->prepare_output(data, count)) {
        report(snd, with_code("Sound output - waveOutPrepareHeader", code));
        return;
    }
    if (int code = snd.device->write_output(data, count)) {
        report(snd, with_code("Sound output - waveOutWrite", code));
        return;
    }
    snd.out_fill = 0;
    snd.out_queued += 1;
    snd.out_write = (snd.out_write + 1) % snd.out_count;
}

// Runs once when a transmission starts and then after finished buffers, each time until the queue
// is full or the transmission ends. In kTuning it makes the samples itself and obeys stop_request;
// in kTransmit it does not look at stop_request and goes on until tx_process returns a negative
// value or is absent.
int tx_pump(Channel& channel) {
    SndModem& snd = *channel.sound;
    ModemSignalling* signalling = snd.signalling;
    const auto ats3 = [signalling] { return signalling && signalling->line_code() != kLineCodeNone; };
    bool ended = false;
    int idle_passes = 0;
    while (sound_can_queue(snd) && !ended) {
        const int queued_before = snd.out_queued;
        const int fill_before = snd.out_fill;
        if (channel.state == kTuning) {
            if (channel.stop_request) {
                ended = true;
            } else if (ats3()) {
                write_ats3_tune_piece(*signalling);
            } else {
                write_tune_piece(snd, channel);
            }
        } else if (!channel.modem_ops.tx_process || channel.modem_ops.tx_process(channel) < 0) {
            ended = true;
        }
        // A refused buffer or a modem that writes nothing would keep this loop going for ever.
        const bool wrote = snd.out_queued != queued_before || snd.out_fill != fill_before;
        idle_passes = wrote ? 0 : idle_passes + 1;
        if (idle_passes >= kMaxIdlePasses) ended = true;
    }
    if (!ended) return 1;
    // The order matters: kFlushing keeps sound_on_output_done from pumping again, and stop_request
    // lets it finish. The closing ATS3 words go into the current buffer, so they must be written
    // before it is submitted.
    channel.state = kFlushing;
    channel.stop_request = true;
    if (ats3() && snd.host) snd.host->end_signalling();
    sound_submit(snd);
    // With nothing queued no OutputDone will arrive, so the transmission has to be finished here.
    if (snd.out_queued == 0) finish_output(snd, &channel);
    return 1;
}

// Only records the request; the timer starts when finish_output has reopened capture.
void sound_arm_repeat(SndModem& snd, int delay_ms, int macro) {
    snd.repeat_macro = macro;
    snd.repeat_armed = true;
    snd.repeat_delay_ms = delay_ms;
}

void sound_cancel_repeat(SndModem& snd) {
    snd.repeat_armed = false;
    snd.repeat_delay_ms = 0;
    snd.repeat_macro = -1;
    if (snd.host) snd.host->stop_repeat_timer();
}

}  // namespace vantorelle
