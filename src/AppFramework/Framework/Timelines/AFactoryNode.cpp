/*
 * Ties value factories to the scene's activation and update passes. Activation makes the initial
 * pin connections and tells the parent that the task is under way; each update then feeds the
 * node's clock to the factory and reports ValueOut when it changes. m_finished gates this cycle:
 * it is true at rest, false during a run, and decides whether deactivation counts as an abort. The
 * base class reaches the factory through m_factory, which in the numeric node points at that
 * node's own member.
 */
#include "AppFramework/Framework/Timelines/AFactoryNode.h"

#include <cmath>

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

bool sameTextIgnoringCase(const QXString<char>& a, const QXString<char>& b) {
    // Equal sizes make b[i] valid throughout the loop. Only A to Z are folded, so other bytes must
    // match exactly.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y))
            return false;
    }
    return true;
}

} // namespace

// The shared connection helpers.

void FactoryNodeConnections::SetFromNodeOnAll(ISceneGNode& node, IPinConnectionLinkList& list) {
    QXString<char> path;
    node.GetNodePath(path);
    // Entries store this pointer and not a copy of the text, so it has to be the interned string;
    // the local path is gone when the function returns.
    const QXString<char>* interned = UniqueString::Get(path);
    for (size_t i = 0; i < list.size(); ++i) {
        IPinConnectionLink* entry = list[i];
        const QXString<char>* input = entry->m_toNodeName;
        // An entry that already names this node as its input is left alone, since there the node
        // is the receiving end.
        if (input == nullptr || !sameTextIgnoringCase(*input, *interned))
            entry->m_fromNodeName = interned;
    }
}

void FactoryNodeConnections::Connect(ISceneGNode& node, const IPinConnectionLinkList& list) {
    node.GetPinPackage();
    for (size_t i = 0; i < list.size(); ++i)
        for (IPinConnection* connection : MakeExpandedConnections(node, list[i], &node))
            SmartBody::release(connection); // the pins hold it when it connected
}

void FactoryNodeConnections::Replace(ISceneGNode& node, IPinConnectionLinkList& target,
                                     const IPinConnectionLinkList& list) {
    // The old connections have to go before the list is replaced, and nothing is connected again
    // here; that is up to the caller. A node without a pin package has nothing to disconnect.
    if (IPinPackage* package = node.GetPinPackageIfAny())
        package->DisconnectAll(true);
    target = list;
}

void FactoryNodeConnections::Write(ISceneGNode& node, const IPinConnectionLinkList& list, Storage& out) {
    list.Write(node.GetFileBase(), out);
}

void FactoryNodeConnections::Read(FileBase* file, IPinConnectionLinkList& list, Storage& in) {
    // Old entries go first, so a rejected count leaves the list empty. A count of 5 with 3 bytes
    // left throws before a single entry is read.
    list.DeleteAll();
    int32_t count = 0;
    in >> count;
    // Every entry takes at least one byte.
    if (count < 0 || static_cast<uint64_t>(count) > in.Remaining())
        throw IException(IException::kOutOfRange, "Initial connections larger than their data");
    if (count != 0)
        list.Read(count, file, in);
}

bool FactoryNodeConnections::HasConnections(const ISceneGNode& node) {
    // A node that has no pin package yet simply counts as unconnected.
    const IPinPackage* package = node.GetPinPackageIfAny();
    return package != nullptr && !package->GetConnections().empty();
}

// AFactoryNode

AFactoryNode::AFactoryNode(const char* name) : ISceneGNode(name) {
    // Nodes report to their parent by default; the SendOnFinished property switches this bit.
    m_subclassWord |= kSendsOnFinished;
}

// m_factory is deliberately left null here: the other node's pointer may lead to a member of that
// node, and sharing it would let the copy drive the original's factory. A derived class that has a
// factory must set the pointer itself.
AFactoryNode::AFactoryNode(const AFactoryNode& other)
    : ISceneGNode(other), m_finished(other.m_finished), m_initialConnections(other.m_initialConnections) {}

const ISceneGNodeClassDescription& AFactoryNode::GetClassInfoS() {
    return NodeClasses::AFactoryNode;
}

void AFactoryNode::Write(Storage& out) {
    ISceneGNode::Write(out);
    FactoryNodeConnections::Write(*this, m_initialConnections, out);
}

// The order mirrors Write: base node first, then the connections. Derived records follow after
// these, so a change here shifts everything behind it.
void AFactoryNode::Read(FileBase* file, Storage& in) {
    ISceneGNode::Read(file, in);
    FactoryNodeConnections::Read(file, m_initialConnections, in);
}

