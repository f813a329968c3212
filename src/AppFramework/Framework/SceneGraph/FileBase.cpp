#include "AppFramework/Framework/SceneGraph/FileBase.h"

#include <algorithm>
#include <exception>

#include "AppFramework/Framework/Files/ValueStreams.h"
#include "AppFramework/Framework/Properties/IProperty.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

const QXString<char> FileBase::m_Cache("QX\\CACHE");

FileBase::FileBase(const char* name, IVisitor* visitor)
    : IClassNode(name), m_visitor(visitor), m_formatVersion(NodeProps::kCurrentFormatVersion) {
    ResetStringTable();
}

FileBase::FileBase(const FileBase& other)
    : IClassNode(other), m_project(other.m_project), m_version(other.m_version),
      m_formatVersion(other.m_formatVersion), m_nextResID(other.m_nextResID) {
    ResetStringTable();
}

FileBase& FileBase::operator=(const FileBase& other) {
    IClassNode::operator=(other);
    m_project = other.m_project;
    m_version = other.m_version;
    m_nextResID = other.m_nextResID;
    if (this != &other) {
        m_refedFiles = other.m_refedFiles;
        m_parts = other.m_parts;
        ++m_partsRemovals; // the map's old entries are gone
    }
    return *this;
}

FileBase::~FileBase() {
    m_nodeRefs.InvalidateAll(); // no entry may point at a node deleted below
    std::vector<ISceneGNode*> unplaced;
    for (ISceneGNode* node : m_placeholders)
        if (node->GetParent() == nullptr)
            unplaced.push_back(node);
    RemoveChildren();
    for (ISceneGNode* node : unplaced)
        delete node;
    m_nodeRefs.Clear();
}

ISceneGNode* FileBase::createPart(tSceneNodeType type) {
    IClassDescription* description = MetaClassMgr.GetClassDescription(static_cast<unsigned>(type));
    auto* node = description != nullptr ? static_cast<ISceneGNode*>(description->CreateObject()) : nullptr;
    if (node != nullptr && node->IsFileBase()) {
        // A file base reads and writes whole files of its own: it is never a node of another file.
        delete node;
        return nullptr;
    }
    return node;
}

ISceneGNode* FileBase::MakeResource(tSceneNodeType type, uint32_t id) {
    return makeResourceAt(type, id, id != 0 ? m_parts.lower_bound(id) : m_parts.end());
}

ISceneGNode* FileBase::makeResourceAt(tSceneNodeType type, uint32_t id,
                                      std::map<uint32_t, ISceneGNode*>::iterator hint) {
    if (type < 1 || type > 88)
        throw IException(static_cast<IException::Code>(5120),
                         "ISceneGraphFactory::CreateNode() passed invalid node type");
    ISceneGNode* node = createPart(type);
    if (node == nullptr)
        return nullptr;
    node->SetResID(id, this);
    if (id != 0) {
        m_partsCursor = m_parts.try_emplace(hint, id, node); // an id already entered keeps its node
        m_partsCursorRemovals = m_partsRemovals;
    }
    return node;
}

std::map<uint32_t, ISceneGNode*>::iterator FileBase::partsFrom(uint32_t id) {
    if (m_partsCursorRemovals == m_partsRemovals && m_partsCursor != m_parts.end() && m_partsCursor->first < id) {
        const auto next = std::next(m_partsCursor);
        if (next == m_parts.end() || next->first >= id)
            return next;
    }
    return m_parts.lower_bound(id);
}

ISceneGNode* FileBase::PreReadResource(tSceneNodeType type, uint32_t id) {
    auto at = partsFrom(id);
    if (at != m_parts.end() && at->first == id && at->second != nullptr)
        return at->second;
    // A type outside the node types (a damaged or newer file) throws: the file must not load with parts
    // missing.
    ISceneGNode* node = makeResourceAt(type, id, at);
    if (node == nullptr)
        return nullptr;
    node->SetResourceState(2);
    if (!m_readingFile)
        m_placeholders.insert(node);
    return node;
}

void FileBase::ResetStringTable() {
    m_strings.clear();
    m_strings.RegisterString(UniqueString::GetEmpty());
}

bool FileBase::DoesNodeGetSaved(const ISceneGNode* node) {
    // A node is stored only together with its ancestors up to its file base: below a group that is not
    // stored, no written record would list the node, and a read of the file would drop it.
    for (const ISceneGNode* at = node; at != nullptr; at = at->GetParent()) {
        if (at != node && at->IsFileBase())
            break;
        if (!at->IsSaveable() || at->IsAuthoringOnlyNode())
            return false;
    }
    return node != nullptr;
}

void FileBase::AddPart(ISceneGNode* node, int, int, int) {
    if (node != nullptr && node != static_cast<ISceneGNode*>(this))
        m_parts.emplace(node->GetResID(), node);
}

