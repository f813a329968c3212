// A whole file read with the system's calls: regular files of any size (one larger than a step of the read
// too), files that say they are empty and are not (/proc's), and the failures a caller must be told of rather
// than be thrown at: a missing file, a folder named where a file is meant, a read that fails part-way (the
// process's own memory at address 0, which fails with EIO as a failing disk's sector does). A folder's
// entries listed whole, or the reason it cannot be listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Platform/FileBytes.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/ScopedTempDir.h"

namespace filebytestest {

TEST(ReadFileBytes, ReadsWholeFilesAndSaysWhyNot) {
    testsupport::ScopedTempDir dir;
    std::string large(200 * 1024 + 7, '\0');
    std::mt19937 random(7);
    for (char& c : large)
        c = char(random());
    testsupport::writeFile(dir / "few.txt", std::string("a\0b\n", 4));
    testsupport::writeFile(dir / "empty.txt", "");
    testsupport::writeFile(dir / "large.bin", large);
    const struct {
        const char* how;
        std::string path;
        int error;                                  // 0: read whole
        std::function<bool(const std::string&)> is; // the bytes read
    } cases[] = {
        {"a file of a few bytes", dir / "few.txt", 0,
         [](const std::string& b) { return b == std::string("a\0b\n", 4); }},
        {"an empty file", dir / "empty.txt", 0, [](const std::string& b) { return b.empty(); }},
        {"a file larger than a step of the read", dir / "large.bin", 0,
         [&](const std::string& b) { return b == large; }},
        {"a /proc file, which says it is empty", "/proc/self/status", 0,
         [](const std::string& b) { return b.rfind("Name:", 0) == 0 && b.back() == '\n'; }},
        {"a missing file", dir / "gone.txt", ENOENT, [](const std::string& b) { return b.empty(); }},
        {"a folder", dir.path(), EISDIR, [](const std::string& b) { return b.empty(); }},
        {"a read that fails", "/proc/self/mem", EIO, [](const std::string& b) { return b.empty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        std::string bytes = "left from before";
        int error = -1;
        EXPECT_EQ(Platform::ReadFileBytes(c.path, bytes, &error), c.error == 0);
        EXPECT_EQ(error, c.error) << std::strerror(error);
        EXPECT_TRUE(c.is(bytes)) << bytes.size() << " bytes";
        // Without a place for the error too.
        std::string again;
        EXPECT_EQ(Platform::ReadFileBytes(c.path, again), c.error == 0);
    }
    // Up to a limit: a large file's first bytes, a /proc file's first line's start.
    std::string start;
    EXPECT_TRUE(Platform::ReadFileBytes(dir / "large.bin", start, nullptr, 1000));
    EXPECT_EQ(start, large.substr(0, 1000));
    EXPECT_TRUE(Platform::ReadFileBytes("/proc/self/status", start, nullptr, 5));
    EXPECT_EQ(start, "Name:");
}

TEST(FolderEntries, ListsAFolderOrSaysWhyNot) {
    testsupport::ScopedTempDir dir;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        testsupport::writeFile(dir / name, name);
    std::filesystem::create_directory(dir / "sub");
    const struct {
        const char* how;
        std::string folder;
        std::errc error; // {}: listed whole
        std::vector<std::string> names;
    } cases[] = {
        {"a folder", dir.path(), {}, {"a.txt", "b.txt", "c.txt", "sub"}},
        {"an empty folder", dir / "sub", {}, {}},
        {"a missing folder", dir / "gone", std::errc::no_such_file_or_directory, {}},
        {"a file", dir / "a.txt", std::errc::not_a_directory, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        std::error_code error = std::make_error_code(std::errc::io_error); // cleared by a listing that works
        std::vector<std::string> names;
        for (const auto& entry : Platform::FolderEntries(c.folder, error))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(error, c.error == std::errc{} ? std::error_code() : std::make_error_code(c.error))
            << error.message();
        EXPECT_EQ(names, c.names);
    }
}

} // namespace filebytestest