void AFactoryNode::RegisterSharedResources(FileBase& fb) {
    ISceneGNode::RegisterSharedResources(fb);
    m_initialConnections.RegisterSharedResources(fb);
}

uint32_t AFactoryNode::GetTotalTime() const {
    if (m_factory == nullptr)
        return 0;
    const float ms = m_factory->GetDuration() * 1000.0f;
    // The cast passes through int32_t because converting a negative float straight to an unsigned
    // type is undefined. A duration of 1.2346 s gives 1234.6, then 1235.1 after the half is added,
    // and so 1235 ms.
    return static_cast<uint32_t>(static_cast<int32_t>(ms >= 0.0f ? ms + 0.5f : ms - 0.5f));
}

void AFactoryNode::SetInitialConnections(const IPinConnectionLinkList& list, bool connectNow) {
    FactoryNodeConnections::Replace(*this, m_initialConnections, list);
    // An inactive node only stores the list, as activation will connect it.
    if (connectNow && IsActive() && m_initialConnections.size() != 0)
        Connect();
}

void AFactoryNode::SetFromNodeOnAllConnections() {
    FactoryNodeConnections::SetFromNodeOnAll(*this, m_initialConnections);
}

bool AFactoryNode::Connect() {
    FactoryNodeConnections::Connect(*this, m_initialConnections);
    // The result is true even if no entry led to a connection.
    return true;
}

// Get answers both properties from m_finished, so callers must set the flag before calling this,
// as the numeric node does.
void AFactoryNode::sendFinished() {
    onPropertyChanged(&g_PropDef_Completed);
    onPropertyChanged(&g_PropDef_Finished);
    initiateTaskFinishedNotification(kTaskFinishedReason_Completed, m_onFinishedDelegate);
}

void AFactoryNode::onActiveTraversal(bool active) {
    // Repeated calls with the same state stop here, which keeps connections and parent notices
    // from being made twice.
    if (active == IsActive())
        return;
    if (active) {
        // Order matters: the entries need the node's current path before they are connected, and
        // the connections are in place before the base class handles activation.
        SetFromNodeOnAllConnections();
        Connect();
        ISceneGNode::onActiveTraversal(true);
    }
    if (DoesSendOnFinished()) {
        if (active) {
            ChildNotification n(this, ChildNotification::kTaskUnderWay);
            SendChildNotification(n);
            m_finished = false;
            return;
        }
        // A node that has already finished sends no abort. The numeric node relies on this when it
        // jumps to its end value during deactivation.
        if (!m_finished) {
            ChildNotification n(this, ChildNotification::kTaskAborted);
            SendChildNotification(n);
        }
        m_finished = true;
        ISceneGNode::onActiveTraversal(false);
        return;
    }
    // Without parent notices the flag still follows the same cycle: false during a run, true at
    // rest.
    m_finished = !active;
    if (!active)
        ISceneGNode::onActiveTraversal(false);
}

unsigned int AFactoryNode::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    auto add = [&](const IVariant& v) {
        out.emplace_back(nullptr, info, v);
        return 1u;
    };
    // Both properties read the same flag, so they cannot differ.
    if (info == &g_PropDef_Finished || info == &g_PropDef_Completed)
        return add(IVariant(m_finished));
    // Without a factory (the base and the property node) duration and end action read 0.
    if (info == &g_PropDef_DurationSecs)
        return add(IVariant(m_factory != nullptr ? m_factory->GetDuration() : 0.0f));
    if (info == &g_PropDef_EndAction)
        return add(IVariant(m_factory != nullptr ? static_cast<int32_t>(m_factory->GetEndAction()) : 0));
    if (info == &g_PropDef_InitialConnections) {
        // The path is refreshed before the list is packed, so the bytes name the node where it is
        // now. Reading this property therefore updates the stored entries as well.
        SetFromNodeOnAllConnections();
        MemStorage bytes(true);
        IPinConnectionLinkList::WritePinConnectionSpecList(m_initialConnections, bytes);
        return add(IVariant(bytes.m_buffer));
    }
    if (info == &g_PropDef_SendOnFinished)
        return add(IVariant(DoesSendOnFinished()));
    return ISceneGNode::Get(info, out, as);
}

