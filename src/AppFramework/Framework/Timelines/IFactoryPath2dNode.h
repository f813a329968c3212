// IFactoryPath2dNode: moves a point along a 2-D path in time and publishes where it is (location, direction
// of travel, the index and location of the last path point passed) through output pins; at every path point
// passed it can route a command to its scene, and a stopping walk reports that it has finished. It steps
// its path factory's interpolator with the time deltas of its own clock; its initial connections and life
// cycle are those of the factory nodes. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/Framework/SceneGraph/IPinConnection.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/Framework/Timelines/IFactoryPath2d.h"
#include "AppFramework/Framework/Timelines/MTimebasedNode.h"

class MemStorage;

// Final: a connection takes its point outputs through GetPointValue, which answers what Get answers.
class IFactoryPath2dNode final : public ISceneGNode, public MTimebasedNode {
public:
    explicit IFactoryPath2dNode(const char* name = nullptr);
    IFactoryPath2dNode(const IFactoryPath2dNode& other);
    IFactoryPath2dNode& operator=(const IFactoryPath2dNode&) = delete;
    ~IFactoryPath2dNode() override = default;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    ISceneGNode* Clone() const override { return new IFactoryPath2dNode(*this); }

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void UpdateTraversal(const IUpdateContext& ctx) override;
    void onActiveTraversal(bool active) override;
    void Visit(IVisitor& visitor) override;
    void RegisterSharedResources(FileBase& fb) override;
    uint32_t GetTotalTime() const override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    // The location and the last path point's location, as Get gives them.
    bool GetPointValue(const _data_member_info* info, tPoint<float>& out) override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;

    // Path edits; each takes effect at once and the walk catches up with the clock on the next frame.
    void SetPathPoint(unsigned i, const tPoint<float>& pos, float segDuration);
    void SetPathDuration(float duration);
    void SetSegmentDuration(unsigned i, float duration);
    void InsertPathLine(unsigned i, const tPoint<float>& pos);
    void RemovePathPoint(unsigned i);
    void RemoveAllPointsSafe();
    // Restarts the walk and walks `t` seconds at once.
    void SetCurrentTime(float t);
    void SetInitialConnections(const IPinConnectionLinkList& list, bool connectNow);
    void SetFromNodeOnAllConnections();
    bool Connect();
    // Walks `dt` seconds and publishes the points passed.
    void evaluatePath(float dt);
    // The "PathData" byte string: the path (absolute coordinates), a count and the segment durations.
    void WritePathData(MemStorage& out);
    // Replaces path and durations from a "PathData" byte string, replaying the walk up to the clock's time.
    // IException for malformed bytes (nothing changed then).
    void ReadPathData(MemStorage& in);

    IFactoryPath2d& GetPathFactory() { return m_pathFactory; }
    const tPoint<float>& GetLocation() const { return m_location; }
    float GetAngle() const { return m_angle; }
    int32_t GetKeyIndex() const { return m_keyIndex; }
    const tPoint<float>& GetKeyLocation() const { return m_keyLocation; }
    bool IsOutputRelative() const { return m_outputRelative; }
    void SetOutputRelative(bool relative) { m_outputRelative = relative; }
    const QXString<char>* GetCommand() const { return m_command; }
    void SetCommand(const QXString<char>* command) { m_command = command; }
    float GetTimeScale() const { return m_timeScale; }
    const IPinConnectionLinkList& GetInitialConnections() const { return m_initialConnections; }
    bool IsFinished() const { return m_pathFactory.GetInterpolator().IsFinished(); }
    bool FinishesOnAbort() const;

private:
    void clearOutputs();
    void restartWalk();
    // One clock update to `simulationMs` and the walk of the time it moved.
    void stepClock(int simulationMs);
    void respreadAfterEdit();

    IFactoryPath2d m_pathFactory;
    tPoint<float> m_location;
    float m_angle = 0.0f;
    int32_t m_keyIndex = 0;
    tPoint<float> m_keyLocation;
    bool m_outputRelative = false;
    tPoint<float> m_relativeOffset;
    const QXString<char>* m_command = nullptr;
    float m_timeScale = 1.0f;
    IPinConnectionLinkList m_initialConnections;
};
