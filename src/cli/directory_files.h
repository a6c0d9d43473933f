// The Files port on the POSIX file system, shared by the command-line tool, the desktop program and the
// tests: documents under a given folder, or where the environment says ($XDG_DOCUMENTS_DIR, else
// $HOME/Documents). Links are never followed where the port says so; logs are synced to storage by a
// background thread at most about once a second, so a slow disk never stalls the caller.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/files.h"

namespace vantorelle {

class FileSyncer;

class DirectoryFiles : public Files {
public:
    explicit DirectoryFiles(std::optional<std::string> documents);
    static DirectoryFiles from_environment();
    std::optional<std::string> documents_location() const override { return documents_; }
    bool make_folder(const std::string& path) override;
    std::unique_ptr<AppendFile> open_append(const std::string& path, FileError* error) override;
    bool write_file(const std::string& path, std::string_view bytes, FileError* error) override;
    std::optional<std::vector<uint8_t>> read_file(const std::string& path, uint64_t offset, std::size_t max_bytes,
                                                  ReadAccess access, FileError* error) override;
    bool claim_file(const std::string& path, const std::string& claimed, FileError* error) override;
    bool remove_file(const std::string& path) override;

private:
    std::optional<std::string> documents_;
    std::shared_ptr<FileSyncer> syncer_;  // started with the first file opened for appending
};

}  // namespace vantorelle
