// Fuzz target for the file-system store's readers of its side files: a folder's revision index ("idx") and
// an unfinished file's sidecar ("_#_<leaf>"). Any bytes must give revisions or a logged refusal, never a
// crash, a sanitizer report, an exception or an allocation the input did not pay for. Consistency checks
// (traps): an open file reads exactly its bytes, and a revision recorded afterwards is the one served.
//
// Input: 2 bytes, little-endian: the length of the index part (cut to what is there); the index; the rest is
// the sidecar of "d/f" (no sidecar when it is empty).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "Res/Files/ASFileSystem.h"
#include "Support/FuzzSupport.h"
#include "Utils/Files/IFile.h"

namespace {

const std::string& folder() {
    static const std::string path = [] {
        std::string made = fuzzsupport::makeTempFolder("orr_fs_fuzz", true);
        mkdir((made + "/d").c_str(), 0755);
        return made;
    }();
    return path;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    size_t indexLength = size_t(data[0]) | size_t(data[1]) << 8;
    data += 2;
    size -= 2;
    if (indexLength > size)
        indexLength = size;
    const std::string root = folder();
    writeFile(root + "/d/idx", data, indexLength);
    if (size > indexLength)
        writeFile(root + "/d/_#_f", data + indexLength, size - indexLength);
    else
        IFile::remove(root + "/d/_#_f");
    const uint8_t content[] = "0123456789";
    writeFile(root + "/d/f", content, 10);

    CountedPointer<ASFileSystem> store(new ASFileSystem(root, 16));
    for (bool writable : {false, true}) {
        CountedPointer<AssetFileHandle> h = store->open(FileVer("d/f", 0, 0), writable);
        if (!h)
            continue;
        unsigned char buffer[16];
        const int32_t got = h->FileSeekRead(buffer, 16, 0);
        if (got != int32_t(h->bytesWritten()) || got > 10)
            __builtin_trap();
    }
    store->flushCache(0x1);
    store->index("d/g", true, 42);
    store->flushCache(0x1);
    writeFile(root + "/d/g", content, 3);
    CountedPointer<AssetFileHandle> g = store->open(FileVer("d/g", 0, 0), false);
    if (!g || g->revision() != 42)
        __builtin_trap();
    g = nullptr;
    IFile::remove(root + "/d/g");
    return 0;
}
