// Fuzz target for the timed nodes' readers: the records of sequences, actor transitions, numeric factory
// nodes, path factory nodes, audio tracks, audio-track groups and classic timelines at a chosen file format
// version, and the "HoldCounts" and "PathData" byte
// strings that scripts set. Reading must give a node or IException, never a crash, a sanitizer report or an
// allocation the input did not pay for; a record that reads is written again.
//
// Input: a selector byte (which reader), a version byte (an index into the versions below), then the bytes
// (for records: the resource id and name index, then the node record).
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/Timelines/AFactoryNode.h"
#include "AppFramework/Framework/Timelines/IActorTransitions.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "AppFramework/Framework/Timelines/IAudioTrackGroup.h"
#include "AppFramework/Framework/Timelines/IFactoryPath2dNode.h"
#include "AppFramework/Framework/Timelines/ISequence.h"
#include "AppFramework/Framework/Timelines/ITimeline.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

constexpr uint32_t kTimelineFuzzVersions[] = {0x80004, 0x80005, 0x8000D, 0x90011, 0x90014, 0x90018,
                                              0x90023, 0x90044, 0x80007, 0x9000C, 0x90032, 0x90033};

template <class Node> void fuzzTimelineRecord(const ByteString& bytes, uint32_t version) {
    FileBase file("Scene");
    file.SetFormatVersion(version);
    for (const char* text : {"G Hero", "Anims", "A", "B", "../actor"})
        file.GetStringTable().RegisterString(UniqueString::Get(text));
    auto* node = new Node();
    file.InsertChild(node, -1);
    MemStorage in(bytes, false);
    in.m_maxStringLength = 4096;
    try {
        uint32_t id, nameIndex;
        in >> id >> nameIndex;
        node->Read(&file, in);
    } catch (const IException&) {
        return;
    }
    MemStorage out(true);
    node->Write(out);
}

void fuzzTimelineValue(ISceneGNode& node, const _data_member_info* info, const ByteString& bytes) {
    IPropertyList values{IProperty(nullptr, info, IVariant(bytes))};
    auto it = values.begin();
    auto end = values.end();
    try {
        node.Set(it, end);
    } catch (const IException&) {
        return;
    }
    IPropertyList out;
    node.Get(info, out, ISceneGNode::kValueAsHeld);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ISceneGraphFactory factory; // registers the node classes once
    if (size < 2)
        return 0;
    const uint32_t version = kTimelineFuzzVersions[data[1] % std::size(kTimelineFuzzVersions)];
    const ByteString bytes(data + 2, size - 2);
    switch (data[0] % 9) {
    case 0:
        fuzzTimelineRecord<ISequence>(bytes, version);
        break;
    case 1:
        fuzzTimelineRecord<IActorTransitions>(bytes, version);
        break;
    case 2:
        fuzzTimelineRecord<IFactoryNumericNode>(bytes, version);
        break;
    case 3:
        fuzzTimelineRecord<IFactoryPath2dNode>(bytes, version);
        break;
    case 4: {
        ISequence seq;
        for (int i = 0; i < 3; ++i)
            seq.InsertChild(new IPause(), -1, 100);
        fuzzTimelineValue(seq, &g_PropDef_HoldCounts, bytes);
        IActorTransitions moves;
        moves.AddTransition(100, UniqueString::Get("A"));
        fuzzTimelineValue(moves, &g_PropDef_HoldCounts, bytes);
        break;
    }
    case 6:
        fuzzTimelineRecord<IAudioTrack2>(bytes, version);
        break;
    case 7:
        fuzzTimelineRecord<IAudioTrackGroup>(bytes, version);
        break;
    case 8:
        fuzzTimelineRecord<ITimeline>(bytes, version);
        break;
    default: {
        IFactoryPath2dNode walker;
        fuzzTimelineValue(walker, &g_PropDef_PathData, bytes);
        break;
    }
    }
    return 0;
}
