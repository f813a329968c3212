// GlobalNodeReferences: the named references of a scene graph to its nodes. A text "G <name>" stands for the
// reference of that name; a reference may name a pin of its node and then resolves to the node that the pin's
// value points at. Entries marked persistent (flag bit 1) are stored with the scene graph. Names are interned
// strings compared by identity.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "AppFramework/Framework/SceneGraph/INodeRef.h"
#include "Utils/Text/QXString.h"

class FileBase;
class ISceneGNode;
class Storage;

class GlobalNodeReferences {
public:
    static constexpr uint32_t kPersistent = 0x02;
    // Set in the stored flags when a pin name follows; never part of an entry's own flags.
    static constexpr uint32_t kStoredHasPin = 0x80;

    struct globalReferenceData {
        const QXString<char>* m_name = nullptr;
        INodeRef m_ref;
        const QXString<char>* m_pinName = nullptr;
        uint32_t m_flags = 0;
    };

    GlobalNodeReferences() = default;
    GlobalNodeReferences(const GlobalNodeReferences&) = delete;
    GlobalNodeReferences& operator=(const GlobalNodeReferences&) = delete;

    static bool ContainsGlobalRefToken(const QXString<char>& text);
    static const QXString<char>* ToUnstr(const QXString<char>& text);

    bool AddReference(const QXString<char>* name, ISceneGNode* node, const QXString<char>* pinName,
                      unsigned flags);
    bool addReference(const QXString<char>* name, const INodeRef& ref, const QXString<char>* pinName,
                      unsigned flags);
    void RemoveReference(const QXString<char>* name);
    void RemoveAll() { m_entries.clear(); }
    ISceneGNode* GetReference(const QXString<char>* name) const;
    bool GetUID(const ISceneGNode* node, int& id) const;
    bool FixBrokenLink(int id, ISceneGNode* node);
    QXString<char> GetReferencedName(const ISceneGNode* node, const QXString<char>* pinName) const;
    size_t size() const { return m_entries.size(); }
    const globalReferenceData* GetEntry(const QXString<char>* name) const;

    void RegisterSharedResources(FileBase& file) const;
    void Write(FileBase* file, Storage& out) const;
    void Read(FileBase* file, Storage& in);

private:
    static ISceneGNode* resolve(const globalReferenceData& entry);
    std::map<const QXString<char>*, std::unique_ptr<globalReferenceData>> m_entries;
};
