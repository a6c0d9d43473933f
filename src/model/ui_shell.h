// The user interface's own process-wide state, held by the Station: the popup slider record and the
// desktop host that shows it (absent without a desktop).
#pragma once

#include "model/slider_popup.h"

namespace vantorelle {

class ShellHost;

struct UiShell {
    SliderPopup slider;
    ShellHost* host = nullptr;
};

}  // namespace vantorelle
