// IDataFileNode: a node that refers to a versioned data file ("DATA" signature) and, once its dependencies
// are loaded or it becomes active, holds that file's payload in memory: a kind text and a block of bytes.
// Only the reference travels in the scene file; the payload is read from the asset stores.
#pragma once

#include "AppFramework/Framework/Resources/FileReference.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"

class IDataFileNode : public ISceneGNode {
public:
    static constexpr uint32_t kSignature = 0x44415441; // "DATA"
    static constexpr uint32_t kFormat = 0x00010000;

    explicit IDataFileNode(const char* name = nullptr) : ISceneGNode(name) {}
    // The node base, the reference, the kind text and a copy of the payload.
    IDataFileNode(const IDataFileNode& other);
    IDataFileNode& operator=(const IDataFileNode&) = delete;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    ISceneGNode* Clone() const override { return new IDataFileNode(*this); }

    // Reads the data file (cache name, revision) into the node; the data version, or 0 when nothing was read
    // (missing, damaged: logged and the payload dropped).
    unsigned int ReadCache(const QXString<char>& name, unsigned int revision);
    // The node itself when the payload is there (or no file is named and the revision is not 0); null
    // otherwise. A successful read makes the data version the reference's revision.
    Resource* LoadDependency() override;
    QXString<char> GetCacheName() override { return m_file.GetCacheName(); }
    void BuildDependencyList(FileVerRegistry& registry, const std::vector<IVariant>* args) override;
    void RegisterSharedResources(FileBase& fb) override;
    void Read(FileBase* file, Storage& in) override;
    void Write(Storage& out) override;
    void onActiveTraversal(bool active) override;
    void Visit(IVisitor& visitor) override;
    bool Validate() override { return true; }
    void Dump(int) override {}

    // FileVer (Filename, Version), Filename and Version; read only.
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    using ISceneGNode::Get;

    FileReference& GetFileReference() { return m_file; }
    const QXString<char>& GetKind() const { return m_kind; }
    const ByteString& GetPayload() const { return m_payload; }
    bool HasPayload() const { return !m_payload.empty(); }

private:
    void dropPayload() { m_payload.clear(); }

    FileReference m_file;
    QXString<char> m_kind = "<empty>";
    ByteString m_payload;
};
