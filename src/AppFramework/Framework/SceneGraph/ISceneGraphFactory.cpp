#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"

#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "Utils/Values/IException.h"

ISceneGraphFactory::ISceneGraphFactory() : m_prototypes(kSceneNodeTypeCount, nullptr) {
    MetaClassMgr.ProcessAutoLinkedClasses();
}

ISceneGraphFactory::~ISceneGraphFactory() {
    for (ISceneGNode* prototype : m_prototypes)
        delete prototype;
}

ISceneGNode* ISceneGraphFactory::CreateNode(tSceneNodeType type, const char* name) {
    if (type < 1 || type > 88)
        throw IException(static_cast<IException::Code>(kInvalidNodeTypeCode),
                         "ISceneGraphFactory::CreateNode() passed invalid node type");
    ISceneGNode* prototype = m_prototypes[static_cast<size_t>(type)];
    if (prototype == nullptr) {
        IClassDescription* description = MetaClassMgr.GetClassDescription(static_cast<unsigned>(type));
        if (description == nullptr)
            return nullptr;
        // Classes of one family may share a type id (the visual bases and the shape base share 37): the id
        // makes the most basic of them that makes instances; the others are made by name only.
        for (IClassDescription* p = description->m_pParent;
             p != nullptr && p->m_typeID == description->m_typeID; p = p->m_pParent)
            if (p->m_pfnCreate != nullptr)
                description = p;
        // Create functions of node classes return the new node as an ISceneGNode*.
        prototype = static_cast<ISceneGNode*>(description->CreateObject());
        if (prototype == nullptr)
            return nullptr;
        delete ChangePrototype(prototype);
    }
    ISceneGNode* node = prototype->Clone();
    if (node != nullptr && name != nullptr)
        node->ChangeName(QXString<char>(name));
    return node;
}

ISceneGNode* ISceneGraphFactory::ChangePrototype(ISceneGNode* node) {
    if (node == nullptr)
        return nullptr;
    const tSceneNodeType type = node->GetType();
    if (type < 0 || type >= kSceneNodeTypeCount)
        return nullptr;
    ISceneGNode* previous = m_prototypes[static_cast<size_t>(type)];
    m_prototypes[static_cast<size_t>(type)] = node;
    return previous;
}

ISGMgr* ISceneGraphFactory::CreateSGMgr() {
    return m_createSGMgr ? m_createSGMgr(*this) : new ISGMgr(this);
}
