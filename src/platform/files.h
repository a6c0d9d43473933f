// The file system as far as the core needs it: where the user keeps documents, and making a folder.
#pragma once

#include <optional>
#include <string>

namespace vantorelle {

class Files {
public:
    virtual ~Files() = default;
    // The user's documents folder, or nothing when the system does not say.
    virtual std::optional<std::string> documents_location() const = 0;
    // Creates the folder and its parents; an existing folder is not an error.
    virtual bool make_folder(const std::string& path) = 0;
};

}  // namespace vantorelle
