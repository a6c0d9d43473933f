/*
 * Keeps the macro table: its defaults, its storage, its menu and its editor dialog. A name or text
 * that is absent is held as an empty optional, and that state is carried through: the editor's
 * empty fields become absent, saving removes them from the store, and loading finds them missing
 * again. The defaults come in only when the store has no trace of macros, which is why saving
 * leaves a marker behind.
 */
#include "tools/macros.h"

#include <string>

#include "api/text_codec.h"
#include "model/commands.h"
#include "platform/settings_store.h"

namespace vantorelle {
namespace {

constexpr const char* kGroup = "Macros";

struct DefaultMacro {
    const char16_t* name;
    const char16_t* text;
};

// These fill the first slots in order, so kMacroCount must not fall below nine.
constexpr std::array<DefaultMacro, 9> kDefaults = {{
    {u"CQ", u"$tx\r\ncq cq cq de $mycall $mycall $mycall pse k\r\n$rxandclear"},
    {u"Call 3", u"$tx\r\n$call $call $call de $mycall $mycall $mycall k$rxandclear"},
    {u"Call", u"$tx\r\n$call de $mycall"},
    {u"BTU", u"btu $call de $mycall k\r\n$rx"},
    {u"Signoff", u"73 $call de $mycall sk\r\n$rx"},
    {u"Brag", u"The equipment is as follows:\r\n$ver\r\n"},
    {u"Time", u"$utctime"},
    {u"Date", u"$utcdate"},
    {u"T/R", u"$txtoggle"},
}};

bool in_range(int index) {
    return index >= 0 && index < kMacroCount;
}

// Slots count from 0 but groups from 1: index 0 is stored under "Macros/1". Changing this would
// lose the macros already saved.
std::string group_of(int index) {
    return std::string(kGroup) + "/" + std::to_string(index + 1);
}

// Index 3 with the name "BTU" reads "4: BTU", and without a name "4: No name".
std::u16string item_text(const Macros& macros, int index) {
    const Macro& m = macros.table[static_cast<std::size_t>(index)];
    return latin1_to_utf16(std::to_string(index + 1).c_str()) + u": " + (m.name ? *m.name : std::u16string(u"No name"));
}

// A stored text ends at its first zero (values written with their terminator).
std::optional<std::u16string> trimmed(std::optional<std::u16string> value) {
    if (value) {
        if (const std::size_t end = value->find(u'\0'); end != std::u16string::npos) value->resize(end);
    }
    return value;
}

}  // namespace

void macros_load_defaults(Macros& macros) {
    // Clearing every slot first leaves those past the defaults empty instead of keeping their old
    // macros.
    for (Macro& m : macros.table) m = Macro{};
    for (std::size_t i = 0; i < kDefaults.size(); ++i) {
        macros.table[i].name = kDefaults[i].name;
        macros.table[i].text = kDefaults[i].text;
    }
}

void macros_load(Macros& macros, const SettingsStore& store) {
    for (Macro& m : macros.table) m = Macro{};
    // Either the main group or the group of a single macro counts as saved data and rules out the
    // defaults.
    bool any = store.has_group(kGroup);
    for (int i = 0; i < kMacroCount && !any; ++i) any = store.has_group(group_of(i));
    if (!any) {
        macros_load_defaults(macros);
        return;
    }
    for (int i = 0; i < kMacroCount; ++i) {
        const std::string group = group_of(i);
        // A slot without a group stays empty, as cleared above; it does not get its default back.
        if (!store.has_group(group)) continue;
        Macro& m = macros.table[static_cast<std::size_t>(i)];
        m.name = trimmed(store.get_text(group, "Name"));
        m.text = trimmed(store.get_text(group, "Text"));
    }
}

void macros_save(const Macros& macros, SettingsStore& store) {
    // What a macro no longer has is removed: a name or macro cleared in the editor stays cleared.
    auto put = [&](const std::string& group, const char* name, const std::optional<std::u16string>& value) {
        // An empty but present string is still stored; only an absent value removes the entry.
        if (value)
            store.set_text(group, name, *value);
        else
            store.remove(group, name);
    };
    for (int i = 0; i < kMacroCount; ++i) {
        const Macro& m = macros.table[static_cast<std::size_t>(i)];
        const std::string group = group_of(i);
        put(group, "Name", m.name);
        put(group, "Text", m.text);
    }
    // Keeps the group in being when every macro was cleared: without it the defaults would come back.
    store.set_dword(kGroup, "Saved", 1);
}

// The edit list shows every slot, the run list only those with content. Run entries keep their
// slot's number and command, so with slot 2 empty the menu goes from 1 to 3 and each command still
// reaches its own macro. The busy flag goes to the edit entries and their popup, not to the run
// entries or "Send file".
Menu macros_build_menu(const Macros& macros, bool busy) {
    Menu menu{u"Macros", {}};
    std::vector<MenuItem> edit;
    for (int i = 0; i < kMacroCount; ++i)
        edit.push_back(menu_command(item_text(macros, i), kCmdMacroEditFirst + i, busy));
    edit.push_back(menu_command(u"Load defaults", kCmdMacroDefaults, busy));
    for (int i = 0; i < kMacroCount; ++i)
        if (!macros.table[static_cast<std::size_t>(i)].empty())
            menu.items.push_back(menu_command(item_text(macros, i), kCmdMacroRunFirst + i));
    menu.items.push_back(menu_separator());
    menu.items.push_back(menu_popup(u"Edit", std::move(edit), busy));
    menu.items.push_back(menu_command(u"Send file", kCmdSendFile));
    return menu;
}

DialogBuilder macro_edit_description(const Macros& macros, int index) {
    // A named local, because m may refer to it until the dialog is built. An index out of range
    // thus gives an editor with blank fields.
    const Macro empty;
    const Macro& m = in_range(index) ? macros.table[static_cast<std::size_t>(index)] : empty;
    DialogBuilder b;
    dialog_begin(b, u"Macro Editor", 0, 0, 0, 137, 170, u"Tahoma", 8);
    dialog_add_control(b, DialogClass::Static, u"Name", 0, 0, 2, 2, 30, 10, 101);
    dialog_add_control(b, DialogClass::Edit, m.name.value_or(u""), kDlgTabStop | kDlgAutoHScroll, 0, 34, 2,
                       101, 10, kMacroNameEdit);
    dialog_add_control(b, DialogClass::Static, u"Macro text", 0, 0, 2, 17, 134, 12, 101);
    dialog_add_control(b, DialogClass::Edit, m.text.value_or(u""),
                       kDlgMultiline | kDlgWantReturn | kDlgVScroll | kDlgStaticEdge, 0, 2, 30, 133, 100,
                       kMacroTextEdit);
    dialog_add_ok_cancel(b);
    return b;
}

// An index out of range changes nothing. Empty input is turned into an absent value, so that
// macros_save removes the entry and the menu shows "No name".
void macro_edit_apply(Macros& macros, int index, const std::u16string& name, const std::u16string& text) {
    if (!in_range(index)) return;
    Macro& m = macros.table[static_cast<std::size_t>(index)];
    m.name = name.empty() ? std::nullopt : std::optional<std::u16string>(name);
    m.text = text.empty() ? std::nullopt : std::optional<std::u16string>(text);
}

}  // namespace vantorelle
