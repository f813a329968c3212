// Fuzz target for what scripts hand the scene natives: every native of com.orrindal.Node and of the scene
// classes registered with it (Group, Scene, ProtoRef, Switch, NativeResource, Joint, Actor, Component,
// NodeReference, SceneGraph, AssetBag, AudioTrack, ActorTransition, Sequence, Timeline, Timeline2, Asset,
// MeshAsset, Camera, DataGrid, DataTable, Scrollbar, Scroller) called through CallNative with argument slots
// from the input (handles of live, destroyed and other-kind objects, arbitrary numbers, Strings whose bytes
// carry no terminating NUL, null) on a small scene that holds a group, a joint, an image with an envelope, a
// plain node, a switch, a screen component, a prototype reference, an audio track, an actor-transitions node, a
// sequence, the two kinds of timeline, a camera, a data grid, a data table, a scroll bar, a scrolling form and
// a mesh. Natives may insert, move and remove these nodes. Any result or IException is allowed; nothing may
// crash, loop, read outside an object or leave a node behind (AddressSanitizer). Input: records of one byte
// choosing the native (by index among those natives, in registration order; 255 adds the next byte), then per
// argument slot one tag byte (0-12: the scene or one of the live nodes, 13: a destroyed node, 14: a palette,
// 15: a String of the next byte's length from the following bytes, 16: null, 17-22: the camera, grid, table,
// scroll bar, form and mesh, 23 and up: the next four bytes as they are).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "AppFramework/Framework/Files/IProtoRef.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/IDataTable.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/IActorTransitions.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "AppFramework/Framework/Timelines/ISequence.h"
#include "AppFramework/Framework/Timelines/ITimeline.h"
#include "AppFramework/Framework/Timelines/ITimeline2.h"
#include "AppFramework/Framework/Visuals/IJointNode.h"
#include "AppFramework/Framework/Visuals/ICamera.h"
#include "AppFramework/Framework/Visuals/IVisualImage.h"
#include "AppFramework/GRAPHICS/Image/IPalette.h"
#include "AppFramework/UI/Scrolling/UIScrollbar.h"
#include "AppFramework/UI/Scrolling/UIScrollingForm.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Interp/Classes/JClass.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/NativeCallFuzz.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

struct SceneFuzzWorld {
    Interpreter machine;
    IScene scene;
    MGroup* group = new MGroup("group");
    IJointNode* joint = new IJointNode("joint");
    IVisualImage* image = new IVisualImage("image");
    ISceneGNode* leaf = new ISceneGNode("leaf");
    ISwitchNode* switchNode = new ISwitchNode("switch");
    UIScreenComponent* component = new UIScreenComponent("component");
    IProtoRef* protoRef = new IProtoRef("proto");
    IAudioTrack2* track = new IAudioTrack2("track");
    IActorTransitions* transitions = new IActorTransitions("moves");
    ISequence* sequence = new ISequence("sequence");
    ITimeline* timeline = new ITimeline("timeline");
    ITimeline2* events = new ITimeline2("events");
    ICamera* camera = new ICamera();
    IDataGridNode* dataGrid = new IDataGridNode("grid");
    IDataTable* dataTable = new IDataTable("table");
    UIScrollbar* scrollbar = new UIScrollbar("bar");
    UIScrollingForm* form = new UIScrollingForm("form");
    CountedPointer<IPalette> palette{new IPalette};
    static constexpr int kLive = 13;
    int32_t handles[kLive] = {};
    // Tags 17 to 22.
    static constexpr int kMore = 6;
    int32_t more[kMore] = {};
    int32_t dead = 0;
    int32_t paletteHandle = 0;

