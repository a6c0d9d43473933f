// Dialog descriptions: a caption, a font, a list of controls in dialog units, and the run of edit
// fields that stretch to the dialog's width. A host renders the description as a 240 x 240 pixel
// top-most window; the geometry rules every dialog shares (stretching, OK/Cancel placement) are here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/rect.h"

namespace vantorelle {

enum class DialogClass { Button = 0x80, Edit = 0x81, Static = 0x82, ComboBox = 0x85 };

// Control styles the dialogs use; a host maps each to its toolkit.
enum DialogStyle : uint32_t {
    kDlgTabStop = 1u << 0,
    kDlgMultiline = 1u << 1,
    kDlgWantReturn = 1u << 2,  // Enter inserts a line break
    kDlgVScroll = 1u << 3,
    kDlgAutoHScroll = 1u << 4,
    kDlgReadOnly = 1u << 5,
    kDlgStaticEdge = 1u << 6,
    kDlgDefaultButton = 1u << 7,
    kDlgCheckBox = 1u << 8,       // button: automatic check box
    kDlgRadioButton = 1u << 9,    // button: automatic radio button
    kDlgDropDownList = 1u << 10,  // combo box: choose only
    kDlgCentre = 1u << 11,        // static: centred text
    kDlgRight = 1u << 12,         // static: right-aligned text
};

struct DialogControl {
    DialogClass cls = DialogClass::Static;
    std::u16string text;
    uint32_t style = 0;
    uint32_t extended_style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    int id = 0;
};

constexpr int kDialogPixels = 240;  // width and height of every dialog
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

struct DialogBuilder {
    std::u16string caption;
    uint32_t style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::u16string face = u"Tahoma";
    int point_size = 8;
    std::vector<DialogControl> controls;
    int stretch_first = 0;  // identifier of the first control stretched to the dialog's width
    int stretch_count = 0;  // consecutive identifiers in that run; 0: none
};

void dialog_begin(DialogBuilder& builder, std::u16string caption, uint32_t style, int x, int y, int cx,
                  int cy, std::u16string face, int point_size);
void dialog_add_control(DialogBuilder& builder, DialogClass cls, std::u16string text, uint32_t style,
                        uint32_t extended_style, int x, int y, int cx, int cy, int id);
// "OK" (1) at 2, 140 and "Cancel" (2) at 50, 140, both 38 x 15 dialog units.
void dialog_add_ok_cancel(DialogBuilder& builder);
const DialogControl* dialog_find(const DialogBuilder& builder, int id);

// Dialog units to pixels for a font whose average character is base_x wide and base_y high.
Rect dialog_units_to_pixels(int x, int y, int cx, int cy, int base_x, int base_y);

struct PlacedControl {
    int id = 0;
    Rect rect;  // pixels, client coordinates
};

// The shared size-change rule: the stretch run ends 2 pixels inside the right edge; Cancel sits 3
// pixels from the right and bottom edges, OK 6 pixels left of it at the same height.
void dialog_on_size(const DialogBuilder& builder, int client_width, int client_height,
                    std::vector<PlacedControl>& controls);

}  // namespace vantorelle
