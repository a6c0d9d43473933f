// Output files that are never partial: the bytes go to a temporary file created exclusively in the
// target's folder, and only a complete, synced file is renamed over the target. A failed run leaves the
// target as it was and removes nothing but its own temporary file. The target must be a new path or an
// existing regular file; anything else (a folder, a device, a FIFO, a symbolic link) is left alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantorelle {

struct OutputFile {
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // discards an uncommitted temporary file

    std::string path;       // the target
    std::string temp_path;  // ours, created by output_open
    int fd = -1;            // the temporary file while open
    int write_errno = 0;    // the first failed write or seek; further writes are skipped
};

// Creates the temporary file for `path`; false with a one-line reason in `error`.
bool output_open(OutputFile& file, const std::string& path, std::string& error);
// Writes all `size` bytes at the current position; false (and remembered) when any is lost.
bool output_write(OutputFile& file, const void* data, std::size_t size);
// Repositions like lseek; -1 (remembered as a failure) on error.
int64_t output_seek(OutputFile& file, int64_t offset, int whence);
int64_t output_size(OutputFile& file);
// Syncs, closes and renames the temporary file over the target; on any failure (a write that failed
// earlier included) the temporary file is removed and `error` says why in one line.
bool output_commit(OutputFile& file, std::string& error);
// Closes and removes the temporary file; the target is not touched.
void output_discard(OutputFile& file);

}  // namespace vantorelle
