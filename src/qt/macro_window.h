// The macro editor and "Send file" on screen: the core's editor description rendered, OK handing the
// two edits to the macro table; an open-file dialog whose chosen path the core sends.
#pragma once

class QWidget;

namespace vantorelle {

struct Station;

// Runs the editor for macro `index` modally; true when it closed with OK.
bool run_macro_edit_dialog(Station& station, int index, QWidget* owner);
// Asks for a text file and sends it to the current channel; true when one was chosen and sent.
bool choose_and_send_file(Station& station, QWidget* owner);

}  // namespace vantorelle