unsigned int AFactoryNode::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    // Each branch here handles one property, then steps the iterator and returns 1. Anything
    // unknown goes to the base class with the iterator untouched, so the base class has to advance
    // it.
    const _data_member_info* info = it->info;
    const IVariant& value = it->value;
    if (info == &g_PropDef_DurationSecs) {
        // Without a factory the value is dropped, but the property still counts as handled.
        if (m_factory != nullptr)
            m_factory->SetDuration(value.toFloat32());
    } else if (info == &g_PropDef_EndAction) {
        if (m_factory != nullptr)
            m_factory->SetEndAction(static_cast<AFactory::AtEndAction_t>(value.toInt32()));
    } else if (info == &g_PropDef_InitialConnections) {
        MemStorage bytes(value.toBlob(), false);
        IPinConnectionLinkList list;
        // The bytes are unpacked into a local list first, so the current connections stay until
        // unpacking is done.
        IPinConnectionLinkList::ReadPinConnectionSpecList(bytes, list);
        SetInitialConnections(list, true);
    } else if (info == &g_PropDef_SendOnFinished) {
        if (value.toBool())
            m_subclassWord |= kSendsOnFinished;
        else
            m_subclassWord &= static_cast<uint16_t>(~kSendsOnFinished);
    } else {
        return ISceneGNode::Set(it, end);
    }
    ++it;
    return 1;
}

bool AFactoryNode::Get(VDictionary& out, bool all) {
    // GetClassInfoV is virtual, so this one body walks the property table of the actual class. The
    // result is false whatever was copied.
    GetProp(GetClassInfoV().m_props, out, all);
    return false;
}

bool AFactoryNode::Set(const VDictionary& in) {
    SetProp(GetClassInfoV().m_props, in);
    return false;
}

// IFactoryNumericNode

IFactoryNumericNode::IFactoryNumericNode(const char* name) : AFactoryNode(name) {
    m_subclassWord |= FactoryNodeConnections::kFinishOnAbort;
    // The pointer refers to a member, so it lives exactly as long as the node and must never be
    // deleted through m_factory.
    m_factory = &m_numeric;
}

IFactoryNumericNode::IFactoryNumericNode(const IFactoryNumericNode& other)
    : AFactoryNode(other), MTimebasedNode(other), m_numeric(other.m_numeric), m_timeScale(other.m_timeScale) {
    // The base copy left the pointer null; it must lead to this copy's own factory.
    m_factory = &m_numeric;
}

const ISceneGNodeClassDescription& IFactoryNumericNode::GetClassInfoS() {
    return NodeClasses::IFactoryNumericNode;
}

void IFactoryNumericNode::Visit(IVisitor& visitor) {
    visitor.Visit_IFactoryNumericNode(*this);
}

float IFactoryNumericNode::GetCurrentTime() {
    return MTimebasedNode::GetCurrentTime();
}

void IFactoryNumericNode::Write(Storage& out) {
    AFactoryNode::Write(out);
    m_numeric.Write(out);
    out << m_timeScale;
}

void IFactoryNumericNode::Read(FileBase* file, Storage& in) {
    AFactoryNode::Read(file, in);
    m_numeric.Read(file, in);
    m_timeScale = 1.0f;
    // Older records have no time scale, and reading one would consume bytes that belong to
    // whatever follows. They keep the 1.0 set above.
    if (NodeProps::formatVersionOf(file) >= 0x90024)
        in >> m_timeScale;
    // The clock is not part of the record, so a loaded node begins unstarted at time 0.
    m_pauseState = kRunning;
    m_startState = kNotStarted;
    m_currentTime = m_startTime = m_pauseStartTime = 0.0f;
}

void IFactoryNumericNode::onActiveTraversal(bool active) {
    if (active == IsActive())
        return;
    if (active) {
        AFactoryNode::onActiveTraversal(true);
        // The base class has cleared m_finished only when this point is reached. Reset then
        // returns the value to its start before the clock is asked to run.
        m_numeric.Reset();
        RequestStart();
        // A fresh start makes a pending resume pointless. A node that is fully paused stays so,
        // and UpdateTraversal keeps skipping it.
        if (m_pauseState == kResumeRequested)
            m_pauseState = kRunning;
        return;
    }
    // Only a stopping run has an end to jump to; looping and ping-pong runs are simply aborted.
    if (!m_finished && FinishesOnAbort() && m_numeric.GetEndAction() == AFactory::AtEndStop) {
        bool wrapped = false;
        // Adding a whole duration pushes the time past the end. Stopped at 1.2 s of 3 s, the
        // factory gets 4.2, cuts it to 3 and takes its end value. This must precede the base call
        // below, which would otherwise report an abort.
        m_finished = m_numeric.Evaluate(GetCurrentTime() + m_numeric.GetDuration(), nullptr, wrapped);
        onPropertyChanged(&g_PropDef_ValueOut);
        sendFinished();
    }
    AFactoryNode::onActiveTraversal(false);
}

