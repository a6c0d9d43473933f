// The user's documents folder as the desktop reports it, folder creation, and writing, reading and
// removing files there.
#pragma once

#include "platform/files.h"

namespace vantorelle {

class QtFiles : public Files {
public:
    std::optional<std::string> documents_location() const override;
    bool make_folder(const std::string& path) override;
    std::unique_ptr<AppendFile> open_append(const std::string& path) override;
    bool write_file(const std::string& path, std::string_view bytes) override;
    std::optional<std::vector<uint8_t>> read_file(const std::string& path, std::size_t max_bytes,
                                                  bool exclusive) override;
    bool remove_file(const std::string& path) override;
};

}  // namespace vantorelle
