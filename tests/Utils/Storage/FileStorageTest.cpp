// The file storage: records written and read through files, the read-ahead buffer checked against a memory
// storage over the same bytes, short reads and failed writes with their logged texts, files given open,
// pipes, and files beyond 4 GiB.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "TestSupport/FileContents.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Log/AppLog.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Storage/FileStorage.h"
#include "Utils/Values/IException.h"
#include "Utils/Files/IFileUnix.h"
#include "Utils/Storage/MemStorage.h"
#include "TestSupport/StorageTestSupport.h"

namespace filestoragetest {


using S = QXString<char>;
using storagetest::thrown;
using testsupport::randomBytes;
using testsupport::readFile;
using testsupport::ScopedTempDir;
using testsupport::writeFile;

// Compares what a FileStorage does with the bytes in a real file, with a MemStorage fed the same
// calls, or with the text it logs. Storages are built in two ways: from a path, where the stream
// opens the file itself, or over an IFileUnix that the test keeps and can examine afterwards.
// Reads may take more from the file than was asked, so the stream's position and the file's can
// differ until the stream is destroyed or attached elsewhere. A failed read or write throws
// IException, logs one line and closes the file, so the failure tests end or expect further
// failures from there. Log checks need the CapturedLog constructed before the failing call.
std::string asText(const ByteString& b) {
    return std::string(b.chars(), b.size());
}

// The inner scope destroys the writing stream before the file is compared and reopened. The last
// check, Tell equal to Size, shows that reading the record consumes exactly the bytes that writing
// it produced.
TEST(FileStorage, RecordsWrittenToFilesAreTheBytesOfMemoryAndReadBack) {
    ScopedTempDir dir;
    const std::string path = dir / "record.bin";
    MemStorage memory(true);
    storagetest::writeRecord(memory);
    {
        FileStorage out(S(path), true);
        storagetest::writeRecord(out);
        EXPECT_EQ(out.Size(), memory.Size());
        EXPECT_EQ(out.Tell(), memory.Size());
    }
    EXPECT_EQ(readFile(path), asText(memory.m_buffer));

    FileStorage in(S(path), false);
    EXPECT_FALSE(in.m_writeMode);
    EXPECT_TRUE(in.m_compactInts);
    EXPECT_TRUE(in.CanSeek());
    storagetest::readRecord(in);
    EXPECT_EQ(in.Tell(), in.Size());
}

// Cuts run from 0, an empty file, to one byte short of the whole record; the full length is left
// out because that read succeeds. A new stream is needed for every cut, since a failed read closes
// its file.
TEST(FileStorage, EveryTruncationOfARecordFailsTheRead) {
    ScopedTempDir dir;
    const std::string path = dir / "cut.bin";
    MemStorage memory(true);
    storagetest::writeRecord(memory);
    const std::string whole = asText(memory.m_buffer);
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        writeFile(path, whole.substr(0, cut));
        FileStorage in(S(path), false);
        IException e = thrown([&] { storagetest::readRecord(in); });
        EXPECT_EQ(e.message(), "FileStorage::Read error") << "cut at " << cut;
    }
}

