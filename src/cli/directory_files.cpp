#include "cli/directory_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vantorelle {

// A file whose writes are waiting to reach the storage; closed with its last owner.
struct SyncedFile {
    explicit SyncedFile(int descriptor) : fd(descriptor) {}
    ~SyncedFile() { ::close(fd); }
    SyncedFile(const SyncedFile&) = delete;
    SyncedFile& operator=(const SyncedFile&) = delete;

    const int fd;
    std::atomic<bool> dirty{false};
    std::atomic<int> sync_errno{0};  // the last failed sync, until a write reports it
};

// One thread that syncs every dirty file about once a second, so the writer never waits on the disk.
class FileSyncer {
public:
    FileSyncer() : thread_([this] { run(); }) {}
    ~FileSyncer() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    FileSyncer(const FileSyncer&) = delete;
    FileSyncer& operator=(const FileSyncer&) = delete;

    void add(const std::shared_ptr<SyncedFile>& file) {
        std::lock_guard<std::mutex> lock(mutex_);
        files_.push_back(file);
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; });
            std::vector<std::shared_ptr<SyncedFile>> live;
            for (auto it = files_.begin(); it != files_.end();) {
                if (auto file = it->lock()) {
                    live.push_back(std::move(file));
                    ++it;
                } else {
                    it = files_.erase(it);
                }
            }
            lock.unlock();  // the slow part runs without holding up add()
            for (const auto& file : live)
                if (file->dirty.exchange(false) && ::fsync(file->fd) != 0) file->sync_errno = errno;
            live.clear();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::vector<std::weak_ptr<SyncedFile>> files_;
    std::thread thread_;  // last: it starts once the rest is built
};

namespace {

bool fail(FileError* error, FileFault fault, std::string reason) {
    if (error) *error = {fault, std::move(reason)};
    return false;
}

bool fail_errno(FileError* error, int code) {
    if (code == ENOENT) return fail(error, FileFault::Missing, std::strerror(code));
    // O_NOFOLLOW reports a link at the last step as ELOOP.
    if (code == ELOOP) return fail(error, FileFault::Refused, "is a symbolic link");
    // A pipe opened for writing without a reader.
    if (code == ENXIO) return fail(error, FileFault::Refused, "is not a regular file");
    if (code == EISDIR) return fail(error, FileFault::Refused, "is a folder");
    if (code == EWOULDBLOCK) return fail(error, FileFault::Busy, "is locked by another program");
    return fail(error, FileFault::Failed, std::strerror(code));
}

// False, with the reason, unless the mode is that of a regular file.
bool regular(const struct stat& info, FileError* error) {
    if (S_ISREG(info.st_mode)) return true;
    if (S_ISLNK(info.st_mode)) return fail(error, FileFault::Refused, "is a symbolic link");
    if (S_ISDIR(info.st_mode)) return fail(error, FileFault::Refused, "is a folder");
    return fail(error, FileFault::Refused, "is not a regular file");
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

class PosixAppendFile : public AppendFile {
public:
    PosixAppendFile(std::shared_ptr<SyncedFile> file, std::shared_ptr<FileSyncer> syncer)
        : file_(std::move(file)), syncer_(std::move(syncer)) {}
    ~PosixAppendFile() override {
        // What is still waiting goes to the storage before the file is let go.
        if (file_->dirty.exchange(false)) ::fsync(file_->fd);
    }

    bool write(std::string_view bytes, FileError* error) override {
        if (const int code = file_->sync_errno.exchange(0)) return fail_errno(error, code);
        if (!write_all(file_->fd, bytes)) return fail_errno(error, errno);
        file_->dirty = true;
        return true;
    }

private:
    std::shared_ptr<SyncedFile> file_;
    std::shared_ptr<FileSyncer> syncer_;  // outlives every file it syncs
};

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates a fresh file beside `path` that nobody else can have opened: its descriptor and its name.
int create_temporary(const std::string& path, std::string& temporary) {
    static std::atomic<unsigned> serial{0};
    const std::string base = folder_of(path) + "/." + name_of(path) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = base + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".tmp";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

DirectoryFiles::DirectoryFiles(std::optional<std::string> documents) : documents_(std::move(documents)) {}

DirectoryFiles DirectoryFiles::from_environment() {
    if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg && *xdg) return DirectoryFiles(std::string(xdg));
    if (const char* home = std::getenv("HOME"); home && *home) return DirectoryFiles(std::string(home) + "/Documents");
    return DirectoryFiles(std::nullopt);
}

bool DirectoryFiles::make_folder(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return !error && std::filesystem::is_directory(path, error);
}

std::unique_ptr<AppendFile> DirectoryFiles::open_append(const std::string& path, FileError* error) {
    // Non-blocking and without a controlling terminal: a pipe or a device put in the file's place is
    // refused below instead of stalling or taking over the program.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        fail_errno(error, errno);
        return nullptr;
    }
    auto file = std::make_shared<SyncedFile>(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        fail_errno(error, errno);
        return nullptr;
    }
    if (!regular(info, error)) return nullptr;
    if (!syncer_) syncer_ = std::make_shared<FileSyncer>();
    syncer_->add(file);
    return std::make_unique<PosixAppendFile>(std::move(file), syncer_);
}

bool DirectoryFiles::write_file(const std::string& path, std::string_view bytes, FileError* error) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (!regular(info, error)) return false;
    } else if (errno != ENOENT) {
        return fail_errno(error, errno);
    }
    std::string temporary;
    const int fd = create_temporary(path, temporary);
    if (fd < 0) return fail_errno(error, errno);
    bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
    int code = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    // The rename replaces a link or file that appeared at the path meanwhile; it never writes through one.
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return fail_errno(error, code);
    }
    return true;
}

