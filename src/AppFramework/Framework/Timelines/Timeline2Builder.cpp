/*
 * Turns a node's pins into textual controller paths and fills controllers with events.
 * BuildControllerPaths starts a path with the node's root fragment, then buildControllerList walks
 * the pin package and appends one fragment per step, going into other nodes through their ThisNode
 * pins. AddPackagedNodeToTimeline hands each finished path to m_timeline, the one state the path
 * methods share. The two Append methods work apart from the paths: they take a controller, set up
 * a new event for its node and property, and add it last.
 */
#include "AppFramework/Framework/Timelines/Timeline2Builder.h"

#include <cmath>

#include "AppFramework/Framework/Files/GlobalNodeReferences.h"
#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/Timelines/IAudioTrackGroup.h"
#include "Utils/Text/UniqueString.h"

namespace {

constexpr tSceneNodeType kBuilderTrackGroupType = 84;
constexpr tSceneNodeType kBuilderPauseType = 57;
// Both bits must be set for a pin to count: flags of 0x80 alone leave 0x80 after masking, which is
// not 0x81, so that pin is passed over.
constexpr uint32_t kCountedPinFlags = 0x81;

// A missing node and a missing name both give an empty string, so fragments can be joined without
// further checks.
QXString<char> nodeName(const ISceneGNode* node) {
    return node != nullptr && node->GetName() != nullptr ? *node->GetName() : QXString<char>();
}

QXString<char> textOf(const QXString<char>* s) {
    return s != nullptr ? *s : QXString<char>();
}

// Decides whether ITimeline2::filterProp has a say: the callers consult the filter only when this
// is false.
bool pinsAreOwn(const ISceneGNode* node) {
    return (node->GetFlags() & ISceneGNode::kPinPackagePersistent) == 0;
}

// A "ThisNode" pin whose target is another node than the package's owner.
bool pointsElsewhere(IPin& pin, ISceneGNode* owner) {
    // A pin without a target also counts as pointing elsewhere, since null differs from the owner.
    // Whoever follows the pin must therefore check its node for null.
    return pin.m_info == &g_PropDef_ThisNode && pin.GetNode() != owner;
}

// Control-point factors of the Bezier curve styles 2 to 10: (a, b, c, e).
struct CurveFactors {
    // a and b scale the first control point, c and e the second. a and c multiply half the
    // segment's duration, b and e half the value range.
    float a, b, c, e;
};

CurveFactors curveFactors(int style) {
    switch (style) {
    case 2:
        return {0, -1, 0, -1};
    case 3:
        return {0, 1, 0, 1};
    case 4:
        return {1, 0, -1, 0};
    case 5:
        return {0, 1, 0, -1};
    case 6:
        return {1, 0, 0, -1};
    case 7:
        return {0, -1, -1, 0};
    case 8:
        return {1, 0, 0, 1};
    case 9:
        return {0, 1, -1, 0};
    case 10:
        return {0, -1, 0, 1};
    // A style outside 2 to 10 leaves both control offsets at zero.
    default:
        return {0, 0, 0, 0};
    }
}

} // namespace

// Fragments.

QXString<char> Timeline2Builder::BuildRootFragment(const QXString<char>& name, const QXString<char>& path) {
    // For name Box and path P this gives "@Box:P:Box". The name closes the fragment where
    // buildThisNodeFragment puts the pin's name.
    return "@" + name + ":" + path + ":" + name;
}

// Names the node that a ThisNode pin leads to. With target Arm, path P and pin Link it gives
// "@Arm:P:Link", which is appended to the prefix of the node holding the pin.
QXString<char> Timeline2Builder::buildThisNodeFragment(const QXString<char>& name, const QXString<char>& path,
                                                       const IPin& pin) {
    return "@" + name + ":" + path + ":" + textOf(pin.m_name);
}

// Keeps both colons even when a part is missing, so an unnamed pin with property Size gives
// "::Size".
QXString<char> Timeline2Builder::buildPropertyFragment(const QXString<char>& pinName,
                                                       const _data_member_info* info) {
    return ":" + pinName + ":" + (info != nullptr ? textOf(info->name) : QXString<char>());
}

