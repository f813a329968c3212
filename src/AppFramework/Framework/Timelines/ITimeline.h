// ITimeline: the classic timeline, a group that plays everything below it on one local clock and reports
// finished when the last task its children started has ended. Its structural children are the groups
// "_Audio Tracks" (one sequence per audio track), "_Actor Transitions" and "_Markers", and the
// pin-connections node "_AudioPinConnections" that carries the audio tracks' mouth positions to the actors'
// "Mouth" pins. Children inserted later are routed to the structural group they belong in. Main thread only.
#pragma once

#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Timelines/MTimebasedNode.h"

class IPinConnectionsNode;
class ISequence;

class ITimeline : public MGroup, public MTimebasedNode {
public:
    static constexpr tSceneNodeType kType = 58;

    explicit ITimeline(const char* name = nullptr);
    // Copies the group, the clock and the finished flag, not the children (Clone clones them).
    ITimeline(const ITimeline& other);
    ITimeline& operator=(const ITimeline&) = delete;
    ~ITimeline() override = default;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new ITimeline()); }
    ISceneGNode* Clone() const override;

    // The names of the structural children.
    static const QXString<char>* AudioTracksName();
    static const QXString<char>* ActorTransitionsName();
    static const QXString<char>* MarkersName();
    static const QXString<char>* AudioPinConnectionsName();

    void Write(Storage& out) override;
    // Removes every child, then reads the group record.
    void Read(FileBase* file, Storage& in) override;
    void UpdateTraversal(const IUpdateContext& ctx) override;
    void onActiveTraversal(bool active) override;
    void Visit(IVisitor& visitor) override;
    void Dump(int indent) override;
    bool Validate() override;
    void OnChildNotification(ChildNotification& n) override;
    bool initiateTaskFinishedNotification(TaskFinishedReason reason, const QXString<char>& delegate) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    using MGroup::Get;
    using MGroup::Set;

    // The first two children go in directly; later ones where validChildType routes them.
    bool InsertChild(ISceneGNode* node, int index) override;
    // Whether the node may go into the timeline and, in `target`, the group it goes to (null: the timeline).
    bool validChildType(ISceneGNode* node, MGroup** target);

    // Creates the "_AudioPinConnections" node at the end of the timeline.
    IPinConnectionsNode* CreateAudioConnections();
    // Wires the actor's "Mouth" pin to the mouth positions of the sequence's first audio track.
    void AddLipSyncConnections(ISequence* sequence, ISceneGNode* actor);

    // The timeline's clock, then its audio-track sequences and actor transitions.
    void Pause() override;
    void Resume() override;

    bool IsFinished() const { return m_finished; }

private:
    MGroup* structuralGroup(const QXString<char>* name);
    // Adds `node` at the end of `parent` through the scene's command manager (directly without a scene).
    bool addByCommand(ISceneGNode* node, MGroup* parent);
    void pauseOrResumeChildren(bool pause);

    bool m_finished = false;
};
