// IScript: the leaf node that names a script file of the scene by its versioned file name. It does nothing at
// run time beyond the node base; the file name and revision are readable as the Filename and Version
// properties and are kept in the scene file.
#pragma once

#include "AppFramework/Framework/Resources/FileReference.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"

class IScript : public ISceneGNode {
public:
    explicit IScript(const char* name = nullptr) : ISceneGNode(name) {}
    IScript(const IScript& other) : ISceneGNode(other), m_scriptFile(other.m_scriptFile) {}

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new IScript()); }
    ISceneGNode* Clone() const override { return new IScript(*this); }

    // The node base's answer first; otherwise Filename (the file name) and Version (the revision).
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    using ISceneGNode::Get;
    void Visit(IVisitor& visitor) override;
    bool Validate() override { return true; }

    // The node record, the file name, the revision, and a count of legacy entries that is always written as
    // 0; legacy entries read are skipped (two numbers each, and a bool byte from format version 0x90000 on).
    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;

    const FileReference& GetScriptFile() const { return m_scriptFile; }
    void SetScriptFile(const FileReference& file) { m_scriptFile = file; }

private:
    FileReference m_scriptFile;
};
