// The transceiver keypad: a frequency in kilohertz entered with finger-sized buttons and sent to an
// ATS3 transceiver as command 2 with four bytes of packed BCD hertz. In: button presses and the
// entry text. Out: the edited entry, the dialog description and layout, the command.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/dialog_builder.h"

namespace vantorelle {

struct Station;

constexpr int kKeypadEdit = 10;
constexpr int kKeypadDigitFirst = 11;  // "1" .. "9" are 11 .. 19
constexpr int kKeypadZero = 20;
constexpr int kKeypadPoint = 21;
constexpr int kKeypadBack = 22;
constexpr int kKeypadClear = 23;
constexpr int kKeypadSet = 24;
constexpr int kKeypadMaxEntry = 12;  // characters the edit accepts

DialogBuilder keypad_description();
// The buttons placed in a client area of width × height whose edit is edit_height high.
std::vector<PlacedControl> keypad_layout(int width, int height, int edit_height);
// A digit, point, back-space or clear button applied to the end of the entry; other ids do nothing.
void keypad_press(std::u16string& entry, int id);
// The four bytes of the entry's frequency in hertz, tens and units of hertz cleared; false when
// the entry is not digits with at most one point, or needs more than eight digits.
bool keypad_frequency_bytes(std::u16string_view entry, uint8_t out[4]);
// "Set": sends the entry as command 2 unless the output is busy or the entry cannot be sent.
void keypad_set(Station& station, std::u16string_view entry);

}  // namespace vantorelle
