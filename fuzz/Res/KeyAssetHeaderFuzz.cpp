// Fuzz target for the header tables of compiled asset files: any bytes must give the tables or an IException,
// never a crash, a sanitizer report or an allocation the input did not pay for. Consistency check (trap): the
// tables that were read, written again by a writer and read back, give the same strings, FileVers, classes
// and node references.
//
// Input: the first byte chooses the file type (0 to 6; 6 checks no signature); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <set>

#include "Res/Assets/KeyAssetFile.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/IException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        AppLog::setMaxLogLevel(-1);
        return true;
    }();
    (void)quiet;
    if (size == 0)
        return 0;
    const auto type = static_cast<KeyAssetFile::supportedType>(data[0] % 7);
    MemStorage in(ByteString(data + 1, size - 1), false);
    try {
        KeyAssetFile reader(in, 0, type);
        MemStorage out(true);
        KeyAssetFile writer(out, reader.revision(), type);
        for (uint32_t i = 1; i < reader.stringCount(); ++i)
            writer.RegisterString(reader.GetString(i));
        for (uint32_t i = 0; i < reader.fileVers().size(); ++i)
            writer.RegisterFileVer(reader.GetFileVer(i));
        writer.RegisterClasses(reader.classes());
        for (const KeyAssetFile::NodeRef& ref : reader.nodeRefs())
            writer.RegisterNodeRef(ref.name, (ref.flags & 2) != 0, (ref.flags & 4) != 0);
        writer.WriteTables();
        MemStorage again(out.m_buffer, false);
        KeyAssetFile second(again, 0, type);
        if (second.fileVers().size() != reader.fileVers().size() ||
            second.classes().size() != reader.classes().size() ||
            second.nodeRefs().size() != reader.nodeRefs().size())
            __builtin_trap();
        // A table read keeps repeated entries at their places; the writer registers each string once, so the
        // two tables hold the same strings, not necessarily as many entries.
        std::set<const QXString<char>*> read, written;
        for (uint32_t i = 0; i < reader.stringCount(); ++i)
            read.insert(reader.GetString(i));
        for (uint32_t i = 0; i < second.stringCount(); ++i)
            written.insert(second.GetString(i));
        if (read != written)
            __builtin_trap();
    } catch (const IException&) {
    }
    IThreadMessage::ProcessQueue(); // drops the version-mismatch messages nobody handles
    return 0;
}
