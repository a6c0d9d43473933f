// CW (mode 4), Morse code. Receive: 8000 Hz samples in, mixed to baseband and filtered at 1000 Hz, the
// envelope keyed against a decaying peak, marks told apart by a learned dot/dash threshold; characters out
// through the channel. Transmit: characters from the transmit pane in, key-down/key-up units out as a
// tone with raised-cosine edges or as ATS3 key words.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "modems/modem_context.h"
#include "dsp/fir.h"
#include "dsp/sine.h"
#include "modems/morse.h"

namespace vantorelle {

constexpr int kCwHistory = 10;          // learned dot and dash lengths kept for the averages
constexpr int kCwMaxSymbols = 255;      // elements of one received character before it is discarded
constexpr int kCwMaxUnits = 64;         // queued transmit units
constexpr int kCwProsignLookahead = 4;  // up to three letters and the ">" of a typed prosign

// The modem's private record, held in the channel's `modem`.
struct CwModem : ModemState {
    int32_t dot_samples = 0;            // transmit samples per unit: trunc(9600 / tx_wpm)
    Phase phase = 0;                    // oscillator phase, shared by the receive mixer and the transmitter
    uint32_t time = 0;                  // receive clock in input samples, advanced by 8 per decimated sample
    uint32_t peak = 0;                  // decaying peak of 32 × envelope level
    std::unique_ptr<FirFilter> front;   // 65 taps, decimating by 8 to 1000 Hz
    std::unique_ptr<FirFilter> narrow;  // receive bandwidth, at 1000 Hz
    std::unique_ptr<FirFilter> envelope;  // smooths the envelope, cutoff set by the maximum speed
    int32_t state = 0;                    // 0 idle, 1 key down, 2 key up inside a character
    int32_t tx_wpm = 0;                   // 8..60
    int32_t rx_wpm = 0;                   // receive speed estimate, 5..60
    int32_t min_mark_us = 0;              // a mark is not ended before it has lasted longer than this
    int32_t timing_valid = 0;             // 0: the timing below must be recomputed
    int32_t tx_dot_us = 0, tx_dash_us = 0;
    int32_t rx_dot_us = 0, rx_dash_us = 0;
    std::array<char, kCwMaxSymbols + 1> symbols{};  // '.' and '-' of the character being received
    int32_t symbol_count = 0;
    uint32_t mark_start = 0;                                  // `time` at the last key-down
    uint32_t mark_end = 0;                                    // `time` at the last accepted key-up
    int32_t threshold_us = 0;                                 // dot/dash decision
    std::array<int32_t, kCwHistory> dot_hist{}, dash_hist{};  // microseconds
    int32_t dot_pos = 0, dash_pos = 0;                        // next entry to replace, 0..9
    int64_t dot_sum = 0, dash_sum = 0;            // sums of the histories (wide: marks may last minutes)
    int32_t last_mark_us = 0;                     // length of the previous mark, 0 before the first
    int32_t space_sent = 0;                       // a word space was printed since the last character
    std::array<uint8_t, kCwMaxUnits> elements{};  // queued transmit units: 1 key down, 0 key up
    int32_t element_count = 0, element_pos = 0;
    int32_t last_key = 0;  // key state of the last unit sent
    // Text read after a "<" that turned out not to be a prosign such as <SK>; sent before new text.
    std::array<int32_t, kCwProsignLookahead> held{};
    int32_t held_count = 0, held_pos = 0;
    MorseLookups morse;
};

// Installs the CW modem in the channel; false (nothing installed) for another mode or when building
// it fails.
bool cw_create(ModemChannel& channel);

// Re-configuration after a command: the receive filters for the channel's `cw_filter`,
// `cw_filter_length` and `cw_rx_speed`, and the bandwidth; nothing when the channel is not in CW.
void cw_filter_rebuild(ModemChannel& channel);
// The transmit speed for the channel's `cw_tx_wpm`; nothing when the channel is not in CW.
void cw_speed_update(ModemChannel& channel);

// The channel's `cw_rx_speed` index of a receive speed limit in WPM (1, 2, 5, 10, 20, 40 or 60), or -1.
int32_t cw_rx_speed_index(int32_t max_wpm);
// The receive speed limit (WPM) nearest to `wpm` by ratio: its dot/dash threshold starts closest.
int32_t cw_max_wpm_nearest(int32_t wpm);

// One decimated receive sample (1 ms) of the smoothed envelope: advances the clock, follows the peak,
// keys marks and gaps, and prints what they complete. rx_process calls it; tests drive it directly.
void cw_rx_envelope(ModemChannel& channel, int32_t level);

}  // namespace vantorelle
