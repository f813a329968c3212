// Fuzz target for the readers of node data in scene files: a property list and a node record (with its pin
// package and map-based members), read as a file of one of the format versions that changed them. Reading
// must give data or IException, never a crash, a sanitizer report or an allocation the input did not pay
// for. A record that reads is written again, read back into a fresh node and written once more: the two
// encodings must agree.
//
// The same bytes are read as a group record and as a switch record too (after the node record), and as a
// script record followed by a file reference and joint records.
//
// Input: one settings byte (bits 0-2: the format version, from the table below), then the stream bytes: a
// property list followed by a node record (resource id, name index, then the record itself). The same bytes
// are also read as a node-reference table followed by a node reference and a node pointer.
#include <cstddef>
#include <cstdint>

#include "AppFramework/Framework/Mixins/MJoint.h"
#include "AppFramework/Framework/Properties/IProperty.h"
#include "AppFramework/Framework/Resources/FileReference.h"
#include "AppFramework/Framework/Resources/IScript.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/INodeRef.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"
#include "Support/NodeRecordFuzz.h"

namespace {

constexpr uint32_t kVersions[8] = {0x90011, 0x90012, 0x90015, 0x90016, 0x9003F, 0x90040, 0x90044, 0x90044};

void readRecord(ISceneGNode& node, FileBase& file, Storage& in) {
    uint32_t id, nameIndex;
    in >> id >> nameIndex;
    node.SetResID(id, &file);
    node.ChangeName(*NodeProps::stringAt(&file, nameIndex));
    node.Read(&file, in);
}

ByteString writeRecord(ISceneGNode& node) {
    return nodefuzz::written(node);
}

} // namespace

// The node-reference table and what refers through it; entries that resolve must resolve to nodes of the
// file.
void readReferences(const uint8_t* data, size_t size, uint32_t version) {
    FileBase file("Fuzz");
    file.SetFormatVersion(version);
    auto* child = new MGroup("Hero");
    file.InsertChild(child, -1);
    child->RegisterWithFileBase(&file);
    MemStorage in(ByteString(data, size), false);
    in.m_maxStringLength = 4096;
    try {
        file.GetNodeRefTable().Read(&file, in);
        INodeRef reference;
        reference.Read(&file, in);
        iNodePtr pointer;
        pointer.SetBase(child);
        pointer.Read(&file, in);
        if (ISceneGNode* node = reference.GetNode())
            (void)node->GetType();
        (void)pointer.Get();
    } catch (const IException&) {
    }
}

// A group record: its children come from the file's resource table, made as placeholders when missing.
template <class Group> void readGroup(const uint8_t* data, size_t size, uint32_t version) {
    FileBase file("Fuzz");
    file.SetFormatVersion(version);
    auto* group = new Group();
    file.InsertChild(group, -1);
    MemStorage in(ByteString(data, size), false);
    in.m_maxStringLength = 4096;
    try {
        group->Read(&file, in);
    } catch (const IException&) {
        return;
    }
    for (ISceneGNode* child : group->GetChildren())
        if (child->GetParent() != group)
            __builtin_trap();
    MemStorage out(true);
    group->Write(out);
    // A switch whose stored index names no child shows none; updating repairs the index.
    IUpdateContext update;
    group->UpdateTraversal(update);
}

// A script record, a file reference and joint records of both modes. A script record that reads writes and
// reads back to the same name and revision.
void readScriptAndJoints(const uint8_t* data, size_t size, uint32_t version) {
    FileBase file("Fuzz");
    file.SetFormatVersion(version);
    file.GetFileVerTable().RegisterFileVer(FileVer("Pics/Cat.png", 3, 0));
    MemStorage in(ByteString(data, size), false);
    in.m_maxStringLength = 4096;
    auto* script = new IScript();
    file.InsertChild(script, -1);
    try {
        script->Read(&file, in);
    } catch (const IException&) {
        return;
    }
    MemStorage out(true);
    script->Write(out);
    IScript back;
    MemStorage again(out.m_buffer, false);
    try {
        uint32_t resID, nameIndex;
        again >> resID >> nameIndex;
        file.SetFormatVersion(NodeProps::kCurrentFormatVersion);
        back.Read(&file, again);
    } catch (const IException&) {
        __builtin_trap();
    }
    if (back.GetScriptFile().name != script->GetScriptFile().name ||
        back.GetScriptFile().revision != script->GetScriptFile().revision)
        __builtin_trap();
    try {
        FileReference ref;
        ref.Read(&file, in);
        MJoint flat, solid;
        solid.Set3D(true);
        flat.Read(&file, in);
        solid.Read(&file, in);
        (void)flat.GetJointTransform2d();
        (void)solid.GetJointTransform3d();
    } catch (const IException&) {
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ISceneGraphFactory* factory = new ISceneGraphFactory(); // registers the property records
    (void)factory;
    if (size < 1)
        return 0;
    readReferences(data + 1, size - 1, kVersions[data[0] & 7]);
    readGroup<MGroup>(data + 1, size - 1, kVersions[data[0] & 7]);
    readGroup<ISwitchNode>(data + 1, size - 1, kVersions[data[0] & 7]);
    readScriptAndJoints(data + 1, size - 1, kVersions[data[0] & 7]);
    FileBase file("Fuzz");
    file.SetFormatVersion(kVersions[data[0] & 7]);
    for (const char* name : {"Hero", "pin", "Target"})
        file.GetStringTable().RegisterString(UniqueString::Get(name));
    MemStorage in(ByteString(data + 1, size - 1), false);
    in.m_maxStringLength = 4096;
    IPropertyList list;
    auto* node = new ISceneGNode();
    file.InsertChild(node, -1);
    try {
        list.Read(&file, in);
        readRecord(*node, file, in);
    } catch (const IException&) {
        return 0;
    }
    // Write the record as a current file does, read it back and write it again.
    file.SetFormatVersion(NodeProps::kCurrentFormatVersion);
    node->RegisterSharedResources(file);
    const ByteString first = writeRecord(*node);
    auto* copy = new ISceneGNode();
    file.InsertChild(copy, -1);
    MemStorage again(first, false);
    try {
        readRecord(*copy, file, again);
    } catch (const IException&) {
        __builtin_trap(); // what this program wrote must read back
    }
    if (writeRecord(*copy) != first)
        __builtin_trap();
    MemStorage listOut(true);
    list.Write(&file, listOut);
    MemStorage listIn(listOut.m_buffer, false);
    IPropertyList listBack;
    listBack.Read(&file, listIn);
    if (listBack.size() != list.size())
        __builtin_trap();
    return 0;
}
