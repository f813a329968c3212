/*
 * Keeps a versioned file reference in the scene file and fetches the file's kind text and byte
 * block only on demand. Activation or a dependency pass reaches LoadDependency, which hands the
 * reference to ReadCache and, on success, takes over the version found in the data. Reading the
 * scene file drops the payload, because the payload is what marks the node as loaded.
 */
#include "AppFramework/Framework/Files/IDataFileNode.h"

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "Res/Streams/ResStorage.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {
constexpr IException::Code kDataFileNodeCorrupt = static_cast<IException::Code>(4101);
}

const ISceneGNodeClassDescription& IDataFileNode::GetClassInfoS() {
    return NodeClasses::IDataFileNode;
}

IDataFileNode::IDataFileNode(const IDataFileNode& other)
    : ISceneGNode(other), m_file(other.m_file), m_kind(other.m_kind), m_payload(other.m_payload) {}

unsigned int IDataFileNode::ReadCache(const QXString<char>& name, unsigned int revision) {
    try {
        ResStorage in(FileVer(name, revision, 0), false);
        // An empty stream counts as a missing file: 0 comes back without a log entry.
        if (in.Size() == 0)
            return 0;
        // A wrong signature or format is thrown to the handler below, so it ends like a read
        // error, with the payload dropped and 0 returned.
        if (in.ReadSig() != kSignature)
            throw IException(kDataFileNodeCorrupt, "IDataFileNode::ReadCache");
        if (in.ReadSig() != kFormat)
            throw IException(kDataFileNodeCorrupt, "IDataFileNode::ReadCache");
        const unsigned int version = in.ReadSig();
        in >> m_kind;
        int32_t length = 0;
        in >> length;
        // The length is signed in the file. Without this test, -1 would become
        // 18446744073709551615 in the cast below.
        if (length < 0) {
            dropPayload();
            QX_LOG(2, "RT", "IDataFileNode", "ReadCache",
                   "Unknown exception reading: " << name.c_str() << " (" << revision << ").");
            return 0;
        }
        // Read in chunks as the bytes arrive: a length beyond the file ends in the stream's error, not in a
        // block the file never filled.
        ByteString payload;
        in.readBytes(payload, static_cast<uint64_t>(length));
        // The member is replaced only once the whole block has arrived, so an exception in
        // readBytes leaves no half-filled payload.
        m_payload = std::move(payload);
        return version;
    } catch (const IException&) {
        dropPayload();
        QX_LOG(2, "RT", "IDataFileNode", "ReadCache",
               "Corrupt file detected: " << name.c_str() << " (" << revision
                                         << "). Will attempt to validate!");
    } catch (...) {
        dropPayload();
        QX_LOG(2, "RT", "IDataFileNode", "ReadCache",
               "Unknown exception reading: " << name.c_str() << " (" << revision << ").");
    }
    return 0;
}

Resource* IDataFileNode::LoadDependency() {
    if (HasPayload())
        return this;
    if (m_file.name.empty()) {
        dropPayload();
        return m_file.revision != 0 ? this : nullptr;
    }
    const unsigned int version = ReadCache(m_file.name, m_file.revision);
    if (version == 0)
        return nullptr;
    // If revision 3 was asked for and the data says 7, the reference holds 7 from here on, and Get
    // and BuildDependencyList report 7.
    m_file.revision = version;
    return this;
}

void IDataFileNode::BuildDependencyList(FileVerRegistry& registry, const std::vector<IVariant>*) {
    registry.addOrUpdateEntry(FileVer(GetCacheName(), m_file.revision, 0));
}

void IDataFileNode::RegisterSharedResources(FileBase& fb) {
    ISceneGNode::RegisterSharedResources(fb);
    m_file.RegisterSharedResources(fb);
}

void IDataFileNode::Read(FileBase* file, Storage& in) {
    ISceneGNode::Read(file, in);
    m_file.Read(file, in);
    // The reference may now name another file, and a payload left in place would stop
    // LoadDependency from reading it.
    dropPayload();
}

void IDataFileNode::Write(Storage& out) {
    ISceneGNode::Write(out);
    m_file.Write(GetFileBase(), out);
}

void IDataFileNode::onActiveTraversal(bool active) {
    ISceneGNode::onActiveTraversal(active);
    // The result is ignored: after a failed load the node is active without a payload.
    // Deactivating keeps the payload.
    if (active)
        LoadDependency();
}

void IDataFileNode::Visit(IVisitor& visitor) {
    visitor.Visit_IDataFileNode(*this);
}

unsigned int IDataFileNode::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    // The return value counts the entries appended; g_PropDef_FileVer yields two, the name and
    // then the revision.
    if (const unsigned int n = ISceneGNode::Get(info, out, as))
        return n;
    if (info == &g_PropDef_FileVer) {
        out.emplace_back(nullptr, info, IVariant(GetCacheName()));
        out.emplace_back(nullptr, &g_PropDef_Cont, IVariant(static_cast<int32_t>(m_file.revision)));
        return 2;
    }
    if (info == &g_PropDef_Filename) {
        out.emplace_back(nullptr, info, IVariant(GetCacheName()));
        return 1;
    }
    if (info == &g_PropDef_Version) {
        out.emplace_back(nullptr, info, IVariant(static_cast<int32_t>(m_file.revision)));
        return 1;
    }
    return 0;
}
