/*
 * Writes a file so that its final path changes only on success. output_open creates a temporary
 * file in the same folder, output_write fills it, and output_commit syncs, closes and renames it
 * over the path. The first write or seek error stays in write_errno, which stops later writes and
 * makes the commit fail. output_discard removes what was not committed, and the destructor calls
 * it too.
 */
#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vantorelle {
namespace {

// "x.wav" gives ".", "/x.wav" gives "/" and "a/b/x.wav" gives "a/b". The temporary file goes there
// because rename cannot cross file systems.
std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string reason(const std::string& path, int err) {
    return path + ": " + std::strerror(err);
}

// The mode a new file would get from the umask, or the existing file's own permissions.
mode_t permissions_for(const struct stat* existing) {
    if (existing) return existing->st_mode & 07777;
    // The umask can only be read by setting it, so it is put back at once; 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void sync_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // the rename reaches the disk too; a folder that cannot sync is no failure of the file
    ::close(fd);
}

}  // namespace

OutputFile::~OutputFile() {
    output_discard(*this);
}

bool output_open(OutputFile& file, const std::string& path, std::string& error) {
    output_discard(file);
    file.path = path;
    file.write_errno = 0;
    const std::string name = name_of(path);
    if (name.empty() || name == "." || name == "..") {
        error = path + ": not a file name";
        return false;
    }
    struct stat st {};
    // lstat does not follow links, so a symbolic link is refused below as not regular instead of
    // being replaced.
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        error = reason(path, errno);
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        error = path + ": exists and is not a regular file; left as it is";
        return false;
    }
    // Short enough for any file system's name limit with the suffix added.
    std::string temp = folder_of(path) + "/." + name.substr(0, 200) + ".XXXXXX";
    // Fills in the X's in place, so temp holds the real name afterwards.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = path + ": cannot create a file in " + folder_of(path) + ": " + std::strerror(errno);
        return false;
    }
    file.fd = fd;
    file.temp_path = temp;
    // Keeps the replaced file's owner where we may (as root); elsewhere the file becomes ours.
    if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) (void)::fchown(fd, st.st_uid, st.st_gid);
    // mkostemp creates the file with mode 0600, so the mode is set explicitly, and after fchown,
    // which may clear set-id bits.
    if (::fchmod(fd, permissions_for(exists ? &st : nullptr)) != 0) {
        error = reason(path, errno);
        output_discard(file);
        return false;
    }
    return true;
}

bool output_write(OutputFile& file, const void* data, std::size_t size) {
    if (file.fd < 0 || file.write_errno != 0) return false;
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(file.fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno; taking it as a full disk ends the loop.
            file.write_errno = n < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int64_t output_seek(OutputFile& file, int64_t offset, int whence) {
    if (file.fd < 0) return -1;
    const off_t at = ::lseek(file.fd, static_cast<off_t>(offset), whence);
    if (at < 0 && file.write_errno == 0) file.write_errno = errno;
    return at;
}

int64_t output_size(OutputFile& file) {
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0) return -1;
    return st.st_size;
}

bool output_commit(OutputFile& file, std::string& error) {
    if (file.fd < 0) {
        error = file.path + ": not open";
        return false;
    }
    int err = file.write_errno;
    // Synced before the rename, so the final name does not come to stand for data still unwritten.
    // The close runs even after an error, and fd is reset so output_discard does not close it
    // again.
    if (err == 0 && ::fsync(file.fd) != 0) err = errno;
    if (::close(file.fd) != 0 && err == 0) err = errno;
    file.fd = -1;
    if (err == 0 && ::rename(file.temp_path.c_str(), file.path.c_str()) != 0) err = errno;
    if (err != 0) {
        error = file.path + ": cannot write: " + std::strerror(err);
        output_discard(file);
        return false;
    }
    // The temporary name no longer exists; clearing it leaves a later discard nothing to unlink.
    file.temp_path.clear();
    sync_folder(folder_of(file.path));
    return true;
}

// Resets both fields, so a repeated call does nothing.
void output_discard(OutputFile& file) {
    if (file.fd >= 0) ::close(file.fd);
    file.fd = -1;
    if (!file.temp_path.empty()) ::unlink(file.temp_path.c_str());
    file.temp_path.clear();
}

}  // namespace vantorelle