void FileBase::RemovePart(uint32_t id) {
    if (id == 0)
        return;
    auto it = m_parts.find(id);
    if (it == m_parts.end())
        return;
    ISceneGNode* node = it->second;
    if (MGroup* group = node->GetGroupInterface()) {
        const tSceneNodeType type = node->GetType();
        if (type != 24 && type != 77) {
            // Only the children that are this file's own parts: a group may also list another scene's node
            // (the runtime shows each scene's camera inside the desktop's client area), whose id can be the
            // same as one of this file's.
            const std::vector<ISceneGNode*> children = group->GetChildren();
            for (ISceneGNode* child : children)
                if (GetPart(child->GetResID()) == child)
                    RemovePart(child->GetResID());
        }
    }
    it = m_parts.find(id);
    if (it == m_parts.end())
        return;
    m_parts.erase(it);
    ++m_partsRemovals;
    m_placeholders.erase(node);
    if (node->m_refCount != 0)
        m_nodeRefs.OnNodeDeleted(node);
    node->SetResID(0, nullptr);
}

ISceneGNode* FileBase::GetPart(uint32_t id) const {
    auto it = m_parts.find(id);
    return it != m_parts.end() ? it->second : nullptr;
}

void FileBase::ClearResourceList() {
    for (auto& entry : m_parts)
        entry.second->SetResID(0, nullptr);
    m_parts.clear();
    ++m_partsRemovals;
    m_placeholders.clear();
    m_nextResID = 1;
}

FileBase* FileBase::AddRefedFileBase(FileBase* fb) {
    if (std::find(m_refedFiles.begin(), m_refedFiles.end(), fb) == m_refedFiles.end())
        m_refedFiles.push_back(fb);
    return fb;
}

ISceneGNode* FileBase::GetGlobalReference(const QXString<char>*) {
    return nullptr;
}

ISceneGNode* FileBase::Clone() const {
    auto* copy = new FileBase(*this);
    cloneChildren(copy);
    return copy;
}

// Reading and writing whole files

void FileBase::forgetTrackedNodes(ISceneGNode* node) {
    m_nodeRefs.OnNodeDeleted(node);
    if (MGroup* group = node->GetGroupInterface())
        for (ISceneGNode* child : group->GetChildren())
            forgetTrackedNodes(child);
}

void FileBase::Read(FileBase*, Storage& in) {
    m_file = std::make_unique<KeyAssetFile>(in, 0, GetSigType());
    KeyAssetFile& file = *m_file;
    m_formatVersion = file.formatVersion();
    const uint32_t runtimeVersion = KeyAssetFile::GetRuntimeFormatVersion();
    if (m_formatVersion > runtimeVersion) {
        if (runtimeVersion >= KeyAssetFile::getServerRTFormatVersion())
            KeyAssetFile::checkServerRTFormatVersion(true, true);
        throw IException(static_cast<IException::Code>(5122), "Runtime is wrong minor version.");
    }
    m_version = file.revision();
    // Nodes made while the file is read are tracked at the end (or when the read fails), not one by one.
    struct ReadScope {
        FileBase& fb;
        bool done = false;
        ~ReadScope() {
            fb.m_readingFile = false;
            if (!done)
                fb.adoptUnplacedParts();
        }
    } scope{*this};
    m_readingFile = true;

    file >> m_nextResID;
    QXString<char> text;
    file >> text; // the cache path: FileBase::m_Cache keeps its value
    file >> text;
    if (text == "QX\\")
        text.clear();
    if (m_project == nullptr)
        m_project = UniqueString::Get(text);

    const int version = static_cast<int>(m_formatVersion);
    m_fonts.clear();
    uint32_t count = 0;
    file >> count;
    for (uint32_t i = 0; i < count; ++i) {
        IFontDesc desc;
        readFontDesc(file, version, desc);
        m_fonts.Append(desc); // each record under its position, equal or not
    }
    m_styles.clear();
    file >> count;
    for (uint32_t i = 0; i < count; ++i) {
        IFontStyle style;
        readFontStyle(file, version, style);
        m_styles.Append(style);
    }
    if (m_formatVersion >= 0x90011)
        m_nodeRefs.Read(this, file);
    PreReadFileBases(file);

    uint32_t ownID = 0, nameID = 0;
    file >> ownID >> nameID;
    MGroup::Read(this, file);
    SetResID(ownID, this);

    readNodeEntries(file);

    if (m_visitor != nullptr)
        for (auto& entry : std::map<uint32_t, ISceneGNode*>(m_parts))
            entry.second->Visit(*m_visitor);

    std::vector<ISceneGNode*> orphans;
    std::vector<ISceneGNode*> parts;
    parts.reserve(m_parts.size());
    for (auto& entry : m_parts)
        parts.push_back(entry.second);
    for (ISceneGNode* node : parts) {
        node->Fixup(this);
        if (node->GetParent() == nullptr && node->GetType() != 22)
            orphans.push_back(node);
    }
    for (ISceneGNode* orphan : orphans) {
        // Entries of the reference table read from the file may name nodes of the subtree without counting
        // them yet: every one of them forgets its node before the node goes.
        forgetTrackedNodes(orphan);
        orphan->setParent(this);
        RemovePart(orphan->GetResID());
        orphan->setParent(nullptr);
        delete orphan;
    }
    // A node listed by a group but without an entry of its own keeps the id it was listed under: the next id
    // handed out must lie above it too, or a node registered later would share it.
    if (!m_parts.empty() && m_parts.rbegin()->first >= m_nextResID)
        m_nextResID = m_parts.rbegin()->first + 1;
    m_classVersions = file.classes();
    file >> text;
    uint32_t endMark;
    file >> endMark;
    m_fonts.clear();
    m_styles.clear();
    scope.done = true;
    adoptUnplacedParts();
}

