#include <cerrno>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Files/IDir.h"
#include "Utils/Values/IException.h"
#include "Utils/Files/IFile.h"

namespace idirtest {


using S = QXString<char>;
using testsupport::ScopedTempDir;
using Paths = std::multiset<std::string>;

void touch(const std::string& path) {
    std::ofstream out(path);
    out << "x";
}

// Runs `find` with arguments that end each result with a NUL byte; the results as a set.
Paths runFind(std::vector<std::string> args) {
    args.insert(args.begin(), "find");
    const std::string out = testsupport::runProgram(args);
    Paths results;
    size_t start = 0;
    for (size_t end; (end = out.find('\0', start)) != std::string::npos; start = end + 1)
        results.insert(out.substr(start, end - start));
    return results;
}

// The paths that `find` gives for these arguments.
Paths findPaths(std::vector<std::string> args) {
    args.push_back("-print0");
    return runFind(args);
}

Paths asSet(const std::vector<S>& list) {
    return Paths(list.begin(), list.end());
}

// A tree with names that differ only in case, blanks, leading, doubled and trailing dots, shell-pattern
// characters, symbolic links to a file, to a directory and to nothing, a FIFO, an empty directory and a
// directory whose name looks like a file's.
class DirTree : public testing::Test {
protected:
    void SetUp() override {
        for (const char* d :
             {"sub", "sub/deep", "sub/deep/deeper", "Sub Dir.txt", ".dotdir", "empty", "Case"})
            ASSERT_EQ(mkdir((m_dir / d).c_str(), 0755), 0) << d;
        for (const char* f :
             {"a b.txt", "A B.TXT", ".hidden", "x..y.txt", "file.", "Case.txt", "case.txt", "noext",
              "[br]acket.txt", "sub/one.txt", "sub/two.dat", "sub/deep/three.txt", "sub/deep/deeper/four.txt",
              "Sub Dir.txt/inner.txt", ".dotdir/x.txt", "Case/in.txt"})
            touch(m_dir / f);
        ASSERT_EQ(symlink("sub", (m_dir / "link_to_sub").c_str()), 0);
        ASSERT_EQ(symlink("a b.txt", (m_dir / "link_to_file.txt").c_str()), 0);
        ASSERT_EQ(symlink("nowhere", (m_dir / "dangling.txt").c_str()), 0);
        ASSERT_EQ(mkfifo((m_dir / "fifo.txt").c_str(), 0600), 0);
    }

    const std::string& root() const { return m_dir.path(); }

