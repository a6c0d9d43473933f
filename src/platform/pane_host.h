// The host's side of a channel's windows: it makes the two text panes of a channel and removes them.
#pragma once

namespace vantorelle {

struct Channel;
class TextPane;

class PaneHost {
public:
    virtual ~PaneHost() = default;
    // Creates the container and the receive and transmit panes; false when they cannot be made.
    virtual bool create_panes(Channel& channel, TextPane*& rx_pane, TextPane*& tx_pane) = 0;
    virtual void destroy_panes(Channel& channel) = 0;
};

}  // namespace vantorelle
