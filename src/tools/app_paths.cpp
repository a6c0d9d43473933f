/*
 * Finds or creates the program's documents folder and stores the install location in the settings.
 */
#include "tools/app_paths.h"

#include "platform/files.h"
#include "platform/settings_store.h"

namespace vantorelle {

std::optional<std::string> documents_folder(Files& files) {
    std::optional<std::string> base = files.documents_location();
    if (!base || base->empty()) return std::nullopt;
    std::string folder = *base;
    if (folder.back() != '/') folder.push_back('/');
    folder += "Vantorelle";
    if (!files.make_folder(folder)) return std::nullopt;
    return folder;
}

void store_install_location(SettingsStore& store, std::u16string_view program_path) {
    const std::size_t slash = program_path.rfind(u'/');
    // A slash at position 0 is refused too, since the folder part would be empty. "/opt/v/prog"
    // stores "/opt/v" and "prog".
    if (slash == std::u16string_view::npos || slash < 1) return;
    store.set_text("Install", "InstallPath", std::u16string(program_path.substr(0, slash)));
    store.set_text("Install", "ProgramName", std::u16string(program_path.substr(slash + 1)));
}

}  // namespace vantorelle
