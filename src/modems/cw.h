// CW (mode 4), Morse code. Receive: 8000 Hz samples in, mixed to baseband and filtered to the channel's
// bandwidth at 1000 Hz, then the receiver of cw_rx.h (matched filter, keying, the sender's speed); characters
// out through the channel, AFC through afc_retune. Transmit: characters from the transmit pane in,
// key-down/key-up units out as a tone with raised-cosine edges or as ATS3 key words.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "dsp/fir.h"
#include "dsp/fir16.h"
#include "dsp/sine.h"
#include "modems/cw_rx.h"
#include "modems/modem_context.h"
#include "modems/morse.h"

namespace vantorelle {

constexpr int kCwMaxUnits = 64;         // queued transmit units
constexpr int kCwProsignLookahead = 4;  // up to three letters and the ">" of a typed prosign

// The modem's private record, held in the channel's `modem`.
struct CwModem : ModemState {
    int32_t dot_samples = 0;            // transmit samples per unit: trunc(9600 / tx_wpm)
    Phase phase = 0;                    // oscillator phase, shared by the receive mixer and the transmitter
    std::unique_ptr<FirFilter> front;   // 65 taps, decimating by 8 to 1000 Hz
    std::unique_ptr<FirFilter> narrow;  // receive bandwidth, at 1000 Hz
    // The two as they run: every input fits 16 bits, so 16-bit histories give the same outputs.
    std::unique_ptr<Fir16> front16, narrow16;
    int32_t tx_wpm = 0;  // 8..60
    int32_t tx_dot_us = 0, tx_dash_us = 0;
    CwRx rx;
    int32_t afc_residue = 0;                      // 1/256 Hz of AFC correction not yet applied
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

// Re-configuration after a command: the receive filter for the channel's `cw_filter` and
// `cw_filter_length`, and the bandwidth; nothing when the channel is not in CW. (`cw_rx_speed` is where
// the speed search leans while the first marks cannot tell; it takes effect on the next start.)
void cw_filter_rebuild(ModemChannel& channel);
// The transmit speed for the channel's `cw_tx_wpm`; nothing when the channel is not in CW.
void cw_speed_update(ModemChannel& channel);

// The channel's `cw_rx_speed` index of a receive speed setting in WPM (1, 2, 5, 10, 20, 40 or 60), or -1.
// The setting is where the speed search leans while the first marks cannot tell; speeds of 5 to 60 WPM
// are received whatever it is.
int32_t cw_rx_speed_index(int32_t max_wpm);
// The receive speed setting (WPM) nearest to `wpm` by ratio.
int32_t cw_max_wpm_nearest(int32_t wpm);

// One millisecond of envelope straight into the keying, printing what it completes (tests drive the
// keying and timing with it).
void cw_rx_envelope(ModemChannel& channel, int32_t level);

}  // namespace vantorelle
