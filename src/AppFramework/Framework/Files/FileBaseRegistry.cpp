// The process-wide registry of loaded file bases, their removal with all their nodes, and the dependency
// passes and dependency lists of a file base.
#include <algorithm>
#include <vector>

#include "AppFramework/Framework/Files/IProtoRef.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {
// Created on first use, so it can be called at any point of static start-up. The reference is only
// to be used while registryMutex() is held, as the functions below do.
std::vector<FileBase*>& registeredFileBases() {
    static std::vector<FileBase*> list;
    return list;
}
QX::Mutex& registryMutex() {
    static QX::Mutex mutex;
    return mutex;
}
const QXString<char>* nameKeyOf(const FileBase* fb) {
    return fb->GetName() != nullptr ? fb->GetName() : UniqueString::GetEmpty();
}
bool isFileBaseType(tSceneNodeType type) {
    return type == 3 || type == 22 || type == 80;
}
void destroyWithParts(FileBase* fb) {
    fb->removePartsAndDelete();
    delete fb;
}
} // namespace

void (*FileBase::sm_clearProtoRef)(ISceneGNode*) = nullptr;

FileBase* FileBase::AddFileBase(const QXString<char>* project, const QXString<char>* name,
                                tSceneNodeType type) {
    // The lock spans search, creation and insertion, so two threads that ask for the same name and
    // project get one and the same file base.
    QX::MutexLock lock(registryMutex());
    std::vector<FileBase*>& list = registeredFileBases();
    // A null name skips the search, so each such call makes a new file base. A match is returned
    // as it is, whatever its type, and `type` is not checked then.
    if (name != nullptr) {
        for (FileBase* fb : list)
            if (nameKeyOf(fb) == name && fb->GetProject() == project)
                return fb;
    }
    if (type < 1 || type > 88)
        throw IException(static_cast<IException::Code>(5120),
                         "ISceneGraphFactory::CreateNode() passed invalid node type");
    if (!isFileBaseType(type))
        throw IException(IException::kInvalidArgument,
                         "FileBase::AddFileBase: node type " + std::to_string(type) + " is not a file base");
    IClassDescription* description = MetaClassMgr.GetClassDescription(static_cast<unsigned>(type));
    auto* node = description != nullptr ? static_cast<ISceneGNode*>(description->CreateObject()) : nullptr;
    auto* fb = node != nullptr && node->IsFileBase() ? static_cast<FileBase*>(node) : nullptr;
    if (fb == nullptr) {
        // Covers both a missing description, where `node` is null and the delete does nothing, and
        // an object that is no file base.
        delete node;
        throw IException(IException::kInvalidArgument,
                         "FileBase::AddFileBase: no file base class for node type " + std::to_string(type));
    }
    if (name != nullptr)
        fb->ChangeName(*name);
    fb->SetProject(project);
    // The base enters the list last, so an exception from a step above leaves the registry as it
    // was.
    list.push_back(fb);
    return fb;
}

bool FileBase::RemoveFileBase(const QXString<char>* project, const QXString<char>* name) {
    if (name == nullptr)
        return false;
    FileBase* found = nullptr;
    {
        // Only search and erase run under the lock; the base is destroyed after it is released,
        // when no lookup can find it any more.
        QX::MutexLock lock(registryMutex());
        std::vector<FileBase*>& list = registeredFileBases();
        for (auto it = list.begin(); it != list.end(); ++it)
            if (nameKeyOf(*it) == name && (*it)->GetProject() == project) {
                found = *it;
                list.erase(it);
                break;
            }
    }
    if (found == nullptr)
        return false;
    destroyWithParts(found);
    return true;
}

void FileBase::RemoveAllFileBases() {
    QX::MutexLock lock(registryMutex());
    std::vector<FileBase*> list;
    list.swap(registeredFileBases());
    for (FileBase* fb : list)
        destroyWithParts(fb);
}

size_t FileBase::RegisteredCount() {
    QX::MutexLock lock(registryMutex());
    return registeredFileBases().size();
}

// The list is a copy that can be walked without the lock, but its pointers hold only until the
// file bases are removed.
std::vector<FileBase*> FileBase::AllFileBases() {
    QX::MutexLock lock(registryMutex());
    return registeredFileBases();
}

