/*
 * Makes menu items by value and searches trees of them, returning pointers into the caller's
 * vectors that last only while those vectors stay unchanged.
 */
#include "model/menu_model.h"

#include <utility>

namespace vantorelle {

MenuItem menu_command(std::u16string text, int command, bool greyed, MenuMark mark) {
    MenuItem item;
    item.text = std::move(text);
    item.command = command;
    item.greyed = greyed;
    item.mark = mark;
    return item;
}

MenuItem menu_separator() {
    MenuItem item;
    item.separator = true;
    return item;
}

MenuItem menu_popup(std::u16string text, std::vector<MenuItem> items, bool greyed) {
    MenuItem item;
    item.text = std::move(text);
    item.items = std::move(items);
    item.greyed = greyed;
    return item;
}

const MenuItem* menu_find_command(const std::vector<MenuItem>& items, int command) {
    for (const MenuItem& item : items) {
        // A popup never matches by its own number; the search goes into its items instead. A
        // leaf's empty list ends the recursion at once. Searching for 0 would find the first inert
        // item.
        if (!item.separator && !item.is_popup() && item.command == command) return &item;
        if (const MenuItem* found = menu_find_command(item.items, command)) return found;
    }
    return nullptr;
}

const MenuItem* menu_find_text(const std::vector<MenuItem>& items, std::u16string_view text) {
    for (const MenuItem& item : items)
        if (item.text == text) return &item;
    return nullptr;
}

}  // namespace vantorelle
