// The pending-event queue every AudioDevice adapter keeps, so that drain() can pull the events of
// one direction out of it while the others stay in order.
#pragma once

#include <deque>

#include "platform/audio_device.h"

namespace vantorelle {

class AudioEventQueue {
public:
    void set_listener(AudioListener* listener) { listener_ = listener; }
    void push(AudioEvent event) { pending_.push_back(event); }
    bool empty() const { return pending_.empty(); }
    std::size_t size() const { return pending_.size(); }

    // Delivers the oldest pending event; false when none is pending.
    bool deliver_next();
    // Delivers every pending event of `direction`, including those posted while delivering.
    void drain(AudioDirection direction);
    void clear() { pending_.clear(); }

private:
    AudioListener* listener_ = nullptr;
    std::deque<AudioEvent> pending_;
};

}  // namespace vantorelle
