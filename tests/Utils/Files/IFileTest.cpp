/*
 * Tests file access through one interface with two implementations, one over a system descriptor
 * and one over a C stream, plus the static file operations and the factories that create the
 * files. Tests on the shared contract run once per implementation through a parameterized fixture;
 * the others look at what only one of them does. Most failure checks read the system's error
 * number, so they clear it first and ask for it before anything else can change it. Work is done
 * in temporary directories. The factories live in a table shared by the whole process, which makes
 * the order of the last two tests matter.
 */
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Log/AppLog.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Files/IFile.h"
#include "Utils/Files/IFileFStream.h"
#include "Utils/Files/IFileFactory.h"
#include "Utils/Files/IFileUnix.h"

namespace ifiletest {


using S = QXString<char>;
using testsupport::randomBytes;
using testsupport::readFile;
using testsupport::ScopedTempDir;
using testsupport::writeFile;

// Access to the descriptor and the stream behind the two kinds of file.
struct UnixPeek : IFileUnix {
    using IFileUnix::IFileUnix;
    // Gives -1 once the file is closed.
    int fd() const { return m_fd; }
};
struct FStreamPeek : IFileFStream {
    using IFileFStream::IFileFStream;
    FILE* stream() const { return m_stream; }
};

// An invalid descriptor makes fcntl return -1, whose bits would all appear set. Testing the sign
// first turns that into false.
bool closeOnExec(int fd) {
    const int flags = fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

// Both kinds of file behave alike wherever the contract is shared; the shared tests run over both.
struct FileKind {
    const char* name;
    // A function and not a ready object, because each test, and often each case, needs a file that
    // was never opened.
    std::function<std::unique_ptr<IFile>()> make;
};

// Prints the name of the kind, since GoogleTest has no readable form for the function member.
void PrintTo(const FileKind& kind, std::ostream* os) {
    *os << kind.name;
}

// GoogleTest builds a new fixture for each test, so the two kinds never meet in the same directory
// and can use equal file names.
class EachFileKind : public testing::TestWithParam<FileKind> {
protected:
    std::unique_ptr<IFile> make() const { return GetParam().make(); }
    ScopedTempDir m_dir;
};

INSTANTIATE_TEST_SUITE_P(
    Kinds, EachFileKind,
    testing::Values(FileKind{"Unix", [] { return std::make_unique<IFileUnix>(); }},
                    FileKind{"FStream", [] { return std::make_unique<IFileFStream>(); }}),
    [](const testing::TestParamInfo<FileKind>& info) { return std::string(info.param.name); });

struct OpenCase {
    IFile::AccessMode access;
    IFile::OpenMode mode;
    bool existsBefore;
    bool opens;
    const char* contentAfter; // null: the file does not exist afterwards
    // Looked at only when the open is refused; rows that open carry 0.
    int errorWhenRefused;
};

TEST_P(EachFileKind, OpenModesOnExistingAndMissingFiles) {
    // The rows fix these rules: read-only access never creates or empties a file, CreateNew
    // refuses an existing one, CreateAlways empties it, and the two Open modes keep its content.
    // Only OpenAlways with write access makes a missing file. A refusal leaves the old content in
    // place.
    const OpenCase cases[] = {
        {IFile::ReadOnly, IFile::CreateNew, true, false, "old", EEXIST},
        {IFile::WriteOnly, IFile::CreateNew, true, false, "old", EEXIST},
        {IFile::ReadWrite, IFile::CreateNew, false, true, "", 0},
        {IFile::ReadOnly, IFile::CreateNew, false, false, nullptr, EINVAL},
        {IFile::ReadOnly, IFile::CreateAlways, true, false, "old", EINVAL},
        {IFile::WriteOnly, IFile::CreateAlways, true, true, "", 0},
        {IFile::ReadWrite, IFile::CreateAlways, false, true, "", 0},
        {IFile::ReadOnly, IFile::OpenExisting, false, false, nullptr, ENOENT},
        {IFile::WriteOnly, IFile::OpenExisting, true, true, "old", 0},
        {IFile::ReadOnly, IFile::OpenAlways, false, false, nullptr, ENOENT},
        {IFile::WriteOnly, IFile::OpenAlways, false, true, "", 0},
        {IFile::ReadWrite, IFile::OpenAlways, true, true, "old", 0},
    };
    int i = 0;
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << i);
        // The counter goes up here, after the trace above has used it, so every case gets a file
        // of its own and leftovers of one case cannot affect the next.
        const std::string path = m_dir / ("f" + std::to_string(i++));
        if (c.existsBefore)
            writeFile(path, "old");
        std::unique_ptr<IFile> file = make();
        // Cleared so that an error left by an earlier case cannot pass for the one expected here.
        errno = 0;
        EXPECT_EQ(file->open(path, c.access, c.mode, IFile::SeekStart), c.opens);
        EXPECT_EQ(file->isOpen(), c.opens);
        if (!c.opens) {
            S text;
            EXPECT_EQ(file->lastError(text), c.errorWhenRefused) << text;
        }
        // Also called when the open was refused, where it must do no harm. Closing comes before
        // the content check so that nothing is left in a buffer.
        file->close();
        if (c.contentAfter == nullptr)
            EXPECT_FALSE(IFile::exists(path));
        else
            EXPECT_EQ(readFile(path), c.contentAfter);
    }
}