void FileBase::adoptUnplacedParts() {
    for (auto& entry : m_parts)
        if (entry.second->GetParent() == nullptr)
            m_placeholders.insert(entry.second);
}

void FileBase::readNodeEntries(Storage& in) {
    uint32_t count = 0;
    in >> count;
    for (uint32_t i = 0; i < count; ++i) {
        try {
            uint8_t type;
            uint32_t id, nameID;
            in >> type >> id >> nameID;
            if (id >= m_nextResID)
                m_nextResID = id + 1;
            const QXString<char>* name = NodeProps::stringAt(this, nameID);
            auto at = partsFrom(id);
            ISceneGNode* node = at != m_parts.end() && at->first == id ? at->second : nullptr;
            if (node == nullptr) {
                node = makeResourceAt(type, id, at);
                if (node == nullptr)
                    throw IException(IException::kInvalidArgument,
                                     "FileBase: no node class for type " + std::to_string(type));
                node->SetResourceState(2);
                if (id == 0 || GetPart(id) != node) {
                    // Not entered (id 0): the node belongs to nothing and would be lost.
                    delete node;
                    throw IException(IException::kInvalidArgument, "FileBase: node entry without an id");
                }
            } else {
                m_partsCursor = at;
                m_partsCursorRemovals = m_partsRemovals;
            }
            node->ChangeName(name);
            node->Read(this, in);
        } catch (const IException& e) {
            QX_LOG(AppLog::kError, "RT", "FileBase", "readNodeEntries",
                   "Part " << i << " of the file cannot be read: " << e.message());
            throw;
        } catch (const std::exception& e) {
            QX_LOG(AppLog::kError, "RT", "FileBase", "readNodeEntries",
                   "Part " << i << " of the file cannot be read: " << e.what());
            throw;
        } catch (...) {
            QX_LOG(AppLog::kError, "RT", "FileBase", "readNodeEntries",
                   "Part " << i << " of the file cannot be read: unknown exception");
            throw;
        }
    }
}

void FileBase::PreReadFileBases(Storage& in) {
    uint32_t count = 0;
    in >> count;
    for (uint32_t i = 0; i < count; ++i) {
        QXString<char> name;
        uint8_t type;
        in >> name >> type;
        FileBase* fb = AddFileBase(nullptr, UniqueString::Get(name), type);
        m_refedFiles.push_back(fb);
    }
}

void FileBase::WriteRefedFileBases(Storage& out) {
    out << static_cast<uint32_t>(m_refedFiles.size());
    for (FileBase* fb : m_refedFiles) {
        ++fb->m_version;
        out << (fb->GetName() != nullptr ? *fb->GetName() : QXString<char>());
        out << static_cast<uint8_t>(fb->GetType());
    }
}

void FileBase::RegisterSharedResources() {
    if (m_file)
        m_file->ClearTables();
    ResetStringTable();
    m_fonts.clear();
    m_styles.clear();
    m_nodeRefs.RegisterSharedResources(*this);
    for (auto& entry : m_parts)
        if (DoesNodeGetSaved(entry.second))
            entry.second->RegisterSharedResources(*this);
    RegisterSharedResources(*this);
}

void FileBase::RegisterSharedResources(FileBase& fb) {
    IClassNode::RegisterSharedResources(fb);
    if (m_file)
        m_file->RegisterClasses(m_classVersions);
}

void FileBase::Write(Storage& out) {
    m_file = std::make_unique<KeyAssetFile>(out, m_version, GetSigType());
    KeyAssetFile& file = *m_file;
    RegisterSharedResources();
    file.WriteTables();
    file << m_nextResID << m_Cache << (m_project != nullptr ? *m_project : QXString<char>());
    file << m_fonts.size();
    for (uint32_t i = 0; i < m_fonts.size(); ++i)
        file << m_fonts.GetFont(i);
    file << m_styles.size();
    for (uint32_t i = 0; i < m_styles.size(); ++i)
        file << m_styles.GetStyle(i);
    m_nodeRefs.Write(this, file);
    WriteRefedFileBases(file);
    MGroup::Write(file);
    uint32_t saved = 0;
    for (auto& entry : m_parts)
        saved += DoesNodeGetSaved(entry.second) ? 1 : 0;
    file << saved;
    for (auto& entry : m_parts)
        if (DoesNodeGetSaved(entry.second)) {
            file << static_cast<uint8_t>(entry.second->GetType());
            entry.second->Write(file);
        }
    file << (GetName() != nullptr ? *GetName() : QXString<char>()) << uint32_t(0);
}
