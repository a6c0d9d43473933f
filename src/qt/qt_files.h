// The user's documents folder as the desktop reports it, and folder creation.
#pragma once

#include "platform/files.h"

namespace vantorelle {

class QtFiles : public Files {
public:
    std::optional<std::string> documents_location() const override;
    bool make_folder(const std::string& path) override;
};

}  // namespace vantorelle