TEST_P(EachFileKind, ReadWriteSeekTellAndTruncate) {
    const std::string path = m_dir / "data";
    writeFile(path, "0123456789");
    std::unique_ptr<IFile> file = make();
    ASSERT_TRUE(file->open(path, IFile::ReadWrite, IFile::OpenExisting, IFile::SeekEnd));
    EXPECT_EQ(file->tell(), 10); // SeekEnd starts at the end
    // The file is now 12 bytes long: the ten digits and "ab".
    EXPECT_EQ(file->print("ab"), 2);
    EXPECT_EQ(file->write("xyz", 0), 0);
    // Five back from 12 is position 7, so the next three bytes are 7, 8 and 9.
    EXPECT_TRUE(file->seek(-5, IFile::SeekEnd));
    char buffer[16] = {};
    EXPECT_EQ(file->read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "789");
    // The read ended at position 10, and four back gives 6.
    EXPECT_TRUE(file->seek(-4, IFile::SeekCurrent));
    EXPECT_EQ(file->tell(), 6);
    EXPECT_TRUE(file->seek(1, IFile::SeekStart));
    EXPECT_EQ(file->write("AB", 2), 2);
    // Reads straight after a write. A C stream requires a flush or a seek between the two, so the
    // stream implementation has to supply that step itself. From position 3, nine of the twelve
    // bytes are left.
    EXPECT_EQ(file->read(buffer, sizeof buffer), 9); // the rest, fewer than asked
    EXPECT_EQ(file->read(buffer, sizeof buffer), 0); // end of file
    EXPECT_TRUE(file->flush());
    EXPECT_TRUE(file->truncate(4)); // cut
    EXPECT_EQ(IFile::size(path), 4u);
    EXPECT_TRUE(file->truncate(6)); // extend with zero bytes
    file->close();
    // The explicit length 6 is needed because the expected text contains zero bytes, at which a
    // plain literal would end.
    EXPECT_EQ(readFile(path), std::string("0AB3\0\0", 6));
}

TEST_P(EachFileKind, ClosedFileGivesClosedResultsAndStaysReusable) {
    std::unique_ptr<IFile> file = make();
    // The failed open has to leave the object closed, since the calls below rely on that state.
    ASSERT_FALSE(file->open(m_dir / "missing", IFile::ReadOnly, IFile::OpenExisting, IFile::SeekStart));
    char buffer[4];
    // A closed file reads as 0, just like the end of a file. Callers that need to tell them apart
    // have to ask isOpen() or tell().
    EXPECT_EQ(file->read(buffer, 4), 0);
    EXPECT_EQ(file->write("abcd", 4), 0);
    EXPECT_FALSE(file->seek(0, IFile::SeekStart));
    EXPECT_EQ(file->tell(), -1);
    EXPECT_FALSE(file->truncate(0));
    file->close();
    EXPECT_TRUE(file->filename().empty()); // open never changes the stored name

    // The same object opens another file after its failed attempt, so a failure leaves nothing
    // behind that blocks reuse.
    ASSERT_TRUE(file->open(m_dir / "made", IFile::WriteOnly, IFile::CreateNew, IFile::SeekStart));
    EXPECT_EQ(file->write("abcd", 4), 4);
    file->close();
    EXPECT_FALSE(file->isOpen());
    EXPECT_EQ(file->write("abcd", 4), 0);
    EXPECT_EQ(readFile(m_dir / "made"), "abcd");
}

