/*
 * Keeps volume, pan and frequency for a switch node and hands a changed setting to the active
 * child when that child is an audio track. Property reads combine two sources: the settings and
 * the active index come from the group, while mouth position, viseme and word spoken are asked of
 * the active track. What the property methods do not handle here goes on to ISwitchNode. A record
 * holds the base fields, then volume, pan and frequency, and Write and Read must keep the same
 * order.
 */
#include "AppFramework/Framework/Timelines/IAudioTrackGroup.h"

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/UniqueString.h"

IAudioTrackGroup::IAudioTrackGroup(const char* name) : ISwitchNode(name) {
    // Both fields are inherited, so they can only be assigned in the body, after ISwitchNode has
    // been constructed.
    m_triggerOn = kTriggerOnDeactivate;
    m_triggerResult = kInitial;
}

IAudioTrackGroup::IAudioTrackGroup(const IAudioTrackGroup& other)
    : ISwitchNode(other), m_volume(other.m_volume), m_pan(other.m_pan), m_frequency(other.m_frequency) {}

const ISceneGNodeClassDescription& IAudioTrackGroup::GetClassInfoS() {
    return NodeClasses::IAudioTrackGroup;
}

ISceneGNode* IAudioTrackGroup::Clone() const {
    auto* copy = new IAudioTrackGroup(*this);
    // The copy is emptied before the children are cloned into it, so it cannot end up with
    // children from the base copy as well as the clones.
    copy->RemoveChildren();
    cloneChildren(copy);
    return copy;
}

const QXString<char>* IAudioTrackGroup::GetSilenceName() {
    static const QXString<char>* const name = UniqueString::Get("<Silence>");
    return name;
}

void IAudioTrackGroup::Write(Storage& out) {
    ISwitchNode::Write(out);
    out << m_volume << m_pan << m_frequency;
}

void IAudioTrackGroup::Read(FileBase* file, Storage& in) {
    ISwitchNode::Read(file, in);
    in >> m_volume >> m_pan >> m_frequency;
}

void IAudioTrackGroup::Visit(IVisitor& visitor) {
    visitor.Visit_IAudioTrackGroup(*this);
}

unsigned int IAudioTrackGroup::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    auto add = [&](const IVariant& v) {
        out.emplace_back(nullptr, info, v);
        return 1u;
    };
    // Null when there is no active child or it is not an audio track. The three track outputs
    // below then fall through to ISwitchNode::Get.
    auto* track = dynamic_cast<IAudioTrackBase*>(GetActiveChild());
    if (info == &g_PropDef_Volume)
        return add(IVariant(m_volume));
    if (info == &g_PropDef_Pan)
        return add(IVariant(m_pan));
    if (info == &g_PropDef_Frequency)
        return add(IVariant(m_frequency));
    if (info == &g_PropDef_MouthPos && track != nullptr)
        return add(IVariant(static_cast<int>(track->GetMouthPos())));
    if (info == &g_PropDef_Viseme && track != nullptr)
        return add(IVariant(track->GetViseme()));
    if (info == &g_PropDef_WordSpoken && track != nullptr)
        return add(IVariant(track->GetWordSpoken()));
    if (info == &g_PropDef_ActiveAudioIndex) {
        ISceneGNode* active = GetActiveChild();
        if (as == kValueAsRelativePath) {
            // A missing child or a child without a name gives an empty string, so the caller still
            // gets one record.
            const QXString<char>* name = active != nullptr ? active->GetName() : nullptr;
            return add(IVariant(name != nullptr ? *name : QXString<char>()));
        }
        return add(IVariant(static_cast<int>(m_activeIndex)));
    }
    return ISwitchNode::Get(info, out, as);
}

unsigned int IAudioTrackGroup::Set(std::vector<IProperty>::iterator& it,
                                   std::vector<IProperty>::iterator& end) {
    if (it == end)
        return 0;
    const _data_member_info* info = it->info;
    const IVariant value = it->value;
    auto* track = dynamic_cast<IAudioTrackBase*>(GetActiveChild());
    if (info == &g_PropDef_Volume) {
        const int v = value.toInt32();
        // Only a real change is stored and passed on: going from 100 to 80 calls SetVolume(80),
        // and a second 80 does nothing. Pan and frequency work the same way.
        if (v != m_volume) {
            m_volume = v;
            if (track != nullptr)
                track->SetVolume(v);
        }
    } else if (info == &g_PropDef_Pan) {
        const int v = value.toInt32();
        if (v != m_pan) {
            m_pan = v;
            if (track != nullptr)
                track->SetPan(v);
        }
    } else if (info == &g_PropDef_Frequency) {
        const int v = value.toInt32();
        if (v != m_frequency) {
            m_frequency = v;
            if (track != nullptr)
                track->SetFrequency(v);
        }
    } else if (info == &g_PropDef_ActiveAudioIndex) {
        const int index = getChildIndex(*it);
        // A negative index leaves the active child as it is, yet the record still counts as
        // handled and is stepped over below.
        if (index >= 0)
            SetActiveChildIndex(index, false);
    } else {
        return ISwitchNode::Set(it, end);
    }
    ++it;
    return 1;
}

bool IAudioTrackGroup::Get(VDictionary& out, bool all) {
    // This class's own property table is handled first, then the base class adds its part and
    // supplies the result.
    GetProp(GetClassInfoS().m_props, out, all);
    return ISwitchNode::Get(out, all);
}

bool IAudioTrackGroup::Set(const VDictionary& in) {
    SetProp(GetClassInfoS().m_props, in);
    return ISwitchNode::Set(in);
}
