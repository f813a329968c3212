// Fuzz target for the learner log's record folder as an upload pass finds it: the files are listed by their
// numbered names (listRecordFiles), each is read whole, deciphered and decoded, then sent for the learner
// logged in, kept for another learner, or removed when it cannot be read. Names that are not record numbers,
// temporary files, sub-folders and symbolic links are among what the folder may hold. Nothing may crash or
// report to a sanitizer; checks (traps): no more records are sent than the folder held, the pass reports no
// more files remaining than it listed, and a file outside the folder that a link names is never removed.
//
// Input: up to eight entries, each a kind byte (bits 0-2: a record number, a number of eleven digits, a
// temporary file, a name with letters, a sub-folder, a link to the file outside, an unpadded number, a
// number beyond 2^32; bits 3-7: the number), a length byte and that many bytes of the file (the rest of the
// input for the last entry). Seeds: record files of the learner and of another learner in both ciphers
// (ORRINDAL_FUZZ_WRITE_SEEDS=<folder> superlog_folder_fuzz writes them).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Supervisor/Log/SuperLog.h"
#include "Supervisor/Log/SuperLogFakes.h"
#include "Support/FuzzSupport.h"
#include "Utils/Log/AppLog.h"

namespace {

constexpr unsigned kLearner = 42;

ISuperLogRecord sampleRecord(const char* name) {
    ISuperLogRecord record;
    record.m_startTime = 1700000000;
    record.m_activityName = name;
    record.m_activityCategory = "Reading";
    record.m_activityScoring = "S";
    record.m_entries.emplace_back(new ISuperLogEntry("Answer", 19, 0, IVariant(7)));
    return record;
}

// One entry of the input: kind, length, bytes.
ByteString entry(uint8_t kind, const ByteString& bytes) {
    ByteString out(1, kind);
    out.push_back(static_cast<unsigned char>(bytes.size() > 255 ? 255 : bytes.size()));
    out += bytes.substr(0, 255);
    return out;
}

fuzzsupport::Seeds superLogFolderSeeds() {
    using superengine::SuperLogFiles;
    const ByteString mine = SuperLogFiles::encipher(
        SuperLogFiles::encode(kLearner, sampleRecord("Reading.Cats"), "0f8fad5b-d9cb-469f-a165-70867728950e"));
    const ByteString other =
        SuperLogFiles::encipher(SuperLogFiles::encode(7, sampleRecord("Counting"), "session-of-another"));
    const ByteString legacy = SuperLogFiles::encipherLegacy(
        SuperLogFiles::encode(kLearner, sampleRecord("Reading.Dogs"), "0f8fad5b-d9cb-469f-a165-70867728950e"));
    const ByteString damaged = mine.substr(0, mine.size() / 2);
    // A record file is larger than one entry's 255 bytes only when it is the last entry.
    ByteString folder = entry(0 | (1 << 3), damaged) + entry(2 | (2 << 3), damaged) + entry(5, ByteString()) +
                        entry(4 | (3 << 3), ByteString()) + entry(0 | (4 << 3), other);
    folder.push_back(0 | (5 << 3));
    folder.push_back(0);
    folder += mine;
    ByteString single(1, 0 | (1 << 3));
    single.push_back(0);
    single += legacy;
    return {{"folder", folder}, {"legacy", single}};
}

std::string nameOf(uint8_t kind) {
    const unsigned n = kind >> 3;
    char name[64];
    switch (kind & 7) {
    case 0:
        std::snprintf(name, sizeof name, "%08u", n);
        break;
    case 1:
        std::snprintf(name, sizeof name, "%011u", n);
        break;
    case 2:
        std::snprintf(name, sizeof name, "%08u.tmp", n);
        break;
    case 3:
        std::snprintf(name, sizeof name, "%08ux", n);
        break;
    case 4:
        std::snprintf(name, sizeof name, "%08u", n + 100);
        break;
    case 5:
        std::snprintf(name, sizeof name, "%08u", n + 200);
        break;
    case 6:
        std::snprintf(name, sizeof name, "%u", n);
        break;
    default:
        std::snprintf(name, sizeof name, "%u", 4294967290u + n);
        break;
    }
    return name;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::writeSeedsIfAsked(superLogFolderSeeds);
    AppLog::setMaxLogLevel(-1);
    fuzzsupport::shutDownThreadsAtExit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string root = fuzzsupport::makeTempFolder("superlog_folder_fuzz_");
    const std::filesystem::path folder = root + "/superlog";
    const std::filesystem::path outside = root + "/outside";
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    std::filesystem::create_directory(folder, error);
    {
        std::ofstream(outside, std::ios::binary | std::ios::trunc) << "not a record";
    }

    size_t at = 0;
    size_t written = 0;
    for (int i = 0; i < 8 && at + 2 <= size; ++i) {
        const uint8_t kind = data[at];
        const bool last = i == 7 || at + 2 + data[at + 1] >= size;
        const size_t length = last ? size - at - 2 : data[at + 1];
        const uint8_t* bytes = data + at + 2;
        at += 2 + length;
        const std::filesystem::path path = folder / nameOf(kind);
        if ((kind & 7) == 4) {
            std::filesystem::create_directory(path, error);
        } else if ((kind & 7) == 5) {
            std::filesystem::create_symlink(outside, path, error);
        } else {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(length));
        }
        ++written;
        if (last)
            break;
    }

    superlogfakes::FakeHost host(folder.string());
    host.user = kLearner;
    {
        superengine::SuperLog log(&host);
        const unsigned remaining = log.forwardLogs();
        if (remaining > written || host.sent.size() > written)
            __builtin_trap();
    }
    struct stat st {};
    if (::lstat(outside.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        __builtin_trap();
    return 0;
}
