// The station's channels: making and destroying them, the channel table operations (open, close,
// activate) and the transmission control that drives the sound engine and push-to-talk (Send, Tune,
// Stop, Kill, the restart after a wake-up or after the sound card came back).
#pragma once

#include <memory>

#include "channel/channel.h"

namespace vantorelle {

struct Station;

// Record life cycle.
std::unique_ptr<Channel> channel_create(Station& station);
void channel_destroy(std::unique_ptr<Channel>& channel);

// Channel table operations on the station's table.
void channel_open_new(Station& station);
void channel_close_current(Station& station);
void channel_close(Station& station, int n);
void channel_close_others(Station& station);
void channel_activate(Station& station, int n);

// Transmission control.
void channel_send(Channel& channel);
void channel_tune(Channel& channel);
void channel_tx_stop(Channel& channel);
void channel_tx_kill(Channel& channel);
void channel_wake_restart(Station& station);
// The sound card vanished: any transmission ends at once with push-to-talk off and capture closes.
void channel_device_lost(Station& station);
// It is back: capture restarts.
void channel_device_back(Station& station);

}  // namespace vantorelle
