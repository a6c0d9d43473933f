// The twelve operator macros: canned transmit texts with $-variables, their defaults, storage under
// "Macros", the Macros menu and the editor's dialog description. Running them is ui/macro_expand.h.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "model/dialog_builder.h"
#include "model/menu_model.h"

namespace vantorelle {

class SettingsStore;

constexpr int kMacroCount = 12;
constexpr int kMacroNameEdit = 102;
constexpr int kMacroTextEdit = 103;

struct Macro {
    std::optional<std::u16string> name;
    std::optional<std::u16string> text;
    bool empty() const { return !name && !text; }
};

struct Macros {
    std::array<Macro, kMacroCount> table;
};

void macros_load_defaults(Macros& macros);
// Without any "Macros" group: the defaults. Otherwise each macro is what its group "Macros/<n>" holds.
void macros_load(Macros& macros, const SettingsStore& store);
// Writes the name and text that exist of every macro and removes the ones that do not, so an empty
// macro leaves no group behind.
void macros_save(const Macros& macros, SettingsStore& store);

// The Macros menu; busy (the transmit indicator is not 0) greys the editing items.
Menu macros_build_menu(const Macros& macros, bool busy);

// The "Macro Editor" dialog for macro `index` (0..11) and its OK: an empty edit clears that part.
DialogBuilder macro_edit_description(const Macros& macros, int index);
void macro_edit_apply(Macros& macros, int index, const std::u16string& name, const std::u16string& text);

}  // namespace vantorelle
