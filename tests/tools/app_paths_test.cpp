/*
 * Checks where the program keeps its files and what it remembers about its installation. The
 * folder tests use the real file system through DirectoryFiles, while the install path goes into
 * settings held in memory.
 */
#include "tools/app_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "cli/memory_host.h"

namespace vantorelle {
namespace {

namespace fs = std::filesystem;

TEST(DocumentsFolder, IsCreatedBelowTheDocumentsLocation) {
    const fs::path base = fs::temp_directory_path() / ("vantorelle-docs-" + std::to_string(::getpid()));
    DirectoryFiles files(base.string());
    const auto folder = documents_folder(files);
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, (base / "Vantorelle").string());
    EXPECT_TRUE(fs::is_directory(*folder));
    EXPECT_EQ(documents_folder(files), folder);  // an existing folder is no error
    fs::remove_all(base);
}

TEST(DocumentsFolder, UnknownOrUnusableLocationGivesNothing) {
    DirectoryFiles unknown(std::nullopt);
    EXPECT_FALSE(documents_folder(unknown));
    // The kernel's /proc lets no one create folders, not even root, so this fails whoever runs the
    // test.
    DirectoryFiles unusable(std::string("/proc/vantorelle-cannot-be-made"));
    EXPECT_FALSE(documents_folder(unusable));
}

TEST(InstallLocation, IsSplitAtTheLastSlash) {
    MemorySettings store;
    store_install_location(store, u"/usr/local/bin/vantorelle");
    EXPECT_EQ(store.get_text("Install", "InstallPath"), u"/usr/local/bin");
    EXPECT_EQ(store.get_text("Install", "ProgramName"), u"vantorelle");

    // Both paths go to the same store: with no slash, or with nothing in front of it, there is no
    // folder to record, and not even the group may appear.
    MemorySettings none;
    store_install_location(none, u"vantorelle");
    store_install_location(none, u"/vantorelle");  // only a slash at the first position
    EXPECT_FALSE(none.has_group("Install"));
}

}  // namespace
}  // namespace vantorelle
