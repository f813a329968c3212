// Fuzz target for what scripts hand the scene natives: every native of com.orrindal.Node and of the scene
// classes registered with it (Group, Scene, ProtoRef, Switch, NativeResource, Joint, Actor, Component,
// NodeReference, SceneGraph, AssetBag, AudioTrack, ActorTransition, Sequence, Timeline, Timeline2) called
// through CallNative with argument slots from the input (handles of live, destroyed and other-kind objects,
// arbitrary numbers, Strings whose bytes carry no terminating NUL, null) on a small scene that holds a group,
// a joint, an image with an envelope, a plain node, a switch, a screen component, a prototype reference, an
// audio track, an actor-transitions node, a sequence and the two kinds of timeline. Natives may insert, move
// and remove these nodes. Any result or IException is allowed; nothing may crash, loop, read outside an
// object or leave a node behind (AddressSanitizer). Input: records of one byte choosing the native (by index
// among those natives, in registration order), then per argument slot one tag byte (0-12: the scene or one of
// the live nodes, 13: a destroyed node, 14: a palette, 15: a String of the next byte's length from the
// following bytes, 16: null, 17 and up: the next four bytes as they are).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "AppFramework/Framework/Files/IProtoRef.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/IActorTransitions.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "AppFramework/Framework/Timelines/ISequence.h"
#include "AppFramework/Framework/Timelines/ITimeline.h"
#include "AppFramework/Framework/Timelines/ITimeline2.h"
#include "AppFramework/Framework/Visuals/IJointNode.h"
#include "AppFramework/Framework/Visuals/IVisualImage.h"
#include "AppFramework/GRAPHICS/Image/IPalette.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Interp/Classes/JClass.h"
#include "Interp/Machine/Interpreter.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

// A stand-in String class: natives read Strings of it (the machine makes none, so String results are null).
struct SceneFuzzStringClass {
    JClass cls;
    SceneFuzzStringClass() {
        cls.m_className = UniqueString::Get("kex.lang.String");
        cls.m_instanceWords = 2;
    }
};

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
    CountedPointer<IPalette> palette{new IPalette};
    static constexpr int kLive = 13;
    int32_t handles[kLive] = {};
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
        for (ISceneGNode* node :
             std::initializer_list<ISceneGNode*>{track, transitions, sequence, timeline, events})
            scene.InsertChild(node, -1);
        sequence->InsertChild(new IPause("pause"), -1);
        events->InsertChild(new MGroup("ball"), -1);
        transitions->AddTransition(100, UniqueString::Get("pause"));
        NativeInterface::NativeResource& table = machine.m_native->m_resources;
        const ISceneGNode* nodes[kLive] = {&scene,     group,     joint,    image, leaf,
                                           switchNode, component, protoRef, track, transitions,
                                           sequence,   timeline,  events};
        for (int i = 0; i < kLive; ++i)
            handles[i] = table.getHandle(nodes[i], ScriptHandles::kNode);
        auto* gone = new ISceneGNode("gone");
        dead = table.getHandle(gone, ScriptHandles::kNode);
        delete gone;
        paletteHandle = table.getHandle(palette.get(), ScriptHandles::kPalette);
    }
    ~SceneFuzzWorld() {
        IAudioTrackBase::StopAudioTracks(nullptr);
        ScriptHandles::uninstall(&machine.m_native->m_resources);
    }

    // A String object over `bytes`, its character array exactly as long as the bytes (no NUL after them).
    uint32_t string(JClass* cls, const uint8_t* bytes, uint32_t length) {
        const int chars = machine.AllocHandle();
        machine.m_handles[chars].m_object = JArray::create(length, Interpreter::kChar, length);
        if (length != 0)
            std::memcpy(static_cast<JArray*>(machine.m_handles[chars].m_object)->bytes(), bytes, length);
        const int s = machine.AllocHandle();
        machine.m_handles[s].m_class = cls;
        machine.m_handles[s].m_object = new JObject(2);
        machine.m_handles[s].m_object->m_data[0] = uint32_t(chars);
        machine.m_handles[s].m_object->m_data[1] = length;
        return uint32_t(s);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SceneFuzzStringClass* stringClass = [] {
        AppLog::setMaxLogLevel(-1);
        return new SceneFuzzStringClass;
    }();
    SceneFuzzWorld world(&stringClass->cls);
    NativeInterface& bridge = *world.machine.m_native;
    static const std::vector<const QXString<char>*> classes = [] {
        std::vector<const QXString<char>*> names;
        for (const char* cls : {"Node", "Group", "Scene", "ProtoRef", "Switch", "NativeResource", "Joint",
                                "Actor", "Component", "NodeReference", "SceneGraph", "AssetBag", "AudioTrack",
                                "ActorTransition", "Sequence", "Timeline", "Timeline2"})
            names.push_back(UniqueString::Get(std::string("com.orrindal.") + cls));
        return names;
    }();
    struct Native {
        const QXString<char>* cls;
        const QXString<char>* method;
        const NativeInterface::NativeEntry* entry;
    };
    std::vector<Native> natives;
    for (const auto& [cls, method] : bridge.m_registrationOrder)
        if (std::find(classes.begin(), classes.end(), cls) != classes.end())
            natives.push_back({cls, method, bridge.findEntry(cls, method)});
    constexpr uint32_t base = 8;
    size_t at = 0;
    for (int calls = 0; at < size && calls < 64; ++calls) {
        const auto& [cls, method, entry] = natives[data[at++] % natives.size()];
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
                const uint32_t length = at < size ? data[at++] : 0;
                const uint32_t available = uint32_t(std::min<size_t>(length, size - at));
                value = world.string(&stringClass->cls, data + at, available);
                at += available;
            } else if (tag >= 17) {
                uint8_t bytes[4] = {};
                for (uint8_t& b : bytes)
                    b = at < size ? data[at++] : 0;
                std::memcpy(&value, bytes, sizeof value);
            }
            world.machine.m_stack[base + slot] = value;
        }
        try {
            const uint32_t after = bridge.CallNative(base, cls, method, world.machine.m_handles,
                                                     entry->resultSlots, nullptr, entry->argSlots);
            if (after != base + entry->resultSlots)
                __builtin_trap();
        } catch (const IException&) {
        }
    }
    return 0;
}
