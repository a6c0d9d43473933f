// Files kept in a map for the QSO and device report tests: what was written where, and a switch
// that makes every write fail.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/process_launcher.h"

namespace vantorelle {

// Whole-file writes replace earlier bytes under the same path. Appending, reading and claiming
// refuse without filling in the error, so only code that writes, removes or makes folders can
// succeed here.
class MemoryFiles : public Files {
  public:
    explicit MemoryFiles(std::optional<std::string> documents = "/home/op/Documents")
        : documents_(std::move(documents)) {}
    std::optional<std::string> documents_location() const override { return documents_; }
    bool make_folder(const std::string&) override { return !fail_writes; }
    std::unique_ptr<AppendFile> open_append(const std::string&, FileError*) override { return nullptr; }
    // A refused write leaves the map untouched, so an empty map proves that nothing got through.
    // The error pointer may be null.
    bool write_file(const std::string& path, std::string_view bytes, FileError* error) override {
        if (fail_writes) {
            if (error) *error = {FileFault::Failed, "No space left on device"};
            return false;
        }
        written[path] = std::string(bytes);
        return true;
    }
    std::optional<std::vector<uint8_t>> read_file(const std::string&, uint64_t, std::size_t, ReadAccess,
                                                  FileError*) override {
        return std::nullopt;
    }
    bool claim_file(const std::string&, const std::string&, FileError*) override { return false; }
    // Erasing gives 0 or 1, so removing a path that was not written returns false. The failure
    // switch has no effect here.
    bool remove_file(const std::string& path) override { return written.erase(path) > 0; }

    std::map<std::string, std::string> written;
    bool fail_writes = false;

  private:
    std::optional<std::string> documents_;
};

struct LaunchCall {
    std::string program;
    std::vector<std::string> arguments;
    std::string working_folder;
    bool operator==(const LaunchCall&) const = default;
};

class RecordingLauncher : public ProcessLauncher {
  public:
    // Paths count as runnable unless listed, so a test names just the exceptions.
    bool is_program(const std::string& path) override { return !not_programs.count(path); }
    bool start(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& working_folder) override {
        // Recorded before the result is chosen, so a start that reports failure still leaves its
        // entry.
        calls.push_back({program, arguments, working_folder});
        return succeed;
    }
    std::vector<LaunchCall> calls;
    bool succeed = true;
    std::set<std::string> not_programs;  // paths that lead nowhere runnable
};

}  // namespace vantorelle
