// The files of the desktop program: the documents folder as the desktop reports it; everything else is
// the POSIX adapter the command-line tool uses (no links followed, whole files renamed into place,
// logs synced in the background).
#pragma once

#include "cli/directory_files.h"

namespace vantorelle {

class QtFiles : public DirectoryFiles {
public:
    QtFiles() : DirectoryFiles(std::nullopt) {}
    std::optional<std::string> documents_location() const override;
};

}  // namespace vantorelle
