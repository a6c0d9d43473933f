// `vantorelle-cli rig`: checks a rig set-up through the same Hamlib adapter as the desktop program:
// the models the library knows, the dial frequency and mode, push-to-talk keyed for a moment.
#pragma once

#include <iosfwd>
#include <string>

#include "platform/rig.h"

namespace vantorelle {

struct RigCommand {
    RigSettings settings;
    std::string action;     // "models", "freq", "ptt"
    std::string state;      // "on" or "off" with "ptt"
    double hold_s = 1.0;    // how long "ptt on" keys before it releases
    double timeout_s = 10;  // how long to wait for the rig to answer
};

// 0 success; 1 the rig does not answer or refuses; 2 bad arguments.
int run_rig_command(const RigCommand& cmd, std::ostream& out, std::ostream& err);

}  // namespace vantorelle
