// The menu models of the command bar (Tools, Channels, Macros, CAT), the transmit button, and the
// popups of the channel panes. Input: the station's records; output: plain menus to render.
#pragma once

#include <array>

#include "model/menu_model.h"

namespace vantorelle {

struct Station;

// The command bar's one button, per transmit indicator state.
struct TxButton {
    int image = 1;  // 0 TX stop, 1 Send, 2 TX kill
    int command = 0;
    bool enabled = true;
};

TxButton tx_button_for_state(int ui_tx_state);

// `with_sound_card` adds the desktop program's "Sound card" choice to the Setup popup.
Menu build_tools_menu(const Station& station, bool with_sound_card = false);
Menu build_channels_menu(const Station& station);
Menu build_macros_menu(const Station& station);
Menu build_cat_menu(const Station& station);

struct CommandBar {
    std::array<Menu, 4> menus;  // Tools, Channels, Macros, CAT
    TxButton button;
};

CommandBar build_command_bar(const Station& station, bool with_sound_card = false);

// "Activate" and "Close" for channel `index` (the summary lines and the waterfall markers).
Menu build_channel_popup_menu(int index);

struct PaneMenuState {
    int length = 0;  // characters in the pane
    bool has_selection = false;
    bool clipboard_has_text = false;
    bool is_receive_pane = false;
};

Menu build_pane_context_menu(const PaneMenuState& state);

// The QSO field a pane menu command stores the selection into (0 Call .. 7 Notes), or -1.
int qso_field_for_command(int command);

}  // namespace vantorelle
