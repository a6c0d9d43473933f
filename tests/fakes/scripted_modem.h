// A modem for engine tests: each tx_process takes one character (echoing it) and writes a piece of
// constant samples; it completes once the text is exhausted and a stop was requested.
#pragma once

#include "modems/modem_context.h"

namespace vantorelle {

struct ScriptedModem {
    static inline int piece_samples = 500;
    static inline int16_t level = 10000;
    static inline int tx_calls = 0;
    static inline int rx_samples = 0;
};

void install_scripted_modem(ModemChannel& channel);

}  // namespace vantorelle
