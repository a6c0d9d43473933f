// The file system as far as the core needs it: where the user keeps documents, making a folder,
// appending to or writing a file there, and reading or removing a file that another program left there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorelle {

// A file opened for appending; closed when released.
class AppendFile {
public:
    virtual ~AppendFile() = default;
    virtual bool write(std::string_view bytes) = 0;
    // Hands what was written to the storage.
    virtual bool flush() = 0;
};

class Files {
public:
    virtual ~Files() = default;
    // The user's documents folder, or nothing when the system does not say.
    virtual std::optional<std::string> documents_location() const = 0;
    // Creates the folder and its parents; an existing folder is not an error.
    virtual bool make_folder(const std::string& path) = 0;
    // Opens (creating it when missing) a file to append to; null when it cannot be opened.
    virtual std::unique_ptr<AppendFile> open_append(const std::string& path) = 0;
    // Replaces the file's contents; false when it cannot be written.
    virtual bool write_file(const std::string& path, std::string_view bytes) = 0;
    // At most `max_bytes` from the start of an existing regular file; nothing when it cannot be opened
    // or read. exclusive: nothing either while another program holds a lock on the file (a program
    // handing a file over locks it while writing, or writes it under another name and renames it).
    virtual std::optional<std::vector<uint8_t>> read_file(const std::string& path, std::size_t max_bytes,
                                                          bool exclusive) = 0;
    // Removes a file; false when it did not exist or could not be removed.
    virtual bool remove_file(const std::string& path) = 0;
};

}  // namespace vantorelle
