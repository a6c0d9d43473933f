// The sound history: the last `history_seconds` of captured blocks in a ring, and Replay, which feeds
// them, oldest first, through the current channel's receiver alone. Input: every captured block;
// output: the current channel's rx_process called again on the recent past.
#pragma once

#include <cstdint>

namespace vantorelle {

struct SndModem;

constexpr int kHistoryMinSeconds = 5;
constexpr int kHistoryMaxSeconds = 60;

// Enabled: a new, empty ring of seconds × 4 blocks (seconds clamped to 5..60). Disabled: no ring.
// A ring that cannot be allocated leaves the history empty.
void history_configure(SndModem& snd, bool enabled, int seconds);
// Copies one 2000-sample block into the ring, over the oldest once it is full; nothing without a ring.
void history_store(SndModem& snd, const int16_t* block);
// Every block held, oldest first, through the current channel's rx_process; the ring keeps them.
void history_replay(SndModem& snd);
// Frees the ring (the sound engine is torn down).
void history_release(SndModem& snd);

}  // namespace vantorelle
