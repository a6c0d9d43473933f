// Menus as data: the core builds them from the records, a host renders them and sends the chosen
// item's command number back to the command handler.
#pragma once

#include <string>
#include <vector>

namespace vantorelle {

enum class MenuMark { None, Check, Radio };

struct MenuItem {
    std::u16string text;  // a tab separates the label from its right-hand value ("Mode:\tBPSK31")
    int command = 0;      // 0: no command (popups, separators, inert items)
    bool greyed = false;
    MenuMark mark = MenuMark::None;
    bool separator = false;
    std::vector<MenuItem> items;  // non-empty: a popup

    bool is_popup() const { return !items.empty(); }
};

struct Menu {
    std::u16string title;
    std::vector<MenuItem> items;
};

MenuItem menu_command(std::u16string text, int command, bool greyed = false, MenuMark mark = MenuMark::None);
MenuItem menu_separator();
MenuItem menu_popup(std::u16string text, std::vector<MenuItem> items, bool greyed = false);

// Depth-first search by command number; null when no item carries it.
const MenuItem* menu_find_command(const std::vector<MenuItem>& items, int command);
// First item with exactly this text at this level, or null.
const MenuItem* menu_find_text(const std::vector<MenuItem>& items, std::u16string_view text);

}  // namespace vantorelle
