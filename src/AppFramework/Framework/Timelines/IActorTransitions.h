// IActorTransitions: drives a switch node (an actor's poses and animations) over time. It holds a list of
// entries, each a child path below the switch and a hold count in milliseconds; on activation the first
// entry acts, and each time the current entry's hold count has elapsed on the node's local clock the next
// one makes its child the switch's active branch. A leading entry with an empty name is a dead time, and an
// entry named "<no_action>" keeps the switch's child. The switch is named by a path from this node or
// reached through a pin of another node (often an actor named by a global reference, "G " and its name).
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/Framework/SceneGraph/INodeRef.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/Framework/Timelines/MTimebasedNode.h"

class IActorTransitions : public ISceneGNode, public MTimebasedNode {
public:
    // Bits of m_refFlags (their low four bits travel in the node record's subclass word).
    enum RefFlags : uint32_t {
        kRefThroughPin = 0x1,     // the switch is reached through m_pinNode's pin m_pinName
        kRefFromSwitch = 0x2,     // the reference was set directly from a switch node
        kRefGlobalPin = 0x4,      // m_pinNode is a global reference
        kRefPinAllChildren = 0x8, // copied from the pin's "all children" flag
    };

    explicit IActorTransitions(const char* name = nullptr);
    IActorTransitions(const IActorTransitions& other);
    IActorTransitions& operator=(const IActorTransitions&) = delete;
    ~IActorTransitions() override = default;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new IActorTransitions()); }
    ISceneGNode* Clone() const override;

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void RegisterSharedResources(FileBase& fb) override;
    // Load (or deserialize) only the animations the entries name below a prototype reference reached
    // through the "Anims" pin of an asset-bag node; always succeed (this node, 1).
    Resource* LoadDependency() override;
    int DeserializeDependency() override;
    bool DoesSendOnFinished() const override;
    void UpdateTraversal(const IUpdateContext& ctx) override;
    void onActiveTraversal(bool active) override;
    void Visit(IVisitor& visitor) override;
    uint32_t GetTotalTime() const override { return m_totalTime; }
    bool Validate() override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;

    // The interned "<no_action>".
    static const QXString<char>* GetNameOfNoActionMarkerCmd();

    // Resolves the switch (through the pin, or from the node path); a node that is not a plain switch
    // (type 7) leaves the node without one.
    void connectToSwitch();
    ISceneGNode* GetSwitchReference();
    // Makes entry `index` current and lets it act on the switch; false when nothing changed on the switch.
    bool SetActiveChildIndex(int index);
    unsigned int GetDeadTime() const;
    void SetDeadTime(unsigned int ms);
    bool SetHoldCount(unsigned int index, unsigned int ms);
    bool SetHoldCounts(const std::vector<unsigned int>& values);
    bool SetTransition(unsigned int index, const QXString<char>* name);
    void ReplaceTransition(unsigned int index, const QXString<char>* name);
    void SetTransitions(unsigned int count, const QXString<char>** names);
    void SetTransitionValues(unsigned int count, const std::vector<unsigned int>& holdCounts,
                             const std::vector<const QXString<char>*>& names);
    unsigned int AddTransition(unsigned int ms, const QXString<char>* name);
    unsigned int InsertTransition(unsigned int index, unsigned int ms, const QXString<char>* name);
    // Removes the first entry of that name; its index, or 0 when there is none.
    unsigned int RemoveTransition(const QXString<char>* name);
    // Removes the entry at `index`; its name, or null for an invalid index.
    const QXString<char>* RemoveTransition(unsigned int index);
    ISceneGNode* GetNthTransitionReference(unsigned int n);
    void GetNthTransitionPath(unsigned int n, QXString<char>& path);
    void SetPinReference(const QXString<char>& name, const QXString<char>* pin, bool clearLists);
    void SetPinReference(ISceneGNode& node, const QXString<char>* pin, bool clearLists);

    const std::vector<uint32_t>& GetHoldCounts() const { return m_holdCounts; }
    const std::vector<const QXString<char>*>& GetTransitions() const { return m_transitions; }
    int GetCurrentIndex() const { return m_currentIndex; }
    bool IsFinished() const { return m_finished; }
    uint32_t GetRefFlags() const { return m_refFlags; }
    const QXString<char>* GetPinNode() const { return m_pinNode; }
    const QXString<char>* GetPinName() const { return m_pinName; }
    const iNodePtr& GetSwitchPtr() const { return m_switchPtr; }
    int32_t GetReserved() const { return m_reserved; }

private:
    void recomputeTotal();
    void loadTransitionDependencies(bool deserialize);
    void setSwitchFromNode(ISceneGNode* node);
    void finish();

    std::vector<uint32_t> m_holdCounts;
    std::vector<const QXString<char>*> m_transitions;
    int32_t m_reserved = 0;
    iNodePtr m_switchPtr;
    ISceneGNode* m_switch = nullptr;
    uint32_t m_totalTime = 0;
    uint32_t m_segmentStartMs = 0;
    int32_t m_currentIndex = -1;
    bool m_finished = false;
    const QXString<char>* m_pinNode = nullptr;
    const QXString<char>* m_pinName = nullptr;
    uint32_t m_refFlags = 0;
    bool m_reconnect = false;
};