    ScopedTempDir m_dir;
};

TEST_F(DirTree, DirectoryListingsAgreeWithFind) {
    struct Case {
        int32_t depth;
        std::vector<std::string> findLimit;
    };
    const Case cases[] = {{0, {"-maxdepth", "1"}}, {1, {"-maxdepth", "2"}}, {-1, {}}, {0x7FFFFFFF, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        IDir dir;
        std::vector<S> listed{"kept"};
        dir.dirlist(root(), listed, c.depth);
        EXPECT_EQ(listed.front(), "kept"); // appended, not replaced
        listed.erase(listed.begin());

        std::vector<std::string> args{root(), "-mindepth", "1"};
        args.insert(args.end(), c.findLimit.begin(), c.findLimit.end());
        args.insert(args.end(), {"-type", "d"});
        EXPECT_EQ(asSet(listed), findPaths(args));

        // Pre-order: every directory comes after its parent.
        std::set<std::string> seen{root()};
        for (const S& p : listed) {
            EXPECT_TRUE(seen.count(p.substr(0, p.rfind('/')))) << p;
            seen.insert(p);
        }
    }
}

TEST_F(DirTree, DirectoryPatternFiltersTheFirstLevelOnly) {
    IDir dir;
    const S pattern("[sS]ub*");
    std::vector<S> listed;
    dir.dirlist(root(), listed, -1, &pattern);
    Paths expected;
    for (const std::string& top :
         findPaths({root(), "-mindepth", "1", "-maxdepth", "1", "-type", "d", "-name", "[sS]ub*"})) {
        expected.insert(top);
        for (const std::string& below : findPaths({top, "-mindepth", "1", "-type", "d"}))
            expected.insert(below);
    }
    EXPECT_EQ(asSet(listed), expected);
    EXPECT_EQ(expected.count(root() + "/sub/deep/deeper"), 1u); // deeper levels are not filtered
}

TEST_F(DirTree, FileListingsAgreeWithFind) {
    const char* patterns[] = {"*",  "*.txt",     "*.TXT", "?ase.txt", "[ac]*",
                              ".*", "\\[br\\]*", "*.",    "no*",      "*..*"};
    const int32_t depths[] = {0, 1, -1};
    for (const char* pattern : patterns) {
        for (int32_t depth : depths) {
            SCOPED_TRACE(testing::Message() << pattern << " depth " << depth);
            IDir dir;
            std::vector<S> listed;
            dir.filelist(root(), pattern, listed, depth);
            std::vector<std::string> args{root(), "-mindepth", "1"};
            if (depth >= 0)
                args.insert(args.end(), {"-maxdepth", std::to_string(depth + 1)});
            // Files are regular files and symbolic links of any kind; FIFOs and directories are not.
            args.insert(args.end(), {"(", "-type", "f", "-o", "-type", "l", ")", "-name", pattern});
            EXPECT_EQ(asSet(listed), findPaths(args));
        }
    }
}

TEST_F(DirTree, WildcardSearchesAgreeWithFindAndReportTypes) {
    const char* patterns[] = {"*", "*.txt", "[Cc]ase*", "*link*", ".*", "?", "nothing*"};
    for (const char* pattern : patterns) {
        SCOPED_TRACE(pattern);
        // find's %y is the entry's own type: d, f, l (link, not followed) or p (FIFO).
        const Paths expected =
            runFind({root(), "-mindepth", "1", "-maxdepth", "1", "-name", pattern, "-printf", "%y %f\\0"});
        Paths found;
        IDir dir;
        S name;
        IDir::FileType type = IDir::FileTypeNone;
        for (bool more = dir.findFirst(root() + "/" + pattern, name, type); more;
             more = dir.findNext(name, type)) {
            const char letter = type == IDir::FileTypeDirectory ? 'd'
                                : type == IDir::FileTypeOther   ? 'p'
                                                                : '?';
            found.insert(std::string(1, letter) + " " + name);
        }
        // Files and links are both FileTypeFile; map find's letters the same way.
        Paths mapped;
        for (const std::string& e : expected)
            mapped.insert((e[0] == 'f' || e[0] == 'l' ? std::string("?") : e.substr(0, 1)) + e.substr(1));
        EXPECT_EQ(found, mapped);
        EXPECT_FALSE(dir.findNext(name, type)); // stays at the end
        EXPECT_TRUE(dir.findClose());           // the directory stays open until closed, also without a match
        EXPECT_FALSE(dir.findClose());          // nothing left to close
    }
}

TEST_F(DirTree, SearchesThatCannotStartOrContinue) {
    IDir dir;
    S name("unchanged");
    IDir::FileType type = IDir::FileTypeNone;
    EXPECT_FALSE(dir.findNext(name, type)); // no search yet
    errno = 0;
    EXPECT_FALSE(dir.findFirst(root() + "/missing/*", name, type));
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_FALSE(dir.findFirst(root() + "/a b.txt/*", name, type));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_FALSE(dir.findNext(name, type));
    EXPECT_FALSE(dir.findClose()); // no handle left behind
    EXPECT_EQ(name, "unchanged");

    std::vector<S> listed;
    dir.dirlist(root() + "/missing", listed, -1);
    dir.filelist(root() + "/a b.txt", "*", listed, -1);
    dir.dirlist("", listed, 0); // never the root of the file system
    dir.filelist("", "*", listed, 0);
    EXPECT_TRUE(listed.empty());
}

TEST_F(DirTree, ListingsLeaveASearchInProgressAlone) {
    IDir dir;
    S name;
    IDir::FileType type;
    std::set<std::string> names;
    ASSERT_TRUE(dir.findFirst(root() + "/sub/*", name, type));
    names.insert(name);
    std::vector<S> listed;
    dir.dirlist(root(), listed, -1);
    dir.filelist(root(), "*", listed, -1);
    while (dir.findNext(name, type))
        names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"one.txt", "two.dat", "deep"}));
    EXPECT_TRUE(dir.findClose());
}

