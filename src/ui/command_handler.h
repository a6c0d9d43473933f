// The one command handler: every numbered command from the menus, the transmit button, the channel
// popups, the popup slider and the keyboard reaches the station through ui_on_command. Input: the
// station (with its shell state); output: the records changed and the host told what to show again.
#pragma once

#include "model/slider_popup.h"
#include "model/ui_shell.h"

namespace vantorelle {

struct Station;

// What the handler asks of the desktop beyond the station's ports.
class ShellHost : public CommandPoster {
  public:
    // The close message: the host runs ui_close and, when it is accepted, ends the program.
    virtual void request_close() = 0;
    // The slider record was opened: show the popup for it (it stays valid while it is open).
    virtual void slider_opened(SliderPopup& /*slider*/) {}
    // The Zoom, Speed or AVC marks of the Waterfall menu changed.
    virtual void waterfall_menu_changed() {}
    // The Macros or CAT menus changed.
    virtual void menus_changed() {}
    // A feature command that only the host can carry out (dialogs of the desktop program); false
    // when the host has nothing for it.
    virtual bool feature_command(int /*command*/) { return false; }
};

constexpr int kKeyEscape = 27;

// 0 when the command is one of the program's, -1 when it is not (the host's default handling).
int ui_on_command(Station& station, int command);
// Every key press cancels the macro repeat; Escape is TX kill and is consumed (true).
bool key_hook(Station& station, int key);
// The repeat timer fired: runs the armed macro on the current channel.
void ui_on_timer(Station& station);
// The close sequence; false (nothing done) while the current channel transmits.
bool ui_close(Station& station);

}  // namespace vantorelle
