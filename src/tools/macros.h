// The twelve operator macros: canned transmit texts with $-variables, their defaults, storage under
// "Macros", the Macros menu, the editor's dialog description, and the expansion into a channel's
// transmit pane (also used for text files). Input: the macro table, station info, QSO record, clock;
// output: text appended to the transmit pane, transmission starts and the repeat request.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "model/dialog_builder.h"
#include "model/menu_model.h"
#include "platform/files.h"

namespace vantorelle {

class SettingsStore;
struct Channel;
struct Station;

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

// Expands `text` into the channel's transmit pane; index is the macro's (0..11) or -1 for a file,
// which makes $autocq do nothing.
void macro_expand(Station& station, Channel& channel, std::u16string_view text, int index);
// Expands macro `index`'s text into the channel; nothing for an index out of range or no text.
void macro_run(Station& station, Channel& channel, int index);
// Reads a text file (tools/text_file.h) and expands it with index -1; false when it cannot be read.
// The operator is told why a file cannot be read, and when only its first piece was sent.
bool send_text_file(Station& station, Channel& channel, const std::string& path, ReadAccess access);

}  // namespace vantorelle