TEST_F(DirTree, RemovingSubdirectoriesNeverDeletesFiles) {
    // Empty branches go; branches that hold files stay, and so does every file.
    ASSERT_EQ(mkdir((m_dir / "empty/e1").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((m_dir / "empty/e1/e2").c_str(), 0755), 0);
    const Paths filesBefore = findPaths({root(), "-not", "-type", "d"});
    EXPECT_FALSE(IDir::removeSubDirs(root()));
    EXPECT_EQ(findPaths({root(), "-not", "-type", "d"}), filesBefore);
    EXPECT_FALSE(IDir::isdir(m_dir / "empty"));
    EXPECT_TRUE(IDir::isdir(m_dir / "sub/deep/deeper"));
    EXPECT_TRUE(IDir::isdir(m_dir / "sub")); // the link to it was not followed

    EXPECT_TRUE(IDir::removeSubDirs(m_dir / "sub/deep/deeper")); // no subdirectories: nothing to fail
    EXPECT_FALSE(IDir::removeSubDirs(""));
}

TEST(IDirTest, MakeDirCreatesMissingParents) {
    ScopedTempDir tmp;
    EXPECT_TRUE(IDir::makeDir(tmp / "a/b/c"));
    EXPECT_TRUE(IDir::isdir(tmp / "a/b/c"));
    EXPECT_TRUE(IDir::makeDir(tmp / "a/b/c")); // already there
    EXPECT_TRUE(IDir::makeDir(tmp / "t//u///"));
    EXPECT_TRUE(IDir::isdir(tmp / "t/u"));
    EXPECT_TRUE(IDir::makeDir(""));
    EXPECT_TRUE(IDir::makeDir("."));
    EXPECT_TRUE(IDir::makeDir("/"));

    touch(tmp / "file");
    EXPECT_TRUE(IDir::makeDir(tmp / "file")); // something exists there
    errno = 0;
    EXPECT_FALSE(IDir::makeDir(tmp / "file/c"));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_FALSE(IDir::makeDir(tmp / "file/c/d"));

    // Every permission bit the creation mask allows, and nothing beyond them.
    const mode_t previous = umask(022);
    EXPECT_TRUE(IDir::makeDir(tmp / "mode"));
    umask(previous);
    struct stat st;
    ASSERT_EQ(stat((tmp / "mode").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST(IDirTest, RemoveAndQuestions) {
    ScopedTempDir tmp;
    ASSERT_TRUE(IDir::makeDir(tmp / "d/e"));
    errno = 0;
    EXPECT_FALSE(IDir::rd(tmp / "d")); // not empty
    EXPECT_EQ(errno, ENOTEMPTY);
    EXPECT_TRUE(IDir::rd(tmp / "d/e"));
    EXPECT_TRUE(IDir::rd(tmp / "d"));
    EXPECT_FALSE(IDir::rd(tmp / "d"));

    touch(tmp / "f");
    ASSERT_EQ(symlink(tmp.path().c_str(), (tmp / "dirlink").c_str()), 0);
    EXPECT_TRUE(IDir::isdir(tmp.path()));
    EXPECT_TRUE(IDir::isdir(tmp / "dirlink")); // followed
    EXPECT_FALSE(IDir::isdir(tmp / "f"));
    EXPECT_FALSE(IDir::isdir(tmp / "missing"));

    EXPECT_TRUE(IDir::isdots("."));
    EXPECT_TRUE(IDir::isdots(".."));
    EXPECT_FALSE(IDir::isdots("..."));
    EXPECT_FALSE(IDir::isdots(".x"));
    EXPECT_FALSE(IDir::isdots(""));
}

// Tests that change the working directory put it back.
class WorkingDir : public testing::Test {
protected:
    void SetUp() override { m_saved = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }
    void TearDown() override {
        EXPECT_EQ(fchdir(m_saved), 0);
        close(m_saved);
    }
    int m_saved = -1;
    ScopedTempDir m_tmp;
};

TEST_F(WorkingDir, CdPwdAndAbsolutePaths) {
    ASSERT_TRUE(IDir::cd(m_tmp.path()));
    char real[4096];
    ASSERT_NE(getcwd(real, sizeof real), nullptr);
    const std::string wd(real);
    S out;
    EXPECT_TRUE(IDir::pwd(out));
    EXPECT_EQ(out, wd);
    EXPECT_FALSE(IDir::cd("missing"));

    struct Case {
        const char* path;
        std::string expected;
    };
    const Case cases[] = {
        {"b.txt", wd + "/b.txt"}, {"a/b.txt", wd + "/a/b.txt"},
        {"../b", wd + "/../b"},   {"/abs/x/../y", "/abs/x/../y"},
        {"", wd + "/"},           {"a/", wd + "/a/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IDir::absolutePath(c.path), c.expected) << c.path;
}

TEST_F(WorkingDir, LongWorkingDirectory) {
    // More than 1,023 characters: pwd refuses it, absolutePath still gives the right answer.
    std::string deep = m_tmp.path();
    while (deep.size() <= 1100) {
        deep += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    ASSERT_TRUE(IDir::cd(deep));
    char real[4096];
    ASSERT_NE(getcwd(real, sizeof real), nullptr);
    S out("unchanged");
    errno = 0;
    EXPECT_FALSE(IDir::pwd(out));
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(IDir::absolutePath("x"), std::string(real) + "/x");
}


} // namespace idirtest