ISceneGraph* FileBase::GetFirstFileBase(tSceneNodeType type) {
    QX::MutexLock lock(registryMutex());
    // The first base of exactly this type decides: if it is no ISceneGraph, the result is null and
    // later ones are not tried.
    for (FileBase* fb : registeredFileBases())
        if (static_cast<tSceneNodeType>(fb->GetClassInfoV().m_typeID) == type)
            return dynamic_cast<ISceneGraph*>(fb);
    return nullptr;
}

void FileBase::ClearAllProtos() {
    QX::MutexLock lock(registryMutex());
    for (FileBase* fb : registeredFileBases())
        for (ISceneGNode* child : std::vector<ISceneGNode*>(fb->GetChildren()))
            ClearProto(child);
}

// Walks down through groups until it meets a node of type 77, clears that one and goes no deeper;
// groups of type 24 are not entered. The child list is copied so that changes to it do not upset
// the loop.
void FileBase::ClearProto(ISceneGNode* node) {
    if (node == nullptr)
        return;
    if (node->GetType() == 77) {
        if (auto* ref = dynamic_cast<IProtoRef*>(node))
            ref->ClearAssetBag();
        else if (sm_clearProtoRef != nullptr)
            sm_clearProtoRef(node);
        return;
    }
    if (MGroup* group = node->GetGroupInterface())
        if (node->GetType() != 24)
            for (ISceneGNode* child : std::vector<ISceneGNode*>(group->GetChildren()))
                ClearProto(child);
}

void FileBase::removePartsAndDelete() {
    m_nodeRefs.InvalidateAll();
    m_nodeRefs.Clear();
    while (!GetChildren().empty()) {
        // The front child is fetched anew each round, since the list shrinks as it goes. Its id
        // has to be read before it is detached and deleted.
        ISceneGNode* child = GetChildren().front();
        RemovePart(child->GetResID());
        RemoveChild(0, false);
        delete child;
    }
}

// Dependencies

bool FileBase::runDependencyPass(bool deserialize) {
    bool failed = false;
    // The pass runs over a copy, so parts that a node adds to m_parts meanwhile do not disturb the
    // loop and are not visited.
    const std::map<uint32_t, ISceneGNode*> parts = m_parts;
    for (auto& [id, node] : parts) {
        try {
            if (deserialize)
                node->DeserializeDependency();
            else
                node->LoadDependency();
        } catch (const IException&) {
            // An IException ends the whole pass at once. Other exceptions are logged, and the pass
            // goes on to the next part before it reports false.
            throw;
        } catch (const std::exception& e) {
            QX_LOG(AppLog::kError, "RT", "FileBase",
                   deserialize ? "DeserializeDependencies" : "LoadDependencies",
                   (deserialize ? "DeserializeDependencies failure " : "LoadDependencies failure ")
                       << id << ": " << e.what());
            failed = true;
        } catch (...) {
            QX_LOG(AppLog::kError, "RT", "FileBase",
                   deserialize ? "DeserializeDependencies" : "LoadDependencies",
                   (deserialize ? "DeserializeDependencies failure " : "LoadDependencies failure ") << id);
            failed = true;
        }
    }
    if (failed)
        return false;
    // The state only rises: 3 becomes 6, while 7 stays 7. After a failed part it is left alone.
    if (m_resourceState <= 5)
        m_resourceState = 6;
    return true;
}

bool FileBase::LoadDependencies() {
    return runDependencyPass(false);
}

bool FileBase::DeserializeDependencies() {
    return runDependencyPass(true);
}

void FileBase::BuildDependencyList(FileVerRegistry& registry, const std::vector<IVariant>* args) {
    for (auto& entry : std::map<uint32_t, ISceneGNode*>(m_parts))
        entry.second->BuildDependencyList(registry, args);
    BuildClassDependencyList(registry);
}

void FileBase::BuildClassDependencyList(FileVerRegistry& registry) {
    // Entries that are not marked as a class or have no name add nothing to the registry.
    for (const ClassVersion& c : m_classVersions)
        if (c.isClass && c.name != nullptr) {
            FileVer ver;
            KeyAssetFile::BuildFileVer(*c.name, c.version, KeyAssetFile::kScriptClass, ver);
            registry.addOrUpdateEntry(ver);
        }
}