void IFactoryNumericNode::UpdateTraversal(const IUpdateContext& ctx) {
    if (m_finished)
        return;
    // With no connection to carry the value, or while paused, the pass ends before
    // onUpdateTraversal is called.
    if (!FactoryNodeConnections::HasConnections(*this) || m_pauseState == kPaused)
        return;
    const float t0 = GetCurrentTime();
    const bool started = onUpdateTraversal(ctx.m_time);
    const float t1 = GetCurrentTime();
    // A pass in which the clock stood still is skipped. The starting pass goes on even at time 0,
    // so that the start value gets reported.
    if (!started && (t1 == t0 || t1 == 0.0f))
        return;
    const float old = m_numeric.GetValue();
    bool wrapped = false;
    // The scale speeds up the clock and leaves the duration alone: at scale 2, a 3 s run ends when
    // the clock reads 1.5.
    m_finished = m_numeric.Evaluate(t1 * m_timeScale, nullptr, wrapped);
    if (started || m_numeric.GetValue() != old)
        onPropertyChanged(&g_PropDef_ValueOut);
    // The final value has been reported by now, so it goes out ahead of the finished notice.
    if (m_finished)
        sendFinished();
}

unsigned int IFactoryNumericNode::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    auto add = [&](const IVariant& v) {
        out.emplace_back(nullptr, info, v);
        return 1u;
    };
    if (info == &g_PropDef_ValueOut)
        return add(IVariant(m_numeric.GetValue()));
    if (info == &g_PropDef_StartValue)
        return add(IVariant(m_numeric.GetStartValue()));
    if (info == &g_PropDef_EndValue)
        return add(IVariant(m_numeric.GetEndValue()));
    if (info == &g_PropDef_NumericAlgo)
        return add(IVariant(static_cast<int32_t>(m_numeric.GetEquation())));
    if (info == &g_PropDef_TimeScale)
        return add(IVariant(m_timeScale));
    if (info == &g_PropDef_FinishOnAbort)
        return add(IVariant(FinishesOnAbort()));
    // Duration and end action are answered by the base class, which reaches m_numeric through
    // m_factory.
    return AFactoryNode::Get(info, out, as);
}

unsigned int IFactoryNumericNode::Set(std::vector<IProperty>::iterator& it,
                                      std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    const _data_member_info* info = it->info;
    const IVariant& value = it->value;
    if (info == &g_PropDef_StartValue) {
        // The new start is paired with the current end and the direction worked out again. With 0
        // to 100, a start of 150 gives a run down from 150 to 100. The current value also jumps to
        // the new start.
        m_numeric.SetStartEndVals(value.toFloat32(), m_numeric.GetEndValue());
    } else if (info == &g_PropDef_EndValue) {
        m_numeric.SetStartEndVals(m_numeric.GetStartValue(), value.toFloat32());
    } else if (info == &g_PropDef_NumericAlgo) {
        m_numeric.SetNumericFn(static_cast<Animation::AnimationEquations>(value.toInt32()));
    } else if (info == &g_PropDef_TimeScale) {
        const float scale = value.toFloat32();
        // Setting the same scale again raises no change report.
        if (scale != m_timeScale) {
            m_timeScale = scale;
            onPropertyChanged(&g_PropDef_TimeScale);
        }
    } else if (info == &g_PropDef_FinishOnAbort) {
        if (value.toBool())
            m_subclassWord |= FactoryNodeConnections::kFinishOnAbort;
        else
            m_subclassWord &= static_cast<uint16_t>(~FactoryNodeConnections::kFinishOnAbort);
    } else {
        return AFactoryNode::Set(it, end);
    }
    ++it;
    return 1;
}

bool IFactoryNumericNode::Get(VDictionary& out, bool all) {
    // Declaring one Get in a class hides the inherited overloads, so this forwarder keeps the
    // dictionary form callable on the derived type.
    return AFactoryNode::Get(out, all);
}

bool IFactoryNumericNode::Set(const VDictionary& in) {
    return AFactoryNode::Set(in);
}

// IFactoryPropertyNode

const ISceneGNodeClassDescription& IFactoryPropertyNode::GetClassInfoS() {
    return NodeClasses::IFactoryPropertyNode;
}

unsigned int IFactoryPropertyNode::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == &g_PropDef_ValueOut) {
        // There is no factory to ask, so the output is a fixed integer that no setting here
        // alters.
        out.emplace_back(nullptr, info, IVariant(99));
        return 1;
    }
    return AFactoryNode::Get(info, out, as);
}

bool IFactoryPropertyNode::Get(VDictionary& out, bool all) {
    return AFactoryNode::Get(out, all);
}

bool IFactoryPropertyNode::Set(const VDictionary& in) {
    // Forwarding is enough, as the base class looks up this class's own property table.
    return AFactoryNode::Set(in);
}
