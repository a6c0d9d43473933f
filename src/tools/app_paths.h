// Where the program keeps its files: the documents folder (logs, the device report, AutoSend) and the
// install location stored at every start for other programs to find.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorelle {

class Files;
class SettingsStore;

// "<documents>/Vantorelle", created when missing; nothing when the documents location is unknown or the
// folder cannot be made.
std::optional<std::string> documents_folder(Files& files);

// Splits the program's path at its last '/' and stores the folder as "InstallPath" and the file name
// as "ProgramName" in the "Install" group; a path without a '/' past its first character stores nothing.
void store_install_location(SettingsStore& store, std::u16string_view program_path);

}  // namespace vantorelle
