// The node class registry. Every node class describes itself in one static ISceneGNodeClassDescription
// (name, registered parent, instance size, create function, category, type id, valid children, property
// list). Constructing a description links it into a waiting list; IMetaClassMgr::ProcessAutoLinkedClasses
// registers the list: descriptions by type id and by name, and the properties of every class by id and by
// interned name. The one registry of the process is MetaClassMgr.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "AppFramework/Framework/Properties/DataMemberInfo.h"

class IClassDescription {
public:
    using CreateFn = void* (*)();
    // Property ids index s_arPropDefs; ids at or above this are refused at registration.
    static constexpr unsigned kMaxPropIds = 500;

    IClassDescription(const char* name, IClassDescription* parent, unsigned size, CreateFn create,
                      unsigned typeID, const _data_member_info** props);
    virtual ~IClassDescription() = default;

    IClassDescription(const IClassDescription&) = delete;
    IClassDescription& operator=(const IClassDescription&) = delete;

    // A new default instance, or null for a class without a create function.
    void* CreateObject() const { return m_pfnCreate != nullptr ? m_pfnCreate() : nullptr; }
    // Installs the create function of a class whose description exists before its code (a description of
    // the class table whose class is built by another part of the program).
    void SetCreateFunction(CreateFn create) { m_pfnCreate = create; }

    // Registers the records of `props` and, recursively, of their members: by id, and by name when the id
    // was not registered before and the name is not taken. Records with an id of kMaxPropIds or more are
    // refused (IException code 1).
    static void registerPropIDs(const _data_member_info** props);

    // The record registered under an interned name; a dotted name finds the compound and then each member.
    static const _data_member_info* GetPropertyInfo(const QXString<char>* name);
    // The same search within one null-terminated record array.
    static const _data_member_info* GetPropertyInfo(const _data_member_info** table,
                                                    const QXString<char>* name);
    // The record registered under an id; null for an unregistered id or one of kMaxPropIds or more.
    static const _data_member_info* GetPropertyInfoById(uint32_t id);
    static int GetMaxPropID() { return s_iMaxPropID; }

    const char* m_name;
    uint32_t m_typeID;
    CreateFn m_pfnCreate;
    IClassDescription* m_pParent;
    uint64_t m_size;
    IClassDescription* m_pNextInAutoLink;
    const _data_member_info** m_props;

    // The registry tables.
    static const _data_member_info* s_arPropDefs[kMaxPropIds];
    static int s_iMaxPropID;
    static std::map<const QXString<char>*, const _data_member_info*> s_mapPropNameToInfo;
    static bool s_bStaticInited;
};

// Node categories (tSceneNodeCat).
using tSceneNodeCat = uint32_t;
// Node type ids (tSceneNodeType): 1 to 88 are creatable types, 89 ends every list of valid children.
using tSceneNodeType = int32_t;
constexpr tSceneNodeType kSceneNodeTypeCount = 89;
constexpr tSceneNodeType kEndOfTypeList = 89;

class ISceneGNodeClassDescription : public IClassDescription {
public:
    ISceneGNodeClassDescription(const char* name, IClassDescription* parent, unsigned size, CreateFn create,
                                tSceneNodeCat category, tSceneNodeType type, const int32_t* validChildren,
                                const _data_member_info** props)
        : IClassDescription(name, parent, size, create, static_cast<unsigned>(type), props),
          m_category(category), m_validChildren(validChildren) {}

    // Whether `type` occurs in the list of valid children; false for a class without a list.
    bool AllowsChild(tSceneNodeType type) const;

    tSceneNodeCat m_category;
    const int32_t* m_validChildren; // ended by kEndOfTypeList, or null
};

class IMetaClassMgr {
public:
    explicit IMetaClassMgr(unsigned count) : m_byType(count, nullptr) {}

    // Registers every description of the waiting list, from the last constructed to the first.
    void ProcessAutoLinkedClasses();
    // Registers the properties, the name (the first description of a name keeps it) and the type id (the
    // last registration of an id keeps it). A type id beyond the table is refused (IException code 1).
    bool RegisterClass(IClassDescription* description);
    // The description registered under a type id; null for none or an id beyond the table.
    IClassDescription* GetClassDescription(unsigned typeID) const;
    // The description registered under a class name, or null.
    IClassDescription* GetClassDescription(const char* name) const;

    static IClassDescription* m_pFirstClassInAutoLink;

private:
    std::map<QXString<char>, IClassDescription*> m_byName;
    std::vector<IClassDescription*> m_byType;
};

// The registry of the process: 89 type ids.
extern IMetaClassMgr MetaClassMgr;
