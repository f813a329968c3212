// The one place that turns a failed read or write of this computer into words: the system's own text for the
// error number (as Python's os.strerror gives it), what kind of trouble it is, and what to do; said once per
// drive; and a damaged file set aside under a new name, never over another.
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport/CapturingLogger.h"
#include "TestSupport/FailingWrites.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Files/AtomicFileWriter.h"
#include "Utils/Files/IFile.h"
#include "Utils/Files/LocalFailure.h"

namespace localfailuretest {

using Kind = LocalFailure::Kind;

// The text Python's os.strerror gives for the number: words nobody here wrote.
std::string pythonStrerror(int error) {
    std::string text = testsupport::runProgram({"/usr/bin/python3", "-c",
                                                "import os, sys; print(os.strerror(int(sys.argv[1])))",
                                                std::to_string(error)});
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

struct ErrorCase {
    int error;
    Kind kind;
    bool lasts;
    const char* advice; // a phrase of what the learner is told to do
};

const ErrorCase kErrors[] = {
    {ENOSPC, Kind::kFull, true, "Free some space on that drive"},
    {EDQUOT, Kind::kFull, true, "Free some space on that drive"},
    {EFBIG, Kind::kFull, true, "Free some space on that drive"},
    {EIO, Kind::kFailing, true, "may be failing"},
    {EROFS, Kind::kReadOnly, true, "can only be read"},
    {EACCES, Kind::kDenied, true, "let you write in that folder"},
    {EPERM, Kind::kDenied, true, "let you write in that folder"},
    {ENOENT, Kind::kMissing, false, "make that folder again"},
    {EINVAL, Kind::kOther, false, "whoever looks after this computer"},
};

TEST(LocalFailure, EachErrorIsSaidInTheSystemsWordsWithWhatToDo) {
    for (const ErrorCase& c : kErrors) {
        SCOPED_TRACE(c.error);
        const LocalFailure why(c.error, "/srv/cache/orrindal/vol_00000.bin");
        EXPECT_TRUE(why.failed());
        EXPECT_EQ(why.kind(), c.kind);
        EXPECT_EQ(why.lasts(), c.lasts);
        EXPECT_EQ(std::string(why.reason()), pythonStrerror(c.error));
        EXPECT_EQ(std::string(why.text()), "/srv/cache/orrindal/vol_00000.bin: " + pythonStrerror(c.error));
        EXPECT_NE(std::string(why.advice()).find(c.advice), std::string::npos) << why.advice();
        // The box names the folder, the reason and what to do.
        const std::string sentence = why.sentence();
        EXPECT_NE(sentence.find("/srv/cache/orrindal "), std::string::npos) << sentence;
        EXPECT_NE(sentence.find(pythonStrerror(c.error)), std::string::npos) << sentence;
        EXPECT_NE(sentence.find(c.advice), std::string::npos) << sentence;
    }
    const LocalFailure none;
    EXPECT_FALSE(none.failed());
    EXPECT_EQ(std::string(none.reason()), "");
    EXPECT_EQ(std::string(none.sentence()), "");
    // A call that failed without an error number is still a failure.
    errno = 0;
    EXPECT_EQ(LocalFailure::last("/x").error(), EIO);
}

TEST(LocalFailure, DamagedAndRefusedFilesSayWhatTheReaderFound) {
    const LocalFailure damaged = LocalFailure::damaged("/d/cachedobject.db", "file is not a database");
    EXPECT_EQ(damaged.kind(), Kind::kDamaged);
    EXPECT_FALSE(damaged.lasts()) << "a damaged file is set aside, the drive is still written";
    EXPECT_EQ(std::string(damaged.text()),
              "/d/cachedobject.db: the file is damaged (file is not a database)");
    EXPECT_NE(std::string(damaged.sentence()).find("A file of this computer is damaged: /d/cachedobject.db"),
              std::string::npos);
    const LocalFailure refused = LocalFailure::refused("/d/x.db", "database is locked");
    EXPECT_EQ(refused.kind(), Kind::kOther);
    EXPECT_EQ(std::string(refused.reason()), "database is locked");
    EXPECT_EQ(std::string(LocalFailure(ENOSPC, "/a/b/").folder()), "/a/b");
    EXPECT_EQ(std::string(LocalFailure(ENOSPC, "/file").folder()), "/");
}

TEST(LocalFailure, ADriveIsSaidFullOnceForEachArea) {
    testsupport::ScopedTempDir dir;
    CapturedLog log;
    LocalFailure::forgetNotes();
    const LocalFailure index(ENOSPC, dir / "cache/qxassets/vindex.bin"); // the folders need not be there
    const LocalFailure pack(ENOSPC, dir / "cache/packCache/1/global.manifest.md5");
    EXPECT_TRUE(index.noteDrive("cache", "Kept in memory."));
    EXPECT_FALSE(pack.noteDrive("cache", "Kept elsewhere.")) << "the same drive of the same area";
    EXPECT_TRUE(LocalFailure(EROFS, dir / "data/cachedobject.db").noteDrive("data folder", "In memory."));
    const std::vector<std::string> full = log.linesWith("is full");
    ASSERT_EQ(full.size(), 1u) << testing::PrintToString(log.lines());
    EXPECT_NE(full[0].find("The disk of the cache is full: " + dir / "cache/qxassets/vindex.bin" +
                           ": No space left on device. Kept in memory."),
              std::string::npos)
        << full[0];
    EXPECT_EQ(log.linesWith("The data folder cannot be written: " + dir / "data/cachedobject.db" +
                            ": Read-only file system. In memory.")
                  .size(),
              1u);
    LocalFailure::forgetNotes();
}

// The words reach the caller from a real failed write: the kernel refuses the write with the number, and the
// failure read right after it says it.
TEST(LocalFailure, AWholeFileWriteThatTheDriveRefusesCarriesItsReason) {
    testsupport::ScopedTempDir dir;
    testsupport::writeFile(dir / "settings.ini", "old");
    for (int error : {ENOSPC, EIO, EROFS, EACCES}) {
        SCOPED_TRACE(error);
        bool written = true;
        LocalFailure why;
        std::string refused;
        ASSERT_TRUE(testsupport::withFailingWrites(
            error,
            [&] {
                written = AtomicFileWriter::replace(dir / "settings.ini", QXString<char>("new"));
                why = LocalFailure::last(dir / "settings.ini");
            },
            &refused))
            << refused;
        EXPECT_FALSE(written);
        EXPECT_EQ(why.error(), error);
        EXPECT_EQ(std::string(why.reason()), pythonStrerror(error));
        EXPECT_EQ(testsupport::readFile(dir / "settings.ini"), "old") << "the old file stays whole";
    }
}

TEST(LocalFailure, ADamagedFileIsSetAsideNeverOverAnother) {
    testsupport::ScopedTempDir dir;
    const std::string file = dir / "00000007";
    QXString<char> movedTo;
    for (const char* expected : {".damaged", ".damaged.2", ".damaged.3"}) {
        testsupport::writeFile(file, expected);
        ASSERT_TRUE(IFile::setAside(file, movedTo));
        EXPECT_EQ(std::string(movedTo), file + expected);
        EXPECT_FALSE(IFile::exists(file));
        EXPECT_EQ(testsupport::readFile(file + expected), expected) << "each keeps its own bytes";
    }
    EXPECT_FALSE(IFile::setAside(dir / "missing", movedTo));
    EXPECT_EQ(errno, ENOENT);
}

} // namespace localfailuretest
