/*
 * Keeps the ring in one flat vector, slot n starting at n × kBlockSamples, and describes its
 * content by a capacity, a count and a write slot. Storing moves the count and the write slot;
 * replay only reads them. sound_stop_capture zeroes both but leaves the memory, so the next
 * capture fills the same ring from empty.
 */
#include "sound/history.h"

#include <algorithm>
#include <new>

#include "channel/channel.h"
#include "sound/sound.h"

namespace vantorelle {
namespace {

bool has_ring(const SndModem& snd) {
    return snd.history_enabled && snd.history_capacity > 0 &&
           snd.history.size() >= static_cast<std::size_t>(snd.history_capacity) * kBlockSamples;
}

const int16_t* slot_samples(const SndModem& snd, int slot) {
    return snd.history.data() + static_cast<std::size_t>(slot) * kBlockSamples;
}

}  // namespace

void history_configure(SndModem& snd, bool enabled, int seconds) {
    snd.history_enabled = enabled;
    snd.history_seconds = std::clamp(seconds, kHistoryMinSeconds, kHistoryMaxSeconds);
    history_release(snd);
    if (!enabled) return;
    // Four blocks per second, rounded in single precision.
    const int capacity =
        static_cast<int>(static_cast<float>(snd.history_seconds) * 16000.0f / 4000.0f + 0.5f);
    // 20 seconds give 80 blocks, or 160000 samples. The capacity is set only after the allocation
    // succeeded, so has_ring never accepts a half-made ring.
    try {
        snd.history.assign(static_cast<std::size_t>(capacity) * kBlockSamples, 0);
        snd.history_capacity = capacity;
    } catch (const std::bad_alloc&) {
        history_release(snd);
    }
}

void history_store(SndModem& snd, const int16_t* block) {
    if (!block || !has_ring(snd)) return;
    std::copy_n(block, kBlockSamples,
                snd.history.begin() + static_cast<std::ptrdiff_t>(snd.history_write) * kBlockSamples);
    snd.history_write = (snd.history_write + 1) % snd.history_capacity;
    if (snd.history_count < snd.history_capacity) snd.history_count += 1;
}

void history_replay(SndModem& snd) {
    if (!has_ring(snd) || snd.history_count <= 0 || !snd.host) return;
    Channel* channel = snd.host->current_channel();
    if (!channel) return;
    // The oldest block lies `count` slots behind the write slot. With 80 slots, a full ring and
    // write slot 5, 5 - 80 + 80 = 5: the slot to be overwritten next.
    int slot = snd.history_write - snd.history_count;
    if (slot < 0) slot += snd.history_capacity;
    const int count = snd.history_count;
    for (int i = 0; i < count; ++i) {
        if (!channel->modem_ops.rx_process) return;
        channel->modem_ops.rx_process(*channel, slot_samples(snd, slot), kBlockSamples);
        slot = (slot + 1) % snd.history_capacity;
    }
}

void history_release(SndModem& snd) {
    snd.history.clear();
    snd.history.shrink_to_fit();
    snd.history_capacity = 0;
    snd.history_count = 0;
    snd.history_write = 0;
}

}  // namespace vantorelle