// Random reads and seeks through a file storage and through a memory storage over the same bytes give the
// same bytes and positions, and the first read past the end fails in both at the same step.
TEST(FileStorage, ReadAheadChangesNoBytesPositionsOrFailures) {
    ScopedTempDir dir;
    const std::string path = dir / "data.bin";
    const std::string content = randomBytes(300000, 7);
    writeFile(path, content);
    // Fixed seeds make a failure repeatable by its run and step numbers. The generator's sequence
    // is set by the standard, and taking remainders instead of using a distribution keeps the
    // choices the same with every library.
    std::mt19937 gen(11);
    for (int run = 0; run < 40; ++run) {
        // Declared before the stream over it, so it is destroyed after it: the stream still uses
        // the file when it lets go of it.
        IFileUnix file(S(path), IFile::ReadOnly, IFile::OpenExisting, IFile::SeekStart);
        ASSERT_TRUE(file.isOpen());
        FileStorage fs(file, false);
        MemStorage ms(ByteString(reinterpret_cast<const unsigned char*>(content.data()), content.size()),
                      false);
        for (int step = 0; step < 200; ++step) {
            // 0 to 5 read and 6 to 9 seek. Only 0 draws a long read, up to 149999 bytes; the other
            // reads are 0 to 39 bytes long.
            const unsigned op = gen() % 10;
            if (op < 6) {
                // Mostly small reads, sometimes ones longer than the buffer.
                const unsigned length = op == 0 ? gen() % 150000 : gen() % 40;
                std::string a(length, '\0'), b(length, '\0');
                bool memFailed = false, fileFailed = false;
                // Half of them through the stream's own path, which takes bytes read ahead without Read.
                const bool raw = gen() % 2 == 0;
                // Each storage has its own try block, so a failure in one still lets the other run
                // and the two outcomes can be compared.
                try {
                    raw ? ms.ReadRaw(a.data(), length) : ms.Read(a.data(), length);
                } catch (const IException&) {
                    memFailed = true;
                }
                try {
                    raw ? fs.ReadRaw(b.data(), length) : fs.Read(b.data(), length);
                } catch (const IException& e) {
                    fileFailed = true;
                    EXPECT_EQ(e.message(), "FileStorage::Read error");
                }
                ASSERT_EQ(fileFailed, memFailed) << "run " << run << " step " << step;
                // The run ends at the first failure because the file is closed by it and the two
                // streams can no longer be kept in step.
                if (memFailed)
                    break;
                ASSERT_EQ(a, b) << "run " << run << " step " << step;
            } else {
                // Any value other than SeekStart and SeekEnd is treated below as relative to the
                // current position.
                const auto from = static_cast<IFile::SeekPos>(gen() % 3);
                const long position = static_cast<long>(ms.Tell());
                // The end itself is a possible target, hence the + 1; the next read of one or more
                // bytes from there must fail.
                long target = static_cast<long>(gen() % (content.size() + 1));
                if (op == 9) // near the current position, inside the bytes read ahead
                    target = std::clamp<long>(position + static_cast<long>(gen() % 2000) - 1000, 0,
                                              static_cast<long>(content.size()));
                // The same target is expressed for the chosen origin. With 300000 bytes, position
                // 240000 and target 250000, the offset is 250000 from the start, -50000 from the
                // end or 10000 from the current position.
                const long offset = from == IFile::SeekStart ? target
                                    : from == IFile::SeekEnd ? target - static_cast<long>(content.size())
                                                             : target - position;
                ASSERT_TRUE(ms.Seek(offset, from));
                ASSERT_TRUE(fs.Seek(offset, from));
            }
            ASSERT_EQ(fs.Tell(), ms.Tell()) << "run " << run << " step " << step;
        }
    }
}

TEST(FileStorage, AFileGivenOpenIsLeftAtTheStreamsPosition) {
    ScopedTempDir dir;
    const std::string path = dir / "given.bin";
    writeFile(path, "0123456789");
    IFileUnix file(S(path), IFile::ReadWrite, IFile::OpenExisting, IFile::SeekStart);
    char c[4] = {};
    {
        FileStorage s(file, false);
        s.Read(c, 3);
        EXPECT_EQ(s.Size(), 10u); // found by seeking to the end and back
        EXPECT_EQ(s.Tell(), 3u);
        // Getting '3' shows that the size query put the position back: three bytes were consumed
        // before it.
        s.Read(c, 1);
        EXPECT_EQ(c[0], '3');
        // A write after reads goes where the reads stopped, not where the file read ahead to.
        s.Write("ab", 2);
        EXPECT_EQ(s.Tell(), 6u);
        s.Read(c, 1);
        EXPECT_EQ(c[0], '6');
    }
    EXPECT_TRUE(file.isOpen());
    // Four bytes read, two written and one read make 7, although the stream may have read the file
    // further ahead. Destroying the stream moves the file back to that position and leaves it
    // open.
    EXPECT_EQ(file.tell(), 7);
    EXPECT_EQ(file.read(c, 1), 1);
    EXPECT_EQ(c[0], '7');
    EXPECT_EQ(readFile(path), "0123ab6789");

    // attach hands the old file back at the stream's position and makes Size() ask the new one.
    const std::string other = dir / "other.bin";
    writeFile(other, "xyz");
    IFileUnix second(S(other), IFile::ReadOnly, IFile::OpenExisting, IFile::SeekStart);
    FileStorage s(S(path), false);
    s.Read(c, 2);
    s.attach(second, false);
    EXPECT_EQ(s.Size(), 3u);
    s.Read(c, 3);
    EXPECT_EQ(std::string(c, 3), "xyz");
    FileStorage t(file, false);
    // The file is moved after t is constructed and before its first read, so t starts from 0. The
    // 2 found after attach is then counted from there.
    file.seek(0, IFile::SeekStart);
    t.Read(c, 2);
    t.attach(second, false);
    EXPECT_EQ(file.tell(), 2);
}

