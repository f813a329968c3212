#include "AppFramework/Framework/Timelines/TLConnectionEvents.h"

#include "Utils/Storage/Storage.h"
#include "Utils/Values/IException.h"

// End events.

bool TLEvent_End::Execute(ITimeline2*) {
    if (m_link != nullptr)
        m_link->AtEnd(false);
    return true;
}

void TLEvent_End::Write(FileBase* file, Storage& out, EventLinkStreamer& links) {
    timelineEvent::Write(file, out, links);
    writeLink(out, links);
}

void TLEvent_End::Read(FileBase* file, Storage& in, unsigned int version) {
    timelineEvent::Read(file, in, version);
    readLink(in);
}

// Pin-connection events.

TLEvent_PinConnection::TLEvent_PinConnection(const INodeRef& node, int32_t startTime)
    : TLEvent_PinConnection(timelineEvent::TLEvent_PinConnection, node, startTime) {}

TLEvent_PinConnection::TLEvent_PinConnection(EventType_t type, const INodeRef& node, int32_t startTime)
    : timelineEvent(type, startTime) {
    m_node = node;
}

TLEvent_PinConnection::TLEvent_PinConnection(const TLEvent_PinConnection& other)
    : timelineEvent(other), m_context(other.m_context), m_specs(other.m_specs) {
    m_duration = -1;
}

bool TLEvent_PinConnection::Execute(ITimeline2* timeline) {
    if (m_specs.size() > 0)
        m_context = timeline;
    return true;
}

void TLEvent_PinConnection::AtEnd(bool) {}

void TLEvent_PinConnection::AddConnection(IPinConnectionSpec* spec) {
    m_specs.Add(spec);
}

QXString<char> TLEvent_PinConnection::GetLabel() const {
    if (m_specs.size() == 0)
        return "No Connection";
    const IPinConnectionSpec* first = m_specs[0];
    QXString<char> node = "No From Node";
    if (first->m_fromNodeName != nullptr && !first->m_fromNodeName->empty()) {
        const QXString<char>& path = *first->m_fromNodeName;
        const size_t slash = path.rfind('/');
        node = slash == QXString<char>::npos ? path : QXString<char>(path.substr(slash + 1));
    }
    QXString<char> pin = "No From Pin";
    if (first->m_fromPinPropName != nullptr && !first->m_fromPinPropName->empty())
        pin = *first->m_fromPinPropName;
    return node + "." + pin;
}

void TLEvent_PinConnection::Write(FileBase* file, Storage& out, EventLinkStreamer& links) {
    timelineEvent::Write(file, out, links);
    writeLink(out, links);
    const size_t count = m_specs.size() < 255 ? m_specs.size() : 255;
    out << static_cast<int32_t>(count);
    for (size_t i = 0; i < count; ++i)
        m_specs[i]->Write(file, out);
}

void TLEvent_PinConnection::Read(FileBase* file, Storage& in, unsigned int version) {
    timelineEvent::Read(file, in, version);
    readLink(in);
    int32_t count = 0;
    in >> count;
    if (count <= 0)
        return;
    // A spec record takes more than one byte: a count beyond the bytes left cannot be real.
    if (static_cast<uint64_t>(count) > in.Remaining())
        throw IException(IException::kOutOfRange, "Pin connection specs larger than their data");
    m_specs.Read(count, file, in);
}

// Path-tracking events.

void TLEvent_TrackPath::Write(FileBase* file, Storage& out, EventLinkStreamer& links) {
    TLEvent_PinConnection::Write(file, out, links);
    out << m_pathToPathNode;
    m_pathNode.Write(file, out);
}

void TLEvent_TrackPath::Read(FileBase* file, Storage& in, unsigned int version) {
    TLEvent_PinConnection::Read(file, in, version);
    in >> m_pathToPathNode;
    m_pathNode.Read(file, in);
}

// Sync-point markers.

void TLEvent_SyncPt_Marker::Write(FileBase* file, Storage& out, EventLinkStreamer& links) {
    timelineEvent::Write(file, out, links);
    const bool hasGroup = GetNode() != nullptr;
    out << hasGroup;
    if (hasGroup)
        m_node.Write(file, out);
    out << m_syncGroupPath;
}

void TLEvent_SyncPt_Marker::Read(FileBase* file, Storage& in, unsigned int version) {
    timelineEvent::Read(file, in, version);
    if (version <= 11)
        return;
    if (version <= 20 || version == 22) {
        m_node.Read(file, in);
        return;
    }
    bool hasGroup = false;
    in >> hasGroup;
    if (hasGroup) {
        // A group reference that cannot be resolved is ignored; the path finds the group again.
        try {
            m_node.Read(file, in);
        } catch (const IException&) {
            if (in.Remaining() == 0)
                throw;
        }
    }
    in >> m_syncGroupPath;
}

// Demo markers.

void TLDemo::Write(Storage& out) const {
    out << m_version;
    if (m_version != kVersion)
        return;
    out << m_values[0] << m_values[1] << m_values[2] << m_strings[0] << m_strings[1];
}

void TLDemo::Read(FileBase*, Storage& in) {
    in >> m_version;
    if (m_version != kVersion)
        return;
    in >> m_values[0] >> m_values[1] >> m_values[2] >> m_strings[0] >> m_strings[1];
}

void TLEvent_Demo_Marker::Write(FileBase* file, Storage& out, EventLinkStreamer& links) {
    timelineEvent::Write(file, out, links);
    m_demo.Write(out);
}

void TLEvent_Demo_Marker::Read(FileBase* file, Storage& in, unsigned int version) {
    timelineEvent::Read(file, in, version);
    m_demo.Read(file, in);
}
