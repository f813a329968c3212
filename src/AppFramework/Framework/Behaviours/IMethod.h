// IMethod: a node (type 65) that calls a script method of its scene when it is activated and another when
// it is deactivated, each with the node as the single value. It calls nothing while its file base has not
// been activated by its scene graph.
#pragma once

#include "AppFramework/Framework/Behaviours/DelegateNames.h"

class IMethod : public ISceneGNode {
public:
    enum Handler : size_t { kOnActivate, kOnDeactivate, kHandlerCount };
    static const std::array<DelegateNameInfo, kHandlerCount>& HandlerTable();

    explicit IMethod(const char* name = nullptr) : ISceneGNode(name), m_names(HandlerTable()) {}
    IMethod(const IMethod& other) = default;
    IMethod& operator=(const IMethod&) = delete;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    void Visit(IVisitor& visitor) override;
    static void* CreateObject() { return static_cast<ISceneGNode*>(new IMethod()); }
    ISceneGNode* Clone() const override { return new IMethod(*this); }

    const QXString<char>& GetHandlerName(Handler which) const { return m_names[which]; }
    void SetHandlerName(Handler which, const QXString<char>& name) { m_names[which] = name; }

    // Old files (format 0x9003F and older): the activate handler is the method prefix itself, the deactivate
    // handler the prefix and "OnDeactivate".
    void Fixup(FileBase* file) override;
    void onActiveTraversal(bool active) override;
    bool Validate() override { return true; }
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    using ISceneGNode::Get;
    using ISceneGNode::Set;
    void OnReadMapBasedMembers(const VDictionary& members) override;
    void OnWriteMapBasedMembers(VDictionary& members) override;

private:
    DelegateNames<kHandlerCount> m_names;
};
