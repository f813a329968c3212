// Fuzz target for the volume store's readers: its index file ("vindex.bin") and a volume file
// ("vol_00000.bin"). Any bytes must give stored files, a pruned or new index, or an emptied store, never a
// crash, a sanitizer report, an exception or an allocation the input did not pay for. Consistency checks
// (traps): every file the store lists and opens reads exactly its size, also after a removal, a new batch
// and a second store that rereads (and prunes) the folder.
//
// Input: 2 bytes, little-endian: the length of the index part (cut to what is there); the index; the rest is
// volume 0 (no volume file when it is empty).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Res/Volumes/ASVolumeStore.h"
#include "Support/FuzzSupport.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Files/IFile.h"

namespace {

const std::string& volumeFuzzFolder() {
    static const std::string path = fuzzsupport::makeTempFolder("orr_vol_fuzz", true);
    return path;
}

void writeVolumeFuzzFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// Opens and reads every listed file; each must read exactly its size.
void readEveryVolumeFile(ASVolumeStore& store) {
    FileVerRegistry all;
    store.allFiles(all);
    std::vector<FileVer> files;
    all.copyTo(files);
    for (const FileVer& ver : files) {
        CountedPointer<AssetFileHandle> h = store.open(ver, false);
        if (!h)
            continue; // a damaged record empties the store
        std::vector<unsigned char> bytes(h->size());
        if (h->bytesWritten() != h->size() ||
            h->Load(bytes.data(), int32_t(bytes.size())) != int32_t(h->size()))
            __builtin_trap();
    }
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
    const std::string root = volumeFuzzFolder();
    for (const char* name : {"/vindex.bin", "/vindex.bin.temp", "/vol_00000.bin", "/vol_00001.bin"})
        IFile::remove(root + name);
    writeVolumeFuzzFile(root + "/vindex.bin", data, indexLength);
    if (size > indexLength)
        writeVolumeFuzzFile(root + "/vol_00000.bin", data + indexLength, size - indexLength);

    {
        CountedPointer<ASVolumeStore> store(new ASVolumeStore(root, 10, 0));
        readEveryVolumeFile(*store);
        // Forget one stored file, so that the next store prunes the index.
        FileVerRegistry all;
        if (store->allFiles(all)) {
            FileVer first;
            all.getEntryByIndex(0, first);
            store->remove(first);
        }
        CountedPointer<AssetFileHandle> h = store->create(FileVer("fuzz/new", 0xFFFFFFF0u, 3));
        if (h) {
            h->Save(reinterpret_cast<const unsigned char*>("new"), 3);
            store->done({h});
        }
    }
    CountedPointer<ASVolumeStore> again(new ASVolumeStore(root, 10, 0));
    readEveryVolumeFile(*again);
    return 0;
}
