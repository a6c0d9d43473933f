/*
 * Builds dialog descriptions control by control and applies the shared geometry to controls
 * already placed in pixels. dialog_begin comes first, since it replaces the whole builder; the add
 * calls then append in order. dialog_on_size works on a separate list of placed controls and takes
 * only the stretch run from the builder, matching the two by identifier.
 */
#include "model/dialog_builder.h"

#include <utility>

namespace vantorelle {
namespace {

PlacedControl* find_placed(std::vector<PlacedControl>& controls, int id) {
    for (PlacedControl& c : controls)
        if (c.id == id) return &c;
    return nullptr;
}

}  // namespace

void dialog_begin(DialogBuilder& builder, std::u16string caption, uint32_t style, int x, int y, int cx,
                  int cy, std::u16string face, int point_size) {
    // This also empties the control list and the stretch run, so a run has to be set after this
    // call.
    builder = DialogBuilder{};
    builder.caption = std::move(caption);
    builder.style = style;
    builder.x = x;
    builder.y = y;
    builder.cx = cx;
    builder.cy = cy;
    builder.face = std::move(face);
    builder.point_size = point_size;
}

void dialog_add_control(DialogBuilder& builder, DialogClass cls, std::u16string text, uint32_t style,
                        uint32_t extended_style, int x, int y, int cx, int cy, int id) {
    builder.controls.push_back({cls, std::move(text), style, extended_style, x, y, cx, cy, id});
}

void dialog_add_ok_cancel(DialogBuilder& builder) {
    dialog_add_control(builder, DialogClass::Button, u"OK", kDlgTabStop | kDlgDefaultButton, 0, 2, 140, 38,
                       15, kIdOk);
    dialog_add_control(builder, DialogClass::Button, u"Cancel", kDlgTabStop, 0, 50, 140, 38, 15, kIdCancel);
}

const DialogControl* dialog_find(const DialogBuilder& builder, int id) {
    for (const DialogControl& c : builder.controls)
        if (c.id == id) return &c;
    return nullptr;
}

Rect dialog_units_to_pixels(int x, int y, int cx, int cy, int base_x, int base_y) {
    // Each term truncates on its own. With a 6 × 13 base, a button at 50, 140 sized 38 × 15 lands
    // at 75, 227 and measures 57 × 24.
    return {x * base_x / 4, y * base_y / 8, cx * base_x / 4, cy * base_y / 8};
}

void dialog_on_size(const DialogBuilder& builder, int client_width, int client_height,
                    std::vector<PlacedControl>& controls) {
    for (int id = builder.stretch_first; id < builder.stretch_first + builder.stretch_count; ++id) {
        for (PlacedControl& c : controls)
            if (c.id == id) c.rect.width = client_width - 2 - c.rect.x;
    }
    PlacedControl* cancel = find_placed(controls, kIdCancel);
    // Without a Cancel button OK keeps its place too, because it is positioned from Cancel.
    if (!cancel) return;
    cancel->rect.x = client_width - 3 - cancel->rect.width;
    cancel->rect.y = client_height - 3 - cancel->rect.height;
    if (PlacedControl* ok = find_placed(controls, kIdOk)) {
        // With a client width of 240 and both buttons 57 wide, Cancel starts at 180 and OK at 117.
        ok->rect.x = cancel->rect.x - 6 - ok->rect.width;
        ok->rect.y = cancel->rect.y;
    }
}

}  // namespace vantorelle
