/*
 * Turns button presses into an entry string and that string into the four command bytes.
 * keypad_layout is the single source of control positions: keypad_description feeds it the
 * dialog's own size, and a resized window can call it again. keypad_press edits only the end of
 * the entry, while keypad_frequency_bytes checks the whole text again, so text typed straight into
 * the edit is held to the same format. keypad_set sends nothing when that check fails.
 */
#include "ui/keypad.h"

#include "station/station.h"
#include "trx/trx.h"

namespace vantorelle {
namespace {

constexpr int kCommandFrequency = 2;
// Eight digits fill the four BCD bytes exactly, so the highest value is 99999999 Hz.
constexpr int kMaxDigits = 8;
// Characters past this count are not looked at, so they are neither used nor refused.
constexpr int kReadLimit = 20;

// Buttons by row, left to right.
constexpr int kRows[5][3] = {
    {kKeypadDigitFirst, kKeypadDigitFirst + 1, kKeypadDigitFirst + 2},
    {kKeypadDigitFirst + 3, kKeypadDigitFirst + 4, kKeypadDigitFirst + 5},
    {kKeypadDigitFirst + 6, kKeypadDigitFirst + 7, kKeypadDigitFirst + 8},
    {kKeypadBack, kKeypadZero, kKeypadPoint},
    {kKeypadSet, kKeypadClear, kIdCancel},
};

std::u16string button_text(int id) {
    if (id >= kKeypadDigitFirst && id < kKeypadDigitFirst + 9)
        return std::u16string(1, static_cast<char16_t>(u'1' + (id - kKeypadDigitFirst)));
    switch (id) {
        case kKeypadZero:
            return u"0";
        case kKeypadPoint:
            return u".";
        case kKeypadBack:
            return u"<-";
        case kKeypadClear:
            return u"Clr";
        case kKeypadSet:
            return u"Set";
        default:
            return u"Close";
    }
}

}  // namespace

// Every margin and gap is 5: four across make the 20, and seven down make the 35. At 137 by 170
// with an edit of 12, the buttons are 39 wide and 24 high, in columns at 5, 49 and 93 and rows
// starting at 22 and 29 apart. Integer division leaves spare pixels at the right and bottom.
std::vector<PlacedControl> keypad_layout(int width, int height, int edit_height) {
    std::vector<PlacedControl> placed;
    placed.push_back({kKeypadEdit, {5, 5, width - 10, edit_height}});
    const int b = (width - 20) / 3;
    const int c = (height - edit_height - 35) / 5;
    const int columns[3] = {5, b + 10, 2 * b + 15};
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 3; ++col)
            placed.push_back({kRows[row][col], {columns[col], edit_height + 10 + row * (c + 5), b, c}});
    return placed;
}

DialogBuilder keypad_description() {
    DialogBuilder builder;
    // The size here must match the one passed to keypad_layout below.
    dialog_begin(builder, u"Transceiver Control", 0, 0, 0, 137, 170, u"Tahoma", 12);
    // Placed as the layout places them in the dialog's own size; the dialog lays them out again.
    for (const PlacedControl& p : keypad_layout(137, 170, 12)) {
        const Rect& r = p.rect;
        if (p.id == kKeypadEdit)
            dialog_add_control(builder, DialogClass::Edit, u"", kDlgRight | kDlgAutoHScroll | kDlgTabStop, 0,
                               r.x, r.y, r.width, r.height, p.id);
        else
            dialog_add_control(builder, DialogClass::Button, button_text(p.id), 0, 0, r.x, r.y, r.width,
                               r.height, p.id);
    }
    return builder;
}

void keypad_press(std::u16string& entry, int id) {
    const std::size_t point = entry.find(u'.');
    const bool has_point = point != std::u16string::npos;
    const bool digit = (id >= kKeypadDigitFirst && id < kKeypadDigitFirst + 9) || id == kKeypadZero;
    if (digit) {
        // A leading zero is refused, but after a point it counts: "." then "0" gives ".0".
        if (id == kKeypadZero && entry.empty()) return;
        // Up to five digits before the point and three after it; the distance from the point
        // includes the point itself.
        const bool room = has_point ? entry.size() - point < 4 : entry.size() < 5;
        if (room)
            entry.push_back(id == kKeypadZero ? u'0'
                                              : static_cast<char16_t>(u'1' + (id - kKeypadDigitFirst)));
        return;
    }
    switch (id) {
        case kKeypadPoint:
            if (!has_point) entry.push_back(u'.');
            break;
        case kKeypadBack:
            if (!entry.empty()) entry.pop_back();
            break;
        case kKeypadClear:
            entry.clear();
            break;
        default:
            break;
    }
}

// Entry "14070.5" becomes the digits 14070500 and the bytes 00 05 07 14 in hex, lowest pair first.
// An empty entry or a lone point gives four zero bytes and true. On false, out is left untouched.
bool keypad_frequency_bytes(std::u16string_view entry, uint8_t out[4]) {
    entry = entry.substr(0, kReadLimit);
    std::u16string digits;
    int decimals = -1;  // digits after the point; -1 without one
    for (char16_t ch : entry) {
        if (ch == u'.' && decimals < 0) {
            decimals = 0;
        } else if (ch >= u'0' && ch <= u'9') {
            // Decimals below one hertz have no place in the value.
            if (decimals >= 3) continue;
            digits.push_back(ch);
            if (decimals >= 0) ++decimals;
        } else {
            // A second point also ends up here.
            return false;
        }
    }
    // Padding to three decimals turns kilohertz into hertz.
    for (int d = decimals < 0 ? 0 : decimals; d < 3; ++d) digits.push_back(u'0');
    // Leading zeros take no room in the value.
    const std::size_t first = digits.find_first_not_of(u'0');
    digits.erase(0, first == std::u16string::npos ? digits.size() : first);
    if (static_cast<int>(digits.size()) > kMaxDigits) return false;
    for (int i = 0; i < 4; ++i) out[i] = 0;
    int k = 0;
    for (std::size_t n = digits.size(); n > 0; ++k) {
        const int later = digits[n - 1] - u'0';
        // An odd digit count leaves the highest half-byte zero.
        const int earlier = n >= 2 ? digits[n - 2] - u'0' : 0;
        out[k] = static_cast<uint8_t>(earlier * 16 + later);
        n = n >= 2 ? n - 2 : 0;
    }
    // Drops tens and units of hertz, so 14070125 goes out as 14070100.
    out[0] = 0;
    return true;
}

void keypad_set(Station& station, std::u16string_view entry) {
    uint8_t bytes[4];
    if (!keypad_frequency_bytes(entry, bytes)) return;
    ats3_send_command(station.trx, station.sound, kCommandFrequency, bytes, 4);
}

}  // namespace vantorelle