TEST_P(EachFileKind, LastErrorAppendsTheTextOfTheCurrentErrorNumber) {
    std::unique_ptr<IFile> file = make();
    errno = ENOENT;
    S text("before: ");
    EXPECT_EQ(file->lastError(text), ENOENT);
    // The second call shows that text is appended, not replaced, and that asking does not use up
    // the error number.
    EXPECT_EQ(file->lastError(text), ENOENT);
    EXPECT_EQ(text, "before: No such file or directoryNo such file or directory");
    EXPECT_EQ(errno, ENOENT);
}

// Failures that every user, root included, gets from the system.
TEST_P(EachFileKind, SystemErrorsReachLastError) {
    const std::string plain = m_dir / "plain";
    writeFile(plain, "x");
    struct Case {
        std::string path;
        IFile::AccessMode access;
        IFile::OpenMode mode;
        int error;
    };
    // The cases cover a regular file used as a directory, a directory opened for writing, a
    // missing parent, and a name of 300 characters, longer than the system allows.
    const Case cases[] = {
        {plain + "/below", IFile::ReadOnly, IFile::OpenExisting, ENOTDIR},
        {plain + "/below", IFile::WriteOnly, IFile::CreateAlways, ENOTDIR},
        {m_dir.path(), IFile::WriteOnly, IFile::OpenExisting, EISDIR},
        {m_dir / "no/such/dir/file", IFile::ReadWrite, IFile::OpenAlways, ENOENT},
        {m_dir / std::string(300, 'n'), IFile::WriteOnly, IFile::CreateAlways, ENAMETOOLONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::unique_ptr<IFile> file = make();
        EXPECT_FALSE(file->open(c.path, c.access, c.mode, IFile::SeekStart));
        S text;
        EXPECT_EQ(file->lastError(text), c.error) << text;
    }

    std::unique_ptr<IFile> full = make();
    // On this device every write fails as if the disk were full.
    ASSERT_TRUE(full->open("/dev/full", IFile::WriteOnly, IFile::OpenExisting, IFile::SeekStart));
    const std::string block(1 << 16, 'z'); // more than a stream buffers
    // Any short count passes, because the two kinds may notice the failure at different points.
    // The error number below must agree all the same.
    EXPECT_LT(full->write(block.data(), block.size()), static_cast<int64_t>(block.size()));
    S text;
    EXPECT_EQ(full->lastError(text), ENOSPC) << text;
}

TEST(IFileUnixTest, DescriptorsAreCloseOnExec) {
    ScopedTempDir dir;
    UnixPeek file(dir / "f", IFile::WriteOnly, IFile::CreateNew, IFile::SeekStart);
    ASSERT_TRUE(file.isOpen());
    EXPECT_TRUE(closeOnExec(file.fd()));
    file.close();
    // Forgetting the number matters because the system may soon give it to another file.
    EXPECT_EQ(file.fd(), -1);
}

TEST(IFileUnixTest, FailedSeekLogsAWarningAndKeepsTheErrorNumber) {
    CapturedLog log;
    ScopedTempDir dir;
    IFileUnix file(dir / "f", IFile::ReadWrite, IFile::CreateNew, IFile::SeekStart);
    ASSERT_TRUE(file.isOpen());
    // A position before the start is invalid for the system, which reports EINVAL.
    EXPECT_FALSE(file.seek(-1, IFile::SeekStart));
    S text;
    // A log line is written between the failure and this question, so seek must keep the error
    // number unchanged across the logging.
    EXPECT_EQ(file.lastError(text), EINVAL);
    EXPECT_TRUE(log.contains("Util: From (IFileUnix::seek): Unable to set file position because of error "
                             "condition: 22, Invalid argument"))
        << testing::PrintToString(log.lines());
    // The failed seek left the position where it was.
    EXPECT_EQ(file.tell(), 0);

    IFileUnix closed;
    EXPECT_FALSE(closed.seek(0, IFile::SeekStart));
    EXPECT_EQ(log.lines().size(), 1u); // a closed file fails without a log
    EXPECT_TRUE(closed.flush());       // a descriptor has nothing to flush
}

TEST(IFileUnixTest, ReadsAndWritesCarryOnWhenSignalsInterruptThem) {
    ScopedTempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // A handler is a plain function pointer, so the lambda cannot capture and the counter must be
    // static. It is atomic because the handler runs on two threads.
    static std::atomic<int> delivered{0};
    struct sigaction action = {}, previous = {};
    action.sa_handler = [](int) { delivered.fetch_add(1); };
    action.sa_flags = 0; // no SA_RESTART: blocked calls fail with EINTR
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    const std::string payload = randomBytes(1 << 20, 7);
    // Tells the signalling thread to stop. It is set only after the reader has seen the end of the
    // data.
    std::atomic<bool> done{false};
    std::atomic<pthread_t> writerThread{};
    std::atomic<bool> writerStarted{false};
    // Stays at -2 if the writer never gets past its open, which the final check would then show.
    int64_t written = -2;
    std::thread writer([&] {
        // The thread id has to be stored before the flag is raised, because the main thread starts
        // signalling as soon as it sees the flag.
        writerThread = pthread_self();
        writerStarted = true;
        // Opening one end of a FIFO waits until the other end is opened, so a signal can interrupt
        // the open as well as the writes.
        IFileUnix out(fifo, IFile::WriteOnly, IFile::OpenExisting, IFile::SeekStart);
        written = 0;
        // Pauses between pieces leave the reader waiting on an empty pipe; each piece is larger than the
        // pipe, so the writer waits too.
        for (size_t at = 0; at < payload.size(); at += payload.size() / 8) {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            // Each piece is 1048576 / 8 = 131072 bytes. The division leaves no remainder, so eight
            // pieces cover the whole payload.
            written += out.write(payload.data() + at, payload.size() / 8);
        }
    });
    const pthread_t readerThread = pthread_self();
    // Without this wait the signalling thread could use a thread id that is not set yet.
    while (!writerStarted)
        std::this_thread::yield();
    // Sends a signal to reader and writer about every half millisecond, so both are hit many times
    // while they wait on the pipe.
    std::thread signaller([&] {
        while (!done) {
            pthread_kill(readerThread, SIGUSR1);
            pthread_kill(writerThread.load(), SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    std::string received;
    {
        IFileUnix in(fifo, IFile::ReadOnly, IFile::OpenExisting, IFile::SeekStart);
        EXPECT_TRUE(in.isOpen());
        char buffer[4096];
        int64_t n;
        // Ends when the writer's file is gone and the pipe is empty. A read that gave up on a
        // signal would end the loop early, with a negative count or missing data.
        while ((n = in.read(buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<size_t>(n));
        EXPECT_EQ(n, 0); // the end of the data, not an interruption
    }
    done = true;
    // Joined before the writer, because a thread id may no longer be signalled after its thread
    // has been joined.
    signaller.join();
    writer.join();
    // Restored only after the signalling has stopped: the default action of this signal ends the
    // process.
    sigaction(SIGUSR1, &previous, nullptr);

    // Makes sure the test did what it claims: without any delivered signal, the checks below would
    // prove nothing about interruptions.
    EXPECT_GT(delivered.load(), 0);
    EXPECT_EQ(written, static_cast<int64_t>(payload.size()));
    // Compares with == inside EXPECT_TRUE so that a failure prints two lengths and not a megabyte
    // of bytes.
    EXPECT_TRUE(received == payload) << "received " << received.size() << " of " << payload.size()
                                     << " bytes";
}

TEST(IFileFStreamTest, WrappedStreamIsNeverClosedByTheWrapper) {
    FILE* stream = tmpfile();
    ASSERT_NE(stream, nullptr);
    {
        // Wraps a stream that the test opened, so ownership stays with the test. close() therefore
        // leaves the wrapper open and usable.
        IFileFStream wrapper(stream);
        EXPECT_TRUE(wrapper.isOpen());
        EXPECT_TRUE(wrapper.filename().empty());
        EXPECT_EQ(wrapper.print("abc"), 3);
        wrapper.close();
        EXPECT_TRUE(wrapper.isOpen());
        EXPECT_EQ(wrapper.print("def"), 3);
        EXPECT_TRUE(wrapper.flush());
    }
    // Still open after the wrapper is gone.
    EXPECT_EQ(fputs("ghi", stream), 1);
    rewind(stream);
    char buffer[16] = {};
    // All three pieces of three bytes arrive in order: two through the wrapper and one written
    // directly after it was destroyed.
    EXPECT_EQ(fread(buffer, 1, sizeof buffer, stream), 9u);
    EXPECT_STREQ(buffer, "abcdefghi");
    fclose(stream);

    // Wrapping a null stream gives a closed file, and flush reports failure, unlike a closed
    // descriptor file, where it succeeds.
    IFileFStream none(nullptr);
    EXPECT_FALSE(none.isOpen());
    EXPECT_FALSE(none.flush());
}

TEST(IFileFStreamTest, OpenedStreamsAreCloseOnExecAndOwned) {
    ScopedTempDir dir;
    FStreamPeek file;
    ASSERT_TRUE(file.open(dir / "f", IFile::WriteOnly, IFile::CreateNew, IFile::SeekStart));
    ASSERT_NE(file.stream(), nullptr);
    EXPECT_TRUE(closeOnExec(fileno(file.stream())));
    file.close();
    EXPECT_FALSE(file.isOpen());
    // A stream opened by the object itself is closed and forgotten, in contrast to the wrapped one
    // above.
    EXPECT_EQ(file.stream(), nullptr);
}

TEST(IFileFStreamTest, ModeStringsFollowAccessOpenModeAndSuffix) {
    ScopedTempDir dir;
    const std::string present = dir / "present";
    writeFile(present, "x");
    const std::string missing = dir / "missing";
    struct Case {
        char suffix;
        IFile::AccessMode access;
        IFile::OpenMode mode;
        // Refers to one of the two paths above, which outlive the table.
        const std::string& path;
        const char* expected; // null: refused
    };
    // Modes that start with w create or empty the file; those with r+ keep it. Write-only access
    // to an existing file therefore gives r+, because w would erase the content. OpenAlways
    // depends on whether the file is there: read-write gives r+b for the present one and w+b for
    // the missing one. The suffix always comes last.
    const Case cases[] = {
        {'b', IFile::WriteOnly, IFile::CreateNew, missing, "wb"},
        {'b', IFile::ReadWrite, IFile::CreateNew, missing, "w+b"},
        {'b', IFile::WriteOnly, IFile::CreateAlways, present, "wb"},
        {'b', IFile::ReadWrite, IFile::CreateAlways, present, "w+b"},
        {'b', IFile::ReadOnly, IFile::OpenExisting, present, "rb"},
        {'b', IFile::WriteOnly, IFile::OpenExisting, present, "r+b"},
        {'b', IFile::ReadWrite, IFile::OpenAlways, present, "r+b"},
        {'b', IFile::ReadWrite, IFile::OpenAlways, missing, "w+b"},
        {'b', IFile::WriteOnly, IFile::OpenAlways, missing, "wb"},
        {'t', IFile::ReadOnly, IFile::OpenExisting, present, "rt"},
        {'t', IFile::ReadWrite, IFile::OpenExisting, present, "r+t"},
        {'t', IFile::WriteOnly, IFile::CreateAlways, missing, "wt"},
        {'b', IFile::ReadOnly, IFile::OpenExisting, missing, nullptr},
        {'b', IFile::ReadOnly, IFile::CreateAlways, missing, nullptr},
    };
    for (const Case& c : cases) {
        IFileFStream file;
        file.translateMode(c.suffix);
        S mode("unchanged");
        const bool ok = file.createModeStr(c.path, c.access, c.mode, mode);
        EXPECT_EQ(ok, c.expected != nullptr);
        // A refused combination must leave the caller's string as it was.
        EXPECT_EQ(mode, c.expected ? c.expected : "unchanged");
    }
    EXPECT_FALSE(IFile::exists(missing)); // building the mode creates nothing
}

TEST(IFileFStreamTest, TextModeFilesOpenReadAndWrite) {
    ScopedTempDir dir;
    IFileFStream file;
    file.translateMode('t');
    ASSERT_TRUE(file.open(dir / "t.txt", IFile::ReadWrite, IFile::CreateNew, IFile::SeekStart));
    EXPECT_EQ(file.print("line\n"), 5);
    // Goes back to the start, so the read returns the line just written.
    EXPECT_TRUE(file.seek(0, IFile::SeekStart));
    char buffer[8] = {};
    // Five bytes again, so the newline was not turned into a longer line ending.
    EXPECT_EQ(file.read(buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "line\n");
}

TEST(IFileFStreamTest, TruncateWritesOutTheBufferFirst) {
    ScopedTempDir dir;
    const std::string path = dir / "f";
    IFileFStream file;
    ASSERT_TRUE(file.open(path, IFile::ReadWrite, IFile::CreateNew, IFile::SeekStart));
    EXPECT_EQ(file.print("buffered text"), 13); // still in the stream's buffer
    // The system cuts the file, not the stream's buffer. If the 13 bytes were not written out
    // first, the cut would meet an empty file and stretch it to eight zero bytes.
    EXPECT_TRUE(file.truncate(8));
    EXPECT_EQ(readFile(path), "buffered");
}

TEST(IFileStatics, ExistenceAccessSizeAndTime) {
    ScopedTempDir dir;
    const std::string file = dir / "f";
    writeFile(file, "12345");
    // Sets the mode explicitly, so the creation mask of the environment has no influence on the
    // access checks.
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    // The first value is the access time and the second the modification time, which is the one
    // mtime() must return.
    struct utimbuf times = {1000000000, 1234567890};
    ASSERT_EQ(utime(file.c_str(), &times), 0);
    const std::string missing = dir / "missing";
    const std::string underFile = file + "/x";

    EXPECT_TRUE(IFile::exists(file));
    EXPECT_TRUE(IFile::exists(dir.path()));
    EXPECT_FALSE(IFile::exists(missing));
    // A path that leads through a regular file counts as missing.
    EXPECT_FALSE(IFile::exists(underFile));

    struct Case {
        int32_t attributes;
        bool onFile;
        bool onDir;
    };
    // The file has no execute bit for anyone, so even root may not execute it.
    const Case cases[] = {
        {0, true, true}, {8, true, true},  {-1, true, true}, {IFile::AccessRead, true, true},
        {6, true, true}, {7, false, true}, {1, false, true}, {IFile::AccessWrite, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        EXPECT_EQ(IFile::accessible(file, c.attributes), c.onFile);
        EXPECT_EQ(IFile::accessible(dir.path(), c.attributes), c.onDir);
        EXPECT_FALSE(IFile::accessible(missing, c.attributes));
    }

    EXPECT_EQ(IFile::size(file), 5u);
    // Failure gives the largest value, because 0 is the proper size of an empty file.
    EXPECT_EQ(IFile::size(missing), UINT64_MAX);
    errno = 0;
    EXPECT_EQ(IFile::size(underFile), UINT64_MAX);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(IFile::mtime(file), 1234567890);
    // A missing file gives 0, which is also a valid time; only exists() tells the two apart.
    EXPECT_EQ(IFile::mtime(missing), 0);
}

TEST(IFileStatics, RemoveRenameAndLinks) {
    ScopedTempDir dir;
    const std::string a = dir / "a", b = dir / "b", c = dir / "c", d = dir / "d";
    writeFile(a, "content");

    EXPECT_TRUE(IFile::rename(a, b));
    EXPECT_FALSE(IFile::exists(a));
    EXPECT_EQ(readFile(b), "content");
    errno = 0;
    EXPECT_FALSE(IFile::rename(a, c));
    EXPECT_EQ(errno, ENOENT);

    EXPECT_TRUE(IFile::hardlink(b, c));
    struct stat sb, sc;
    ASSERT_EQ(stat(b.c_str(), &sb), 0);
    ASSERT_EQ(stat(c.c_str(), &sc), 0);
    // Equal inode numbers and a link count of 2 show two names for one file, not a copy.
    EXPECT_EQ(sb.st_ino, sc.st_ino);
    EXPECT_EQ(sc.st_nlink, 2u);
    errno = 0;
    EXPECT_FALSE(IFile::hardlink(b, c));
    EXPECT_EQ(errno, EEXIST);

    EXPECT_TRUE(IFile::symlink("b", d)); // relative to the link's folder
    char target[16] = {};
    // readlink adds no terminating zero. The array is zeroed and one byte is held back, so the
    // comparison below can treat it as a string.
    EXPECT_EQ(readlink(d.c_str(), target, sizeof target - 1), 1);
    EXPECT_STREQ(target, "b");
    EXPECT_EQ(readFile(d), "content");
    EXPECT_TRUE(IFile::symlink("nowhere", dir / "dangling"));
    EXPECT_FALSE(IFile::exists(dir / "dangling")); // links are followed

    EXPECT_TRUE(IFile::remove(b));
    EXPECT_FALSE(IFile::exists(b));
    EXPECT_EQ(readFile(c), "content"); // the other link keeps the data
    errno = 0;
    EXPECT_FALSE(IFile::remove(b));
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_FALSE(IFile::remove(dir.path()));
    // Systems differ here: Linux reports EISDIR when asked to unlink a directory, while POSIX
    // names EPERM.
    EXPECT_TRUE(errno == EISDIR || errno == EPERM) << errno;
    EXPECT_TRUE(IFile::exists(dir.path()));
}

TEST(IFileCopy, CopiesAgreeWithCmp) {
    ScopedTempDir dir;
    // Around the 64 KiB chunk: empty, one byte, a chunk less one, one chunk, one more, two and a bit.
    const size_t sizes[] = {0, 1, 65535, 65536, 65537, 150000, 300001};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string from = dir / ("from" + std::to_string(size));
        const std::string to = dir / ("to" + std::to_string(size));
        // Seeded with the size, so a failing size gives the same bytes on every run.
        writeFile(from, randomBytes(size, static_cast<unsigned>(size)));
        writeFile(to, std::string(400000, 'x')); // a longer old target is replaced whole
        EXPECT_TRUE(IFile::copy(from, to, false));
        testsupport::runProgram({"cmp", from, to});
        EXPECT_EQ(IFile::size(to), size);
    }
}

TEST(IFileCopy, OnlyIfMissingLeavesAnExistingTarget) {
    ScopedTempDir dir;
    const std::string from = dir / "from", to = dir / "to";
    writeFile(from, "new");
    writeFile(to, "old content");
    errno = 0;
    EXPECT_FALSE(IFile::copy(from, to, true));
    // The error number tells a caller that the copy was skipped because the target exists, not
    // because something broke.
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readFile(to), "old content");
    EXPECT_TRUE(IFile::copy(from, dir / "fresh", true));
    testsupport::runProgram({"cmp", from, dir / "fresh"});
}

TEST(IFileCopy, ATargetThatIsTheSourceIsRefusedAndTheDataKept) {
    ScopedTempDir dir;
    const std::string from = dir / "from";
    const std::string data = randomBytes(1000, 3);
    writeFile(from, data);
    // A hard link gives the same file a second name, which a comparison of paths could not detect.
    ASSERT_EQ(link(from.c_str(), (dir / "same").c_str()), 0);
    // Three ways to name the source: the same path, the hard link, and a detour through "./". The
    // refusal has to come before the target is emptied, since emptying it would erase the source
    // as well.
    for (const std::string& to : {from, dir / "same", dir.path() + "/./from"}) {
        SCOPED_TRACE(to);
        errno = 0;
        EXPECT_FALSE(IFile::copy(from, to, false));
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(readFile(from), data);
    }
}

TEST(IFileCopy, FailuresAreReportedWithTheFailingSide) {
    CapturedLog log;
    ScopedTempDir dir;
    const std::string from = dir / "from";
    // Larger than one chunk of 65536 bytes, so copying it takes more than one round.
    writeFile(from, randomBytes(70000, 5));

    errno = 0;
    EXPECT_FALSE(IFile::copy(dir / "missing", dir / "to", false));
    EXPECT_EQ(errno, ENOENT);
    // A missing source must not leave an empty target behind.
    EXPECT_FALSE(IFile::exists(dir / "to"));

    errno = 0;
    EXPECT_FALSE(IFile::copy(from, from + "/below", false));
    EXPECT_EQ(errno, ENOTDIR);
    // Neither failure wrote a log line. When a file cannot be opened, the error number is the only
    // report; the log is for failures during the copying itself.
    EXPECT_TRUE(log.lines().empty());

    errno = 0;
    EXPECT_FALSE(IFile::copy(from, "/dev/full", false));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(log.contains("Utils: From (IFile::copy): File write had err 28, No space left on device"))
        << testing::PrintToString(log.lines());

    // A directory has no readable bytes: depending on the file system it reports no end position (the seek
    // fails) or a huge one (the first read fails).
    const size_t before = log.lines().size();
    EXPECT_FALSE(IFile::copy(dir.path(), dir / "copyOfDir", false));
    const std::vector<std::string> lines = log.lines();
    // Exactly one new line, whichever way the directory fails. An assertion is used because the
    // next check reads the last line.
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_TRUE(lines.back() == "Utils: From (IFile::copy): File read had err 21, Is a directory" ||
                lines.back().find("From (IFileUnix::seek): Unable to set file position") != std::string::npos)
        << lines.back();
}

TEST(IFileFactoryTest, FactoriesMakeUnopenedFilesOfTheirKind) {
    EXPECT_EQ(IFileFactory::find(IFile::TypeBinaryStream), &defaultFileFact);
    EXPECT_EQ(IFileFactory::find(IFile::TypeTextStream), &textFileFact);
    EXPECT_EQ(IFileFactory::find(IFile::TypeUnix), &unixFileFact);

    // The casts give the list a single element type; the three factories have different ones.
    for (IFileFactory* factory :
         {static_cast<IFileFactory*>(&defaultFileFact), static_cast<IFileFactory*>(&textFileFact),
          static_cast<IFileFactory*>(&unixFileFact)}) {
        IFile* file = factory->create();
        ASSERT_NE(file, nullptr);
        EXPECT_FALSE(file->isOpen());
        if (factory->type() == IFile::TypeUnix) {
            EXPECT_NE(dynamic_cast<IFileUnix*>(file), nullptr);
        } else {
            auto* stream = dynamic_cast<IFileFStream*>(file);
            ASSERT_NE(stream, nullptr);
            EXPECT_EQ(stream->translateMode(), factory->type() == IFile::TypeTextStream ? 't' : 'b');
        }
        // A file goes back to the factory that made it and is not deleted directly.
        factory->destroy(file);
    }
    // Destroying a null file is allowed and does nothing.
    unixFileFact.destroy(nullptr);

    ScopedTempDir dir;
    IFile* file = unixFileFact.create();
    ASSERT_TRUE(file->open(dir / "f", IFile::WriteOnly, IFile::CreateNew, IFile::SeekStart));
    EXPECT_EQ(file->print("via factory"), 11);
    // Closing as part of destruction is what makes the content check on the next line valid.
    unixFileFact.destroy(file); // closes it
    EXPECT_EQ(readFile(dir / "f"), "via factory");
    EXPECT_EQ(unixFileFact.size(dir / "f"), 11u);
    EXPECT_TRUE(unixFileFact.accessible(dir / "f", IFile::AccessRead));
    EXPECT_TRUE(unixFileFact.rename(dir / "f", dir / "g"));
    EXPECT_TRUE(unixFileFact.exists(dir / "g"));
    EXPECT_TRUE(unixFileFact.remove(dir / "g"));
    EXPECT_FALSE(unixFileFact.exists(dir / "g"));
}

// Constructing a factory enters it in the shared table under its type, and destroying it empties
// that entry without bringing the earlier one back. After this test the process has no entry for
// the Unix type, so tests that look it up have to run before this one.
TEST(IFileFactoryTest, ALaterFactoryOfATypeReplacesTheEarlierOne) {
    {
        IFileFactoryUnix second;
        EXPECT_EQ(IFileFactory::find(IFile::TypeUnix), &second);
        // Replacing one type leaves the entries of the others alone.
        EXPECT_EQ(IFileFactory::find(IFile::TypeBinaryStream), &defaultFileFact);
    }
    // A factory that goes away leaves no dangling entry behind.
    EXPECT_EQ(IFileFactory::find(IFile::TypeUnix), nullptr);
}


} // namespace ifiletest