TEST(FileStorage, OpeningByPathForWritingEmptiesTheFile) {
    ScopedTempDir dir;
    const std::string path = dir / "old.bin";
    writeFile(path, "previous contents");
    {
        FileStorage s(S(path), true);
        EXPECT_EQ(s.Size(), 0u);
        s << QXString<char>("new");
    }
    // The string is stored as its length, 3 in a single byte, followed by its characters. Nothing
    // of the longer old contents remains behind them.
    EXPECT_EQ(readFile(path), std::string("\x03new"));
}

TEST(FileStorage, AMissingFileFailsAtTheFirstReadOfAByte) {
    ScopedTempDir dir;
    const std::string path = dir / "missing.bin";
    CapturedLog log;
    FileStorage s(S(path), false);
    EXPECT_EQ(s.Size(), 0u); // the path cannot be examined
    char c;
    // A read of no bytes succeeds even without a file, and logs nothing: the single line counted
    // below comes from the one-byte read.
    s.Read(&c, 0);
    IException e = thrown([&] { s.Read(&c, 1); });
    EXPECT_EQ(e.code(), IException::kGeneral);
    EXPECT_EQ(e.message(), "FileStorage::Read error");
    ASSERT_EQ(log.lines().size(), 1u);
    const std::string line = log.lines()[0];
    // rfind with position 0 matches only at the start of the line. The start and the end are
    // checked separately, which leaves the system's error number and text between them open.
    EXPECT_EQ(
        line.rfind(
            "Util: From (FileStorage::Read): Preparing to throw FileStorage::Read error, with errno = ", 0),
        0u)
        << line;
    const std::string tail = ", tried to read 1 bytes and only read 0 from file: " + path;
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
}

TEST(FileStorage, AShortReadFailsInTheCallThatRunsOutAndClosesTheFile) {
    ScopedTempDir dir;
    const std::string path = dir / "ten.bin";
    writeFile(path, "0123456789");
    CapturedLog log;
    FileStorage s(S(path), false);
    char buffer[8];
    s.Read(buffer, 4);
    s.Read(buffer, 4);
    // Eight of the ten bytes are gone, so this read gets 2 of its 4. The next one gets 0 because
    // the file is closed, and it logs a line of its own.
    EXPECT_THROW(s.Read(buffer, 4), IException);
    EXPECT_THROW(s.Read(buffer, 1), IException); // closed now
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("tried to read 4 bytes and only read 2 from file: " + path), std::string::npos);
    EXPECT_NE(lines[1].find("tried to read 1 bytes and only read 0 from file: " + path), std::string::npos);

    // Longer than the read-ahead buffer: the count is what the file had.
    const std::string big = dir / "big.bin";
    writeFile(big, std::string(100000, 'b'));
    FileStorage t(S(big), false);
    std::string out(70000, '\0');
    t.Read(out.data(), 70000);
    // 70000 of 100000 bytes are consumed, which leaves 30000 for a request of 40000.
    EXPECT_THROW(t.Read(out.data(), 40000), IException);
    EXPECT_NE(log.lines().back().find("tried to read 40000 bytes and only read 30000"), std::string::npos);
}

TEST(FileStorage, AReadErrorLogsTheSystemsError) {
    ScopedTempDir dir;
    CapturedLog log;
    // A directory can be opened for reading, but reading from it fails with EISDIR. That gives a
    // real system error, with a count of -1, instead of a short read.
    IFileUnix directory(S(dir.path()), IFile::ReadOnly, IFile::OpenExisting, IFile::SeekStart);
    ASSERT_TRUE(directory.isOpen());
    FileStorage s(directory, false);
    unsigned int v;
    EXPECT_THROW(s >> v, IException);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0],
              "Util: From (FileStorage::Read): Preparing to throw FileStorage::Read error, with errno = " +
                  std::to_string(EISDIR) + ", and msg = " + std::strerror(EISDIR) +
                  ", tried to read 1 bytes and only read -1 from file: " + dir.path());
}

