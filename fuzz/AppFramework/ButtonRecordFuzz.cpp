// Fuzz target for the records of the button, radio-group and dialog behaviours, read as a file of one of the
// format versions that changed them, with a small string table. Reading must give a node or IException, never
// a crash or a sanitizer report; a record that reads is written and read back, and the two writes must agree.
//
// Input: one settings byte (bits 0-2: the format version, from the table below; bits 3-4: 0 button, 1 radio
// group, 2 or 3 dialog), then the record (resource id, name index, then the record itself).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/UI/Buttons/UIButtonBehavior.h"
#include "AppFramework/UI/Buttons/UIDialogBehavior.h"
#include "AppFramework/UI/Buttons/UIRadioButtonBehavior.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"
#include "Support/NodeRecordFuzz.h"

namespace {

constexpr uint32_t kButtonVersions[8] = {0x80002, 0x80003, 0x80009, 0x90017,
                                         0x90018, 0x9003F, 0x90040, 0x90044};

void fillStrings(FileBase& file) {
    IUniqueStringTable& table = file.GetStringTable();
    if (table.size() == 0)
        table.RegisterString(UniqueString::GetEmpty());
    for (const char* s : {"Go", "States", "Ok"})
        table.RegisterString(UniqueString::Get(s));
}

ISceneGNode* makeNode(unsigned kind) {
    if (kind == 0)
        return new UIButtonBehavior();
    if (kind == 1)
        return new UIRadioButtonBehavior();
    return new UIDialogBehavior();
}

ISceneGNode* buttonRead(FileBase& file, const ByteString& bytes, unsigned kind) {
    ISceneGNode* node = makeNode(kind);
    return nodefuzz::readInto(file, bytes, node);
}

ByteString buttonWrite(ISceneGNode& node) {
    return nodefuzz::written(node);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    const uint32_t version = kButtonVersions[data[0] & 7];
    const unsigned kind = (data[0] >> 3) & 3;
    const ByteString bytes(data + 1, size - 1);
    FileBase file("Fuzz");
    file.SetFormatVersion(version);
    fillStrings(file);
    ISceneGNode* node = nullptr;
    try {
        node = buttonRead(file, bytes, kind);
    } catch (const IException&) {
        return 0;
    }
    FileBase current("Current");
    current.SetFormatVersion(0x90044);
    fillStrings(current);
    const ByteString first = buttonWrite(*node);
    ISceneGNode* back = buttonRead(current, first, kind);
    if (buttonWrite(*back) != first)
        std::abort();
    return 0;
}
