// The three 16 x 16 pictures of the transmit button: 0 TX stop, 1 Send, 2 TX kill, each also at 32
// and 48 pixels for HiDPI screens.
#pragma once

#include <QIcon>

namespace vantorelle {

QIcon tx_icon(int image);
QString tx_button_text(int image);

}  // namespace vantorelle
