// Fuzz target for the container store's readers: the data file (".qxc", read by the index rebuild) and the
// index file (".qxi"). A store opened on any bytes must give files or IException, never a crash, a sanitizer
// report, another exception or an allocation the input did not pay for. Consistency checks (traps): a served
// file reads exactly its written bytes and refuses reads past them, and after the store has taken a new file
// and written its index, reopening it serves the same bytes for every file served before.
//
// Input: 4 bytes, little-endian: the length of the data file's part (cut to what is there); the data file;
// the rest is the index file (no index file when it is empty).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include <unistd.h>

#include "Res/Container/ASContainer.h"
#include "Support/FuzzSupport.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Files/IFile.h"
#include "Utils/Values/IException.h"

namespace {

const std::string& folder() {
    // In memory where there is such a folder: the index is written with a flush to the disk.
    static const std::string path = fuzzsupport::makeTempFolder("orr_container_fuzz", true);
    return path;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

std::string readWhole(AssetFileHandle& h) {
    std::string bytes(h.bytesWritten(), '\0');
    const int32_t got = h.Load(reinterpret_cast<unsigned char*>(bytes.data()), int32_t(bytes.size()));
    if (got != int32_t(bytes.size()))
        __builtin_trap(); // every record the store serves lies within its data file
    unsigned char one;
    try {
        h.FileSeekRead(&one, 1, int32_t(h.bytesWritten() + 1));
        __builtin_trap();
    } catch (const IException&) {
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    size_t dataLength =
        size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16 | size_t(data[3]) << 24;
    data += 4;
    size -= 4;
    if (dataLength > size)
        dataLength = size;
    const std::string base = folder() + "/store";
    writeFile(base + ".qxc", data, dataLength);
    if (size > dataLength)
        writeFile(base + ".qxi", data + dataLength, size - dataLength);
    else
        IFile::remove(base + ".qxi");

    std::map<std::string, std::string> served;
    bool added = false;
    try {
        CountedPointer<ASContainer> store(new ASContainer(base));
        FileVerRegistry all;
        store->allFiles(all);
        for (size_t i = 0; i < all.size() && i < 1000; ++i) {
            FileVer ver;
            all.getEntryByIndex(i, ver);
            CountedPointer<AssetFileHandle> h = store->open(FileVer(ver.name, 0, 0), false);
            if (h)
                served[ver.name] = readWhole(*h);
        }
        CountedPointer<AssetFileHandle> h = store->create(FileVer("fuzz/new", 1, 3));
        if (h) {
            added = h->Save(reinterpret_cast<const unsigned char*>("new"), 3) == 3 &&
                    store->open(FileVer("fuzz/new", 1, 0), false);
            served.erase("/fuzz/new");
        }
        store->flushCache(0xC);
    } catch (const IException&) {
        return 0; // a data file that is no container
    }
    CountedPointer<ASContainer> again(new ASContainer(base));
    for (const auto& [name, bytes] : served) {
        CountedPointer<AssetFileHandle> h = again->open(FileVer(name, 0, 0), false);
        if (!h || readWhole(*h) != bytes)
            __builtin_trap();
    }
    if (added) {
        CountedPointer<AssetFileHandle> h = again->open(FileVer("fuzz/new", 1, 0), false);
        if (!h || readWhole(*h) != "new")
            __builtin_trap();
    }
    return 0;
}
