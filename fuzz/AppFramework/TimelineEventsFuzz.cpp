// Fuzz target for the event timeline's readers: event lists, the timeline's own record (with its marker
// controller and controllers), single controller records and the sync-point group's own record, over a small
// file base. Reading must give the records or IException, never a crash, a sanitizer report or an allocation
// the input did not pay for; what reads is written again.
//
// Input: a selector byte (which reader: 0 event list, 1 timeline, 2 controller, 3 sync-point group), a version
// byte (bits 0 to 4: the event-record version; bit 7: the older file format with one-byte property ids), then
// the record's bytes.
#include <cstddef>
#include <cstdint>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Timelines/ISyncPtGroup.h"
#include "AppFramework/Framework/Timelines/ITimeline2.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

// Reads `node`'s own fields from `bytes` after the record of its node and group parts (those have their own
// fuzz target), onto a node in `file`, then loads and writes it again.
void readOwnFields(FileBase& file, MGroup* node, const ByteString& bytes, MemStorage& out) {
    file.InsertChild(node, -1);
    MemStorage head(true);
    node->MGroup::Write(head);
    MemStorage whole(true);
    whole.Write(head.m_buffer.data(), static_cast<unsigned int>(head.m_buffer.size()));
    whole.Write(bytes.data(), static_cast<unsigned int>(bytes.size()));
    MemStorage body(whole.m_buffer, false);
    body.m_maxStringLength = 4096;
    uint32_t id, nameIndex;
    body >> id >> nameIndex;
    node->Read(&file, body);
    node->onPostLoadTraversal(IInitContext());
    node->Write(out);
}

void fuzzEventRecords(uint8_t selector, uint8_t versionByte, const ByteString& bytes) {
    FileBase file("Scene");
    file.SetFormatVersion((versionByte & 0x80) != 0 ? 0x90015 : 0x90044);
    for (const char* text : {"Y", "Actors/Bob", "Sync1", "G Hero"})
        file.GetStringTable().RegisterString(UniqueString::Get(text));
    const unsigned int version = versionByte & 0x1F;
    MemStorage in(bytes, false);
    in.m_maxStringLength = 4096;
    MemStorage out(true);
    try {
        switch (selector % 4) {
        case 0: {
            TLEventList list;
            list.Read(INodeRef(), &file, in, version);
            list.onPostLoadTraversal();
            list.Write(&file, out);
            break;
        }
        case 1:
            readOwnFields(file, new ITimeline2(), bytes, out);
            break;
        case 3:
            readOwnFields(file, new ISyncPtGroup(), bytes, out);
            break;
        default: {
            TLEventController controller(nullptr);
            controller.Read(&file, in, version);
            controller.Write(&file, out);
            break;
        }
        }
    } catch (const IException&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ISceneGraphFactory factory; // registers the node classes once
    if (size < 2)
        return 0;
    fuzzEventRecords(data[0], data[1], ByteString(data + 2, size - 2));
    return 0;
}