    explicit SceneFuzzWorld(JClass* stringClass) {
        machine.m_loader.m_stringClass = stringClass;
        ScriptHandles::install(&machine.m_native->m_resources);
        scene.InsertChild(group, -1);
        group->InsertChild(joint, -1);
        joint->InsertChild(image, -1);
        joint->InsertChild(leaf, -1);
        joint->SetJointRotation(0, 0, 30);
        group->InsertChild(switchNode, -1);
        switchNode->InsertChild(component, -1);
        switchNode->InsertChild(protoRef, -1);
        for (ISceneGNode* node : std::initializer_list<ISceneGNode*>{track, transitions, sequence, timeline, events,
                                                                     camera, dataGrid, dataTable, scrollbar, form})
            scene.InsertChild(node, -1);
        form->InsertChild(new UIScreenComponent("page"), -1);
        IPropertyList length;
        length.emplace_back(nullptr, &g_PropDef_Length, IVariant(6));
        auto first = length.begin();
        auto last = length.end();
        dataTable->Set(first, last);
        sequence->InsertChild(new IPause("pause"), -1);
        events->InsertChild(new MGroup("ball"), -1);
        transitions->AddTransition(100, UniqueString::Get("pause"));
        NativeInterface::NativeResource& table = machine.m_native->m_resources;
        const ISceneGNode* nodes[kLive] = {&scene,     group,     joint,    image, leaf,
                                           switchNode, component, protoRef, track, transitions,
                                           sequence,   timeline,  events};
        for (int i = 0; i < kLive; ++i)
            handles[i] = table.getHandle(nodes[i], ScriptHandles::kNode);
        const ISceneGNode* others[kMore - 1] = {camera, dataGrid, dataTable, scrollbar, form};
        for (int i = 0; i < kMore - 1; ++i)
            more[i] = table.getHandle(others[i], ScriptHandles::kNode);
        more[kMore - 1] = table.getHandle(scene.CreateMeshAsset(QXString<char>("mesh")), ScriptHandles::kMesh,
                                          table.getHandle(static_cast<ISceneGNode*>(&scene), ScriptHandles::kNode));
        auto* gone = new ISceneGNode("gone");
        dead = table.getHandle(gone, ScriptHandles::kNode);
        delete gone;
        paletteHandle = table.getHandle(palette.get(), ScriptHandles::kPalette);
    }
    ~SceneFuzzWorld() {
        IAudioTrackBase::StopAudioTracks(nullptr);
        ScriptHandles::uninstall(&machine.m_native->m_resources);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static nativefuzz::StringClass* stringClass = [] {
        AppLog::setMaxLogLevel(-1);
        return new nativefuzz::StringClass;
    }();
    SceneFuzzWorld world(&stringClass->cls);
    NativeInterface& bridge = *world.machine.m_native;
    static const std::vector<const QXString<char>*> classes = nativefuzz::scriptClasses(
        {"Node", "Group", "Scene", "ProtoRef", "Switch", "NativeResource", "Joint", "Actor", "Component",
         "NodeReference", "SceneGraph", "AssetBag", "AudioTrack", "ActorTransition", "Sequence", "Timeline",
         "Timeline2", "Asset", "MeshAsset", "Camera", "DataGrid", "DataTable", "Scrollbar", "Scroller"});
    const std::vector<nativefuzz::NamedNative> natives = nativefuzz::nativesOf(bridge, classes);
    constexpr uint32_t base = 8;
    size_t at = 0;
    for (int calls = 0; at < size && calls < 64; ++calls) {
        // One byte chooses the native; 255 adds the next byte, to reach those past the first 255.
        size_t choice = data[at++];
        if (choice == 255 && at < size)
            choice += data[at++];
        const auto& [cls, method, entry] = natives[choice % natives.size()];
        world.machine.GrowStack(base, entry->argSlots + 2u, 0);
        for (uint32_t slot = 0; slot < entry->argSlots; ++slot) {
            const uint8_t tag = at < size ? data[at++] : 16;
            uint32_t value = 0;
            if (tag < SceneFuzzWorld::kLive) {
                value = uint32_t(world.handles[tag]);
            } else if (tag == 13) {
                value = uint32_t(world.dead);
            } else if (tag == 14) {
                value = uint32_t(world.paletteHandle);
            } else if (tag == 15) {
                value = nativefuzz::readString(world.machine, &stringClass->cls, data, size, at);
            } else if (tag >= 17 && tag < 17 + SceneFuzzWorld::kMore) {
                value = uint32_t(world.more[tag - 17]);
            } else if (tag >= 17 + SceneFuzzWorld::kMore) {
                value = nativefuzz::readWord(data, size, at);
            }
            world.machine.m_stack[base + slot] = value;
        }
        nativefuzz::callChecked(world.machine, base, cls, method, entry);
    }
    return 0;
}