TEST(FileStorage, AFailedWriteIsReportedByTheCallThatMadeIt) {
    CapturedLog log;
    // On Linux every write to this device fails with ENOSPC, so a full disk is not needed.
    IFileUnix full(S("/dev/full"), IFile::WriteOnly, IFile::OpenExisting, IFile::SeekStart);
    ASSERT_TRUE(full.isOpen());
    FileStorage s(full, true);
    s.Write("", 0); // nothing to write: nothing fails
    const std::string expected = "Throwing FileStorage::Write error, with errno = " + std::to_string(ENOSPC) +
                                 ", and msg = " + std::strerror(ENOSPC) +
                                 ", tried to write 4 bytes and only wrote 0 to file: /dev/full";
    // The signature is four bytes, and the exception must come from this very call; a stream that
    // held the bytes back would fail only later. Unlike a read error, the exception carries the
    // whole logged text.
    IException e = thrown([&] { s.WriteSig(0x41424344); });
    EXPECT_EQ(e.code(), IException::kGeneral);
    EXPECT_EQ(e.message(), expected);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "Util: From (FileStorage::Write): " + expected);
    // The file is closed even though it was given open, so the next write throws too.
    EXPECT_FALSE(full.isOpen());
    EXPECT_THROW(s << 1, IException);
}

TEST(FileStorage, APipeIsReadAsFarAsTheCallerNeedsAndNoFurther) {
    // The writer sends the second record only after the reader has the first: a reader that waited to fill
    // its buffer would never get it.
    ScopedTempDir dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::promise<void> firstRead;
    std::future<void> firstReadDone = firstRead.get_future();
    // Opening a pipe blocks until its other end is opened as well, so the writer needs a thread of
    // its own.
    std::thread writer([&] {
        IFileUnix out(S(fifo), IFile::WriteOnly, IFile::OpenExisting, IFile::SeekStart);
        MemStorage first(true), second(true);
        first << QXString<char>("first") << 1234567;
        second << QXString<char>("second") << -5;
        out.write(first.m_buffer.data(), first.m_buffer.size());
        // The time limit keeps a reader that waits for more bytes from hanging the test: the
        // writer gives up and closes its end, which ends the read.
        if (firstReadDone.wait_for(std::chrono::seconds(20)) == std::future_status::ready)
            out.write(second.m_buffer.data(), second.m_buffer.size());
    });
    {
        FileStorage in(S(fifo), false);
        QXString<char> text;
        int number;
        in >> text >> number;
        EXPECT_EQ(text, "first");
        EXPECT_EQ(number, 1234567);
        firstRead.set_value();
        in >> text >> number;
        EXPECT_EQ(text, "second");
        EXPECT_EQ(number, -5);
        EXPECT_THROW(in >> number, IException); // the writer has closed its end
    }
    writer.join();
}

TEST(FileStorage, FilesOf4GiBAndMoreReportTheLargest32BitSize) {
    ScopedTempDir dir;
    const std::string path = dir / "sparse.bin";
    writeFile(path, "head");
    std::filesystem::resize_file(path, (5ull << 30) + 8); // sparse: takes no disk space
    FileStorage byPath(S(path), false);
    // The real size is 5368709128 bytes, which does not fit in 32 bits. It is checked for both
    // ways of building a stream, by path and over an open file.
    EXPECT_EQ(byPath.Size(), 0xFFFFFFFFu);
    IFileUnix file(S(path), IFile::ReadOnly, IFile::OpenExisting, IFile::SeekStart);
    FileStorage given(file, false);
    EXPECT_EQ(given.Size(), 0xFFFFFFFFu);
    // Positions beyond 4 GiB read correctly and are told as the largest 32-bit value.
    ASSERT_TRUE(given.Seek(-8, IFile::SeekEnd));
    EXPECT_EQ(given.Tell(), 0xFFFFFFFFu);
    // The remaining count has to come from the full positions: the two capped values are equal,
    // and their difference would be 0.
    EXPECT_EQ(given.Remaining(), 8u);
    // Starts at 1 so that a read which stored nothing would be noticed; the bytes added by the
    // resize are zeros.
    unsigned long long zero = 1;
    given >> zero;
    EXPECT_EQ(zero, 0u);
    ASSERT_TRUE(given.Seek(0, IFile::SeekStart));
    // The first byte in the file is the highest of the signature: 'h' is 0x68, 'e' 0x65, 'a' 0x61
    // and 'd' 0x64.
    EXPECT_EQ(given.ReadSig(), 0x68656164u); // "head"
}


} // namespace filestoragetest
