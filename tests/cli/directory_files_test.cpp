// The POSIX Files adapter that both hosts use, on a real folder.
#include "cli/directory_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace vantorelle {
namespace {

namespace fs = std::filesystem;

// Every test runs on the real file system, because what matters here is what stays on disk after a
// call succeeds, fails or is refused. Folder gives each test an emptied directory and a
// DirectoryFiles to act on it. The tests plant files, links, folders or pipes, call write_file,
// open_append or claim_file, then check both the returned FileError and the directory itself.
// FileSizeLimit and umask change state of the whole process, so they are put back before a test
// ends.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Folder : ::testing::Test {
    // The process id keeps test programs running side by side apart. Tests inside one process
    // share the path, so it is cleared before use as well as after.
    Folder() : base(fs::temp_directory_path() / ("vantorelle-files-" + std::to_string(::getpid()))) {
        fs::remove_all(base);
        fs::create_directories(base);
    }
    ~Folder() override { fs::remove_all(base); }
    // Counts direct children only and does not follow them, so a link, a pipe or a folder counts
    // as one.
    int entries() const { return static_cast<int>(std::distance(fs::directory_iterator(base), fs::directory_iterator())); }
    void put(const fs::path& path, const std::string& text) const { std::ofstream(path, std::ios::binary) << text; }

    fs::path base;
    DirectoryFiles files{std::nullopt};
};

// Keeps writes of more than `bytes` from succeeding, as a full disk does, for the life of the object.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of ending the process
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limit = saved;
        // Only the soft limit goes down. The hard limit stays as saved, which lets the destructor
        // raise the soft one again without privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved); }
    rlimit saved{};
};

TEST_F(Folder, WholeFileReplacesTheOldOneAndLeavesNothingBehind) {
    const fs::path file = base / "devinfo.txt";
    put(file, "old report");
    // The mask decides the final mode: a file created with 0666 under 022 ends up 0644, whatever
    // mask the test was started with. The write is checked with EXPECT, not ASSERT, so that a
    // failure still reaches the line that restores the mask.
    const mode_t old_mask = ::umask(022);
    FileError error;
    EXPECT_TRUE(files.write_file(file.string(), "new", &error)) << error.reason;
    ::umask(old_mask);
    EXPECT_EQ(contents(file), "new");
    EXPECT_EQ(entries(), 1);  // no temporary file stays
    // Others may read it: the outside logger runs as whoever it runs as.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::others_read, fs::perms::others_read);
}

TEST_F(Folder, FailedWholeFileKeepsTheOldOneAndLeavesNothingBehind) {
    const fs::path file = base / "vantorelle_log.txt";
    put(file, "old");
    FileError error;
    {
        FileSizeLimit limit(1000);
        // 5000 bytes cannot fit under the 1000 byte limit, though a first part may, so the old
        // text survives only if the new one never goes straight into the target.
        EXPECT_FALSE(files.write_file(file.string(), std::string(5000, 'x'), &error));
    }
    EXPECT_EQ(error.fault, FileFault::Failed);
    EXPECT_EQ(error.reason, "File too large");
    EXPECT_EQ(contents(file), "old");
    EXPECT_EQ(entries(), 1);
}

TEST_F(Folder, WholeFileRefusesAnythingButARegularFileAtItsPath) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& at, const fs::path& target)> plant;
        const char* reason;
    } cases[] = {
        {"link", [](const fs::path& at, const fs::path& target) { fs::create_symlink(target, at); }, "is a symbolic link"},
        {"dangling link", [](const fs::path& at, const fs::path&) { fs::create_symlink("/nonexistent/devinfo", at); },
         "is a symbolic link"},
        {"folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, "is a folder"},
        {"pipe", [](const fs::path& at, const fs::path&) { ::mkfifo(at.c_str(), 0600); }, "is not a regular file"},
    };
    for (const Case& c : cases) {
        const fs::path at = base / "devinfo.txt";
        const fs::path target = base / "target.txt";
        // remove_all takes away a link itself and not what it points to, and copes with a folder
        // or a pipe, so each case starts with the name free.
        fs::remove_all(at);
        put(target, "precious");
        c.plant(at, target);
        FileError error;
        EXPECT_FALSE(files.write_file(at.string(), "report", &error)) << c.what;
        EXPECT_EQ(error.fault, FileFault::Refused) << c.what;
        EXPECT_EQ(error.reason, c.reason) << c.what;
        EXPECT_EQ(contents(target), "precious") << c.what;
        // The two entries are the planted object and target.txt; a third would be a leftover
        // temporary file.
        EXPECT_EQ(entries(), 2) << c.what;
        // symlink_status looks at the link itself. A plain exists() follows it and would report
        // the dangling link as absent.
        EXPECT_TRUE(fs::exists(fs::symlink_status(at))) << c.what;  // what was there stays
    }
}

TEST_F(Folder, AppendedTextReachesTheFileAtOnceAndAFullDiskIsReported) {
    const fs::path log = base / "Channel1.log";
    std::unique_ptr<AppendFile> file = files.open_append(log.string(), nullptr);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->write("abc", nullptr));
    // The file object is still open here, so the text must have left any buffer inside the program
    // to be seen through a second stream.
    EXPECT_EQ(contents(log), "abc");  // a killed program would lose nothing
    // Three bytes are already there, so 20 more would make 23, past the limit of 10. Being
    // declared after the file object, the limit is destroyed first and is lifted before the file
    // closes.
    FileSizeLimit limit(10);
    FileError error;
    EXPECT_FALSE(file->write(std::string(20, 'x'), &error));
    EXPECT_EQ(error.reason, "File too large");
}

TEST_F(Folder, ClaimMovesARegularFileAndNeverReplacesTheClaimedName) {
    const std::string drop = (base / "AutoSend.txt").string();
    const std::string claimed = (base / "AutoSend-sending.txt").string();
    FileError error;
    EXPECT_FALSE(files.claim_file(drop, claimed, &error));
    EXPECT_EQ(error.fault, FileFault::Missing);

    put(drop, "one");
    ASSERT_TRUE(files.claim_file(drop, claimed, &error)) << error.reason;
    EXPECT_EQ(contents(claimed), "one");
    EXPECT_FALSE(fs::exists(drop));

    put(drop, "two");
    // Both names exist now. A plain POSIX rename would silently replace the claimed file, so the
    // refusal has to leave "one" and "two" where they were.
    EXPECT_FALSE(files.claim_file(drop, claimed, &error));
    EXPECT_EQ(contents(claimed), "one");
    EXPECT_EQ(contents(drop), "two");

    fs::remove(drop);
    fs::remove(claimed);
    // The claimed name is free again, so only the link can cause the refusal. It points at what is
    // normally a regular file, which a check that follows links would accept.
    fs::create_symlink("/etc/passwd", drop);
    EXPECT_FALSE(files.claim_file(drop, claimed, &error));
    EXPECT_EQ(error.fault, FileFault::Refused);
    EXPECT_EQ(error.reason, "is a symbolic link");
    EXPECT_FALSE(fs::exists(fs::symlink_status(claimed)));
}

}  // namespace
}  // namespace vantorelle
