// AX25: a silent modem, so that a channel in mode 12 is harmless.
// Receive: samples in, nothing out. Transmit: no signal; every transmission ends at once.
#pragma once

#include <cstdint>

#include "modems/modem_context.h"

namespace vantorelle {

// The modem's private record, held in the channel's `modem`.
struct Ax25Modem : ModemState {
    int32_t reset_word = 0;  // cleared by tx_init and rx_init; nothing reads it
};

// Installs the silent modem for mode 12; false for any other mode or when the allocation fails, in which
// case nothing is installed. `bandwidth` is left as it was.
bool ax25_create(ModemChannel& channel);

}  // namespace vantorelle
