#include "AppFramework/Framework/SceneGraph/FileBase.h"

#include <algorithm>

#include "AppFramework/Framework/Properties/IProperty.h"

FileBase::FileBase(const char* name) : IClassNode(name), m_formatVersion(NodeProps::kCurrentFormatVersion) {
    ResetStringTable();
}

FileBase::FileBase(const FileBase& other)
    : IClassNode(other), m_formatVersion(other.m_formatVersion), m_nextResID(other.m_nextResID) {
    ResetStringTable();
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

ISceneGNode* FileBase::PreReadResource(tSceneNodeType type, uint32_t id) {
    if (ISceneGNode* existing = GetPart(id))
        return existing;
    IClassDescription* description = type > 0 && type < kSceneNodeTypeCount
                                         ? MetaClassMgr.GetClassDescription(static_cast<unsigned>(type))
                                         : nullptr;
    auto* node = description != nullptr ? static_cast<ISceneGNode*>(description->CreateObject()) : nullptr;
    if (node == nullptr)
        return nullptr;
    node->SetResourceState(2);
    node->SetResID(id, this);
    m_parts.emplace(id, node);
    m_placeholders.push_back(node);
    return node;
}

void FileBase::ResetStringTable() {
    m_strings.clear();
    m_strings.RegisterString(UniqueString::GetEmpty());
}

bool FileBase::DoesNodeGetSaved(const ISceneGNode* node) {
    return node != nullptr && node->IsSaveable() && !node->IsAuthoringOnlyNode();
}

void FileBase::AddPart(ISceneGNode* node, int, int, int) {
    if (node != nullptr)
        m_parts.emplace(node->GetResID(), node);
}

void FileBase::RemovePart(uint32_t id) {
    auto it = m_parts.find(id);
    if (it == m_parts.end())
        return;
    ISceneGNode* node = it->second;
    m_parts.erase(it);
    m_placeholders.erase(std::remove(m_placeholders.begin(), m_placeholders.end(), node),
                         m_placeholders.end());
    if (node->m_refCount != 0)
        m_nodeRefs.OnNodeDeleted(node);
    node->SetResID(0, nullptr);
}

ISceneGNode* FileBase::GetPart(uint32_t id) const {
    auto it = m_parts.find(id);
    return it != m_parts.end() ? it->second : nullptr;
}

ISceneGNode* FileBase::GetGlobalReference(const QXString<char>*) {
    return nullptr;
}

ISceneGNode* FileBase::Clone() const {
    auto* copy = new FileBase(*this);
    cloneChildren(copy);
    return copy;
}
