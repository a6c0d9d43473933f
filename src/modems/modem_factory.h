// Builds the modem of a channel's mode into the channel: its private record and five entry points.
#pragma once

#include "modems/mode_table.h"

namespace vantorelle {

struct ModemChannel;

// False when the mode has no modem or its constructor failed; the channel then has no entry points.
bool modem_construct(ModemChannel& channel);
// Whether a modem is built for the mode.
bool modem_available(ModeId mode);

}  // namespace vantorelle
