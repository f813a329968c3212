// ISequence: a switch node that plays its children one after another. Each child has a hold count (a length
// in milliseconds of the sequence's local time, -1 for as long as the child itself lasts, -2 until the tasks
// started below the sequence have finished); when the current child's hold count has elapsed the next child
// becomes active. The children play through a given number of times (-1 forever); then the sequence reports
// that it has finished. IPause is the empty node that holds a sequence slot for its hold count.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/Timelines/MTimebasedNode.h"

class MemStorage;

class ISequence : public ISwitchNode, public MTimebasedNode {
public:
    // Bits of m_seqFlags.
    enum SeqFlags : uint32_t {
        kExactTiming = 0x1,       // a slot starts where the previous one was due to end
        kNoSceneInput = 0x2,      // the scene's input is disabled while the sequence plays
        kNoLength = 0x4,          // GetTotalTime answers 0
        kEndHandlerOnAbort = 0x8, // an abort also invokes the end handler
    };
    // Hold count values with a meaning of their own.
    static constexpr uint32_t kHoldChildLength = 0xFFFFFFFFu;
    static constexpr uint32_t kHoldWaitForSync = 0xFFFFFFFEu;

    explicit ISequence(const char* name = nullptr);
    // Copies everything but the children and the hold counts (Clone copies those).
    ISequence(const ISequence& other);
    ISequence& operator=(const ISequence&) = delete;
    ~ISequence() override = default;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new ISequence()); }
    ISceneGNode* Clone() const override;

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void UpdateTraversal(const IUpdateContext& ctx) override;
    void onActiveTraversal(bool active) override;
    void Visit(IVisitor& visitor) override;
    void OnReadMapBasedMembers(const VDictionary& members) override;
    void OnWriteMapBasedMembers(VDictionary& members) override;
    void Fixup(FileBase* fb) override;
    uint32_t GetTotalTime() const override;
    uint32_t GetTotalTimeBestGuess() const override;
    void Dump(int indent) override;
    bool receivedTaskFinishedNotification(ChildNotification& n) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    using ISwitchNode::Get;
    using ISwitchNode::Set;

    // Children with their hold counts: a child inserted without one gets 0.
    bool InsertChild(ISceneGNode* node, int index) override;
    virtual bool InsertChild(ISceneGNode* node, int index, unsigned int holdCount);
    bool RemoveChild(int index, bool releaseResourceId) override;
    using ISwitchNode::RemoveChild;
    bool SetActiveChildIndex(int index, bool force) override;

    // Pauses and resumes the active child's subtree together with the sequence.
    void onRequestedPause(float now) override;
    void onEndPause(float pausedSeconds) override;

    // Hold counts: an index of -1, or equal to the count, means the last one. Outside the list GetHoldCount
    // answers 0 and SetHoldCount changes nothing.
    unsigned int GetHoldCount(int index) const override;
    void SetHoldCount(int index, unsigned int holdCount) override;
    void SetHoldCounts(unsigned int count, const unsigned int* values);
    const std::vector<uint32_t>& GetHoldCounts() const { return m_holdCounts; }
    void SetNumberOfLoops(int loops);
    int GetNumberOfLoops() const { return m_numberOfLoops; }
    int GetLoopsRemaining() const { return m_loopsRemaining; }
    uint32_t GetSeqFlags() const { return m_seqFlags; }
    void SetSeqFlags(uint32_t flags) { m_seqFlags = flags; }
    int32_t GetStoredTotalTime() const { return m_totalTime; }
    int32_t GetSegmentStart() const { return m_segmentStartMs; }
    bool IsFinished() const { return m_finished; }
    bool IsAdvancePending() const { return m_advancePending; }
    const QXString<char>& GetOnEndDelegate() const { return m_onEndDelegate; }
    void SetOnEndDelegate(const QXString<char>& name);
    // Runs the finishing step now, unless the sequence has finished.
    void Abort();

    // The hold-count byte string: a count, then the values. A count of 0 or less reads as an empty list; a
    // count the remaining bytes cannot hold is an IException.
    static void WriteHoldCountList(const std::vector<unsigned int>& list, MemStorage& storage);
    static void ReadHoldCountList(MemStorage& storage, std::vector<unsigned int>& list);

private:
    void recomputeTotal();
    // The hold-count index of the current slot: the active index, or the last when that is beyond the list.
    int slotHoldIndex() const;
    // The length of the slot whose hold count is at `h` and whose child is at `child` (-1 lengths resolved).
    uint32_t slotLength(int h, int child, bool atSlotStart) const;
    void updateActiveChild(const IUpdateContext& ctx);
    void onFinishedPlaying();
    void onAbortPlaying(bool invokeEndHandler);
    void enableSceneInput(bool enabled);
    bool lastChildActive() const;

    uint32_t m_seqFlags = 0;
    int32_t m_loopsRemaining = 1;
    int32_t m_numberOfLoops = 1;
    int32_t m_totalTime = 0;
    std::vector<uint32_t> m_holdCounts;
    int32_t m_segmentStartMs = -1;
    bool m_finished = false;
    bool m_advancePending = false;
    QXString<char> m_onEndDelegate;
};

// IPause: an empty node that occupies a sequence slot; it lasts 0 ms, so the slot's hold count is the pause.
class IPause : public ISceneGNode {
public:
    explicit IPause(const char* name = nullptr) : ISceneGNode(name) {}
    IPause(const IPause& other) = default;
    IPause& operator=(const IPause&) = delete;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new IPause()); }
    ISceneGNode* Clone() const override { return new IPause(*this); }
    void Visit(IVisitor& visitor) override;
    uint32_t GetTotalTime() const override { return 0; }
};
