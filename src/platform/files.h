// The file system as far as the core needs it: where the user keeps documents, making a folder,
// appending to or writing a file there, and reading, claiming or removing a file that another program
// left there. The files the program keeps in the documents folder and the hand-over files are never
// opened through a symbolic link and only as regular files; a failure says why in words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorelle {

enum class FileFault {
    None,
    Missing,  // nothing at the path
    Busy,     // another program holds the file locked: try again later
    Refused,  // a symbolic link, a folder, a device or a pipe where a regular file belongs
    Failed,   // anything else the system reported (no space, no permission, ...)
};

// Why an operation failed: the kind, and the reason in words ("is a symbolic link", "No space left
// on device") for the operator's message.
struct FileError {
    FileFault fault = FileFault::None;
    std::string reason;
};

// A file opened for appending; closed when released. Each write reaches the system at once, so a
// program that is killed loses nothing; the adapter hands the file to the storage in the background,
// at most about once a second, and a failure of that shows in the next write.
class AppendFile {
public:
    virtual ~AppendFile() = default;
    virtual bool write(std::string_view bytes, FileError* error) = 0;
};

enum class ReadAccess {
    Chosen,    // a file the operator named: a link to a regular file is followed
    HandOver,  // a file another program dropped: never through a link, and not while it is locked
};

class Files {
public:
    virtual ~Files() = default;
    // The user's documents folder, or nothing when the system does not say.
    virtual std::optional<std::string> documents_location() const = 0;
    // Creates the folder and its parents; an existing folder is not an error.
    virtual bool make_folder(const std::string& path) = 0;
    // Opens (creating it when missing) a regular file to append to, never through a link; null when it
    // cannot be opened.
    virtual std::unique_ptr<AppendFile> open_append(const std::string& path, FileError* error) = 0;
    // Replaces the file's contents: written whole under a temporary name in the same folder, then
    // renamed into place, so a reader sees the old file or the new one. Refused when something other
    // than a regular file (a link, too) holds the path.
    virtual bool write_file(const std::string& path, std::string_view bytes, FileError* error) = 0;
    // At most `max_bytes` of a regular file from byte `offset` on (fewer only at its end); nothing when
    // it cannot be opened or read.
    virtual std::optional<std::vector<uint8_t>> read_file(const std::string& path, uint64_t offset,
                                                          std::size_t max_bytes, ReadAccess access,
                                                          FileError* error) = 0;
    // Moves what is at `path` to `claimed` in one step, so that a file put at `path` afterwards is left
    // alone; never replaces an existing `claimed`. Refused (and left in place) when `path` holds
    // anything but a regular file.
    virtual bool claim_file(const std::string& path, const std::string& claimed, FileError* error) = 0;
    // Removes a file; false when it did not exist or could not be removed.
    virtual bool remove_file(const std::string& path) = 0;
};

}  // namespace vantorelle