// Empty for a null node or without a timeline. GetGlobalRefPath relies on this when its reference
// can't be resolved.
QXString<char> Timeline2Builder::relativePath(ISceneGNode* node) {
    QXString<char> path;
    if (node != nullptr && m_timeline != nullptr)
        m_timeline->GetRelativePath(path, node);
    return path;
}

// Audio tracks.

ISceneGNode* Timeline2Builder::AddNewAudioTrack(const char* name) {
    if (m_timeline == nullptr)
        return nullptr;
    m_timeline->GetAudioRootNode();
    ISceneGraphFactory& factory = NodeRuntimeHost::installed().GetNodeFactory();
    ISceneGNode* group = factory.CreateNode(kBuilderTrackGroupType, name);
    ISceneGNode* pause = factory.CreateNode(kBuilderPauseType, IAudioTrackGroup::GetSilenceName()->c_str());
    MGroup* asGroup = group != nullptr ? group->GetGroupInterface() : nullptr;
    if (asGroup == nullptr || pause == nullptr) {
        // Either creation may have failed, or the group may lack a group interface. Deleting both
        // covers each case, as deleting null does nothing.
        delete group;
        delete pause;
        return nullptr;
    }
    asGroup->InsertChild(pause, 0);
    return group;
}

// Controller paths.

QXString<char> Timeline2Builder::FetchGlobalNodeRef(ISceneGNode* node, bool& global) {
    // Cleared first so that each early return reports "not global" along with the empty string.
    // The node itself must not be null.
    global = false;
    auto* scene = dynamic_cast<ISceneGraph*>(node->GetSceneOrAssetBag());
    if (scene == nullptr)
        return QXString<char>();
    const QXString<char> name = scene->GetGlobalReferences().GetReferencedName(node, nullptr);
    if (name.empty())
        return QXString<char>();
    global = true;
    return "G " + name;
}

QXString<char> Timeline2Builder::GetGlobalRefPath(const QXString<char>& globalPrefix, ISceneGNode* node) {
    if (node == nullptr || !GlobalNodeReferences::ContainsGlobalRefToken(globalPrefix))
        return QXString<char>();
    auto* scene = dynamic_cast<ISceneGraph*>(node->GetSceneOrAssetBag());
    ISceneGNode* referenced =
        scene != nullptr
            ? scene->GetGlobalReferences().GetReference(GlobalNodeReferences::ToUnstr(globalPrefix))
            : nullptr;
    // Replaces the referenced node's part of the path with the global prefix, going by length
    // alone, so the node is expected to lie at or below the referenced one. With relative paths
    // "A/B" and "A/B/C", k is 3 and "/C" follows the prefix. For the referenced node itself
    // nothing is left and the prefix stands alone. An unresolved reference gives k = 0, so the
    // whole relative path is appended.
    const QXString<char> full = relativePath(node);
    const size_t k = relativePath(referenced).size();
    return globalPrefix + (k < full.size() ? QXString<char>(full.substr(k)) : QXString<char>());
}

void Timeline2Builder::buildCompoundSubsFragments(const _data_member_info** subs, ISceneGNode* node,
                                                  const QXString<char>& base,
                                                  std::vector<QXString<char>>& out) {
    // Walks a null-terminated array depth first, so a compound's path comes before those of its
    // parts: base "::Size" gives "::Size.x", then whatever lies below x. A filtered entry takes
    // its whole subtree with it.
    for (; subs != nullptr && *subs != nullptr; ++subs) {
        const _data_member_info* sub = *subs;
        if (!pinsAreOwn(node) && ITimeline2::filterProp(sub))
            continue;
        const QXString<char> path = base + "." + textOf(sub->name);
        out.push_back(path);
        if (sub->subProps != nullptr)
            buildCompoundSubsFragments(sub->subProps, node, path, out);
    }
}

