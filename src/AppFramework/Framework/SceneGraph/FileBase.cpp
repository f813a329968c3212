#include "AppFramework/Framework/SceneGraph/FileBase.h"

#include "AppFramework/Framework/Properties/IProperty.h"

FileBase::FileBase(const char* name) : IClassNode(name), m_formatVersion(NodeProps::kCurrentFormatVersion) {
    ResetStringTable();
}

FileBase::FileBase(const FileBase& other)
    : IClassNode(other), m_formatVersion(other.m_formatVersion), m_nextResID(other.m_nextResID) {
    ResetStringTable();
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
    node->SetResID(0, nullptr);
}

ISceneGNode* FileBase::GetPart(uint32_t id) const {
    auto it = m_parts.find(id);
    return it != m_parts.end() ? it->second : nullptr;
}

ISceneGNode* FileBase::GetGlobalReference(const QXString<char>*) {
    return nullptr;
}