std::optional<std::vector<uint8_t>> DirectoryFiles::read_file(const std::string& path, uint64_t offset,
                                                              std::size_t max_bytes, ReadAccess access,
                                                              FileError* error) {
    // Non-blocking, so that a pipe put in the file's place cannot stall the caller.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (access == ReadAccess::HandOver) flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        fail_errno(error, errno);
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> result;
    struct stat info {};
    bool readable = true;
    if (::fstat(fd, &info) != 0) readable = fail_errno(error, errno);
    else if (!regular(info, error)) readable = false;
    else if (access == ReadAccess::HandOver && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        readable = fail_errno(error, errno == EINTR ? EWOULDBLOCK : errno);
    if (readable) {
        std::vector<uint8_t> bytes;
        uint8_t chunk[16384];
        bool failed = false;
        while (bytes.size() < max_bytes) {
            const std::size_t want = std::min(sizeof chunk, max_bytes - bytes.size());
            const ssize_t n = ::pread(fd, chunk, want, static_cast<off_t>(offset + bytes.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failed = !fail_errno(error, errno);
            if (n <= 0) break;
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        if (!failed) result = std::move(bytes);
    }
    ::close(fd);  // also releases the lock
    return result;
}

bool DirectoryFiles::claim_file(const std::string& path, const std::string& claimed, FileError* error) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return fail_errno(error, errno);
    if (!regular(info, error)) return false;
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, claimed.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return fail_errno(error, errno);
    // A file system without the no-replace rename. The claimed name is the caller's own, so looking
    // first is enough; a plain rename still never touches a file put at `path` after it.
    if (::lstat(claimed.c_str(), &info) == 0) return fail_errno(error, EEXIST);
    if (std::rename(path.c_str(), claimed.c_str()) != 0) return fail_errno(error, errno);
    return true;
}

bool DirectoryFiles::remove_file(const std::string& path) {
    // Removes a link itself, never what it points to.
    return ::unlink(path.c_str()) == 0;
}

}  // namespace vantorelle