void Timeline2Builder::buildControllerList(ISceneGNode* node, const QXString<char>& prefix,
                                           const QXString<char>& globalPrefix, bool global,
                                           std::vector<QXString<char>>& out) {
    IPinPackage* package = node->GetPinPackage();
    if (package == nullptr)
        return;
    // Paths are gathered in three groups and joined after the loop, which fixes the output order:
    // the node's plain pins, then dynamic pins, then pins leading to other nodes. Package order is
    // kept within each group.
    std::vector<QXString<char>> lists[3];
    auto addProperty = [&](IPin& pin, std::vector<QXString<char>>& list) {
        const QXString<char> path = prefix + buildPropertyFragment(textOf(pin.m_name), pin.m_info);
        list.push_back(path);
        if (pin.m_info != nullptr && pin.m_info->subProps != nullptr)
            buildCompoundSubsFragments(pin.m_info->subProps, node, path, list);
    };
    for (int i = 0; i < package->GetPinCount(); ++i) {
        IPin& pin = *package->GetPin(i);
        if ((pin.m_flags & kCountedPinFlags) != kCountedPinFlags)
            continue;
        const bool elsewhere = pointsElsewhere(pin, node);
        // The dynamic flag wins over the target: a dynamic pin that points elsewhere is still
        // followed below, but its paths land in the dynamic group.
        std::vector<QXString<char>>& list = (pin.m_flags & IPin::kDynamic) ? lists[1]
                                            : elsewhere                    ? lists[2]
                                                                           : lists[0];
        if (!elsewhere) {
            addProperty(pin, list);
            continue;
        }
        ISceneGNode* target = pin.GetNode();
        if (target == nullptr)
            continue;
        // In global mode the target is written relative to the same global reference as the
        // starting node, so globalPrefix is passed down the recursion unchanged.
        const QXString<char> path = global ? GetGlobalRefPath(globalPrefix, target) : relativePath(target);
        buildControllerList(target, prefix + buildThisNodeFragment(nodeName(target), path, pin), globalPrefix,
                            global, list);
    }
    for (auto& list : lists)
        out.insert(out.end(), list.begin(), list.end());
    // The second pass is a fallback for when out is still empty. It offers input pins that pass
    // the filter and doesn't follow pins into other nodes.
    if (!out.empty() || package->GetPinCount() == 0)
        return;
    for (int i = 0; i < package->GetPinCount(); ++i) {
        IPin& pin = *package->GetPin(i);
        if (!(pin.m_flags & IPin::kInput) || ITimeline2::filterProp(pin.m_info) || pointsElsewhere(pin, node))
            continue;
        addProperty(pin, out);
    }
}

std::vector<QXString<char>> Timeline2Builder::BuildControllerPaths(ISceneGNode* node,
                                                                   const QXString<char>& defaultPath) {
    std::vector<QXString<char>> paths;
    if (node == nullptr || m_timeline == nullptr)
        return paths;
    bool global = false;
    const QXString<char> globalPrefix = FetchGlobalNodeRef(node, global);
    QXString<char> path = global ? globalPrefix : relativePath(node);
    // The default serves only nodes without a global reference, because a global prefix holds at
    // least its "G " token.
    if (path.empty())
        path = defaultPath;
    buildControllerList(node, BuildRootFragment(nodeName(node), path), globalPrefix, global, paths);
    return paths;
}

int Timeline2Builder::AddPackagedNodeToTimeline(ISceneGNode* node, int, QXString<char> defaultPath, int) {
    const std::vector<QXString<char>> paths = BuildControllerPaths(node, defaultPath);
    // Also covers a null timeline, for which BuildControllerPaths returns no paths, so m_timeline
    // can be used below. Leaving before BeginUberCommand keeps the begin and end calls paired.
    if (paths.empty())
        return 0;
    auto* scene = dynamic_cast<ISceneGraph*>(m_timeline->GetSceneOrAssetBag());
    ISGMgr* manager = scene != nullptr ? scene->GetSGMgr() : nullptr;
    if (manager != nullptr)
        manager->BeginUberCommand("ADD_PACKAGE");
    for (const QXString<char>& path : paths)
        m_timeline->GetControllerFromFullPath(path);
    if (manager != nullptr)
        manager->EndUberCommand();
    // Counts the paths requested, whatever GetControllerFromFullPath returned for each.
    return static_cast<int>(paths.size());
}

void Timeline2Builder::RequestTimelineAddController(ISceneGNode* node, const QXString<char>* pinName,
                                                    const _data_member_info* info, QXString<char>, bool,
                                                    bool filter, int) {
    if (m_timeline == nullptr)
        return;
    if (filter) {
        if (node != nullptr && !pinsAreOwn(node) && ITimeline2::filterProp(info))
            return;
    } else if (node == nullptr) {
        return;
    }
    for (TLEventController* controller : m_timeline->Controllers())
        if (controller != nullptr && controller->GetNode() == node && controller->GetPropName() == pinName &&
            controller->GetPropInfo() == info)
            return;
}

