// Timeline2Builder: adds material to an event timeline at run time on behalf of the script natives: a new
// audio-track group with its silent first child, the controller paths that a node and the nodes its
// "ThisNode" pins point to offer, and property-change and property-interpolation events appended to a
// controller. Made on the stack for one call; main thread only.
#pragma once

#include <vector>

#include "AppFramework/Framework/Timelines/ITimeline2.h"
#include "AppFramework/Framework/Timelines/TLPropEvents.h"

class IPinPackage;

class Timeline2Builder {
public:
    // Parameters of one interpolation event (times in ms from the event's start).
    struct InterpData {
        int32_t m_introEnd = 0;
        IVariant m_introFrom;
        IVariant m_introTo;
        int32_t m_introEquation = 0;
        int32_t m_segmentMode = 1;
        int32_t m_curveStyle = 0;
        float m_minValue = 0.0f;
        float m_maxValue = 0.0f;
        int32_t m_outroStart = 0;
        int32_t m_outroEnd = 0;
        IVariant m_outroFrom;
        IVariant m_outroTo;
        int32_t m_outroEquation = 0;
    };

    explicit Timeline2Builder(ITimeline2* timeline) : m_timeline(timeline) {}
    ~Timeline2Builder() { m_timeline = nullptr; }
    Timeline2Builder(const Timeline2Builder&) = delete;
    Timeline2Builder& operator=(const Timeline2Builder&) = delete;

    // A new audio-track group named `name` with the "<Silence>" pause as child 0; not put anywhere. Null
    // without a timeline.
    ISceneGNode* AddNewAudioTrack(const char* name);
    // Builds the node's controller paths and looks each up on the timeline inside one command group; returns
    // how many paths there are.
    int AddPackagedNodeToTimeline(ISceneGNode* node, int, QXString<char> defaultPath, int specialController);
    // The controller paths of `node`, in the order AddPackagedNodeToTimeline looks them up.
    std::vector<QXString<char>> BuildControllerPaths(ISceneGNode* node, const QXString<char>& defaultPath);
    // Looks for the controller of (node, pin name, property); adds nothing either way.
    void RequestTimelineAddController(ISceneGNode* node, const QXString<char>* pinName,
                                      const _data_member_info* info, QXString<char> path, bool, bool filter,
                                      int specialController);
    // A property-change event at `t` ms with `value`, or, without one, the name of the last child of the
    // controller's node; null (nothing appended) when there is no value and the node has no child.
    TLEvent_PropChange* AppendPropChgEvent(TLEventController* controller, int t, IVariant* value);
    TLEvent_PropInterp* AppendPropInterpEvent(TLEventController* controller, int t, InterpData& data);

    static QXString<char> BuildRootFragment(const QXString<char>& name, const QXString<char>& path);
    static QXString<char> buildThisNodeFragment(const QXString<char>& name, const QXString<char>& path,
                                                const IPin& pin);
    static QXString<char> buildPropertyFragment(const QXString<char>& pinName, const _data_member_info* info);

private:
    void buildControllerList(ISceneGNode* node, const QXString<char>& prefix,
                             const QXString<char>& globalPrefix, bool global,
                             std::vector<QXString<char>>& out);
    void buildCompoundSubsFragments(const _data_member_info** subs, ISceneGNode* node,
                                    const QXString<char>& base, std::vector<QXString<char>>& out);
    QXString<char> GetGlobalRefPath(const QXString<char>& globalPrefix, ISceneGNode* node);
    QXString<char> FetchGlobalNodeRef(ISceneGNode* node, bool& global);
    QXString<char> relativePath(ISceneGNode* node);

    ITimeline2* m_timeline;
};
