/*
 * Delivers pending events oldest first, or one direction ahead of its turn, removing each before
 * the listener call so that handlers may re-enter.
 */
#include "platform/audio_event_queue.h"

namespace vantorelle {

bool AudioEventQueue::deliver_next() {
    if (pending_.empty()) return false;
    AudioEvent event = pending_.front();
    pending_.pop_front();
    if (listener_) listener_->on_audio_event(event);
    return true;
}

void AudioEventQueue::drain(AudioDirection direction) {
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (audio_event_direction(*it) != direction) {
            ++it;
            continue;
        }
        AudioEvent event = *it;
        // Erasing invalidates `it`, hence the copy above and the restart from the front.
        pending_.erase(it);
        if (listener_) listener_->on_audio_event(event);
        it = pending_.begin();  // a handler may have posted or drained events
    }
}

}  // namespace vantorelle