// Events.

TLEvent_PropChange* Timeline2Builder::AppendPropChgEvent(TLEventController* controller, int t,
                                                         IVariant* value) {
    if (controller == nullptr)
        return nullptr;
    ISceneGNode* node = controller->GetNode();
    IVariant chosen;
    if (value != nullptr) {
        chosen = *value;
    } else {
        // The name of the node's last child (the take an audio-track group plays); nothing without one.
        MGroup* group = node != nullptr ? node->GetGroupInterface() : nullptr;
        ISceneGNode* last = group != nullptr ? group->GetNthChild(-1) : nullptr;
        // A null node ends the call only here, when no value was given; with a value the event is
        // created and added all the same.
        if (last == nullptr)
            return nullptr;
        chosen = IVariant(nodeName(last));
    }
    auto* event = new TLEvent_PropChange(INodeRef(node), t);
    event->AddProp(controller->GetPropName(), controller->GetPropInfo(), chosen);
    controller->AddEvent(event);
    return event;
}

TLEvent_PropInterp* Timeline2Builder::AppendPropInterpEvent(TLEventController* controller, int t,
                                                            InterpData& d) {
    if (controller == nullptr)
        return nullptr;
    ISceneGNode* node = controller->GetNode();
    auto* event = new TLEvent_PropInterp(INodeRef(node), t);
    if (node != nullptr) {
        IPropertyList current;
        // Seeds the event with the property as the node holds it now; the first entry's value is
        // replaced further down by the keys from d.
        node->GetPinValue(controller->GetPropName(), current, controller->GetPropInfo(),
                          ISceneGNode::kValueAsHeld);
        event->AddProperties(current);
    }
    event->SetIntro(d.m_introEnd, d.m_introFrom, d.m_introTo,
                    static_cast<Animation::AnimationEquations>(d.m_introEquation));
    std::vector<TLEvent_PropInterp::BezCurveInfo>& curves = event->Curves();
    if (curves.empty())
        curves.emplace_back();
    TLEvent_PropInterp::BezCurveInfo& segment = curves[0];
    segment.m_mode = d.m_segmentMode;
    // The segment fills the gap between the eased runs and shares its end values with them, so the
    // value doesn't jump at the joins. An intro ending at 100 and an outro starting at 500 give a
    // duration of 400.
    segment.m_duration = d.m_outroStart - d.m_introEnd;
    segment.m_from = d.m_introTo;
    segment.m_to = d.m_outroFrom;
    event->SetRange(d.m_minValue, d.m_maxValue);
    // Integer division comes first, so a duration of 401 gives h = 200. The absolute value makes r
    // the same if minimum and maximum are swapped.
    const float h = static_cast<float>(segment.m_duration / 2);
    const float r = std::fabs((d.m_maxValue - d.m_minValue) * 0.5f);
    const CurveFactors f = curveFactors(d.m_curveStyle);
    segment.m_ctrl1 = tPoint<float>(f.a * h, f.b * r);
    // The second offset counts back from the segment's end. With duration 400, style 4 gives time
    // offsets of 200 and -200, which puts both control points at time 200.
    segment.m_ctrl2 = tPoint<float>(f.c * h, f.e * r);
    event->SetOutro(d.m_outroStart, d.m_outroEnd, d.m_outroFrom, d.m_outroTo,
                    static_cast<Animation::AnimationEquations>(d.m_outroEquation));
    // Equation 0 means the ease is off, so the start key is then the segment's own start;
    // otherwise it is the value the intro sets out from. The end key below mirrors this with the
    // outro. Either list can be empty, for instance when there was no node to read from.
    if (!event->EditProps().empty())
        event->EditProps()[0].value = d.m_introEquation != 0 ? d.m_introFrom : segment.m_from;
    if (!event->EditToProps().empty())
        event->EditToProps()[0].value = d.m_outroEquation != 0 ? d.m_outroTo : segment.m_to;
    controller->AddEvent(event);
    return event;
}
