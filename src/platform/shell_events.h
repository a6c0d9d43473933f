// What the core tells its host about the user interface: plain events, no toolkit types.
// Every method has a do-nothing default so a host implements only what it shows.
#pragma once

namespace vantorelle {

struct Channel;

class ShellEvents {
public:
    virtual ~ShellEvents() = default;
    virtual void tx_state_changed(int /*ui_tx_state*/) {}
    virtual void channels_menu_changed() {}
    virtual void waterfall_scale_changed() {}
    virtual void layout_changed() {}
    // A character reached the end of the display path of a channel shown as a summary line.
    virtual void summary_char(Channel& /*channel*/, char16_t /*ch*/) {}
};

}  // namespace vantorelle
