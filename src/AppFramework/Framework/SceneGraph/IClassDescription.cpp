/*
 * Collects class descriptions in two stages. Each constructor only pushes its object onto a linked
 * list; a later walk over that list fills the tables the lookups read, so lookups depend on that
 * walk having run. The property tables are static and shared by all classes, while the class
 * tables belong to the manager object. Property names are matched by address, so a lookup needs an
 * interned name and interns the pieces it cuts from a dotted one.
 */
#include "AppFramework/Framework/SceneGraph/IClassDescription.h"

#include "Utils/Text/StringStream.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

// Zero-initialised static storage: valid before any description is constructed, whatever the order.
const _data_member_info* IClassDescription::s_arPropDefs[IClassDescription::kMaxPropIds];
int IClassDescription::s_iMaxPropID;
bool IClassDescription::s_bStaticInited;
std::map<const QXString<char>*, const _data_member_info*> IClassDescription::s_mapPropNameToInfo;
IClassDescription* IMetaClassMgr::m_pFirstClassInAutoLink;

// This object and the name map need constructors to run, and the language does not fix that order
// between source files; descriptions therefore touch neither while being constructed.
IMetaClassMgr MetaClassMgr(kSceneNodeTypeCount);

IClassDescription::IClassDescription(const char* name, IClassDescription* parent, unsigned size,
                                     CreateFn create, unsigned typeID, const _data_member_info** props)
    : m_name(name), m_typeID(typeID), m_pfnCreate(create), m_pParent(parent), m_size(size),
      m_pNextInAutoLink(IMetaClassMgr::m_pFirstClassInAutoLink), m_props(props) {
    if (!s_bStaticInited) {
        for (auto& entry : s_arPropDefs)
            entry = nullptr;
        s_iMaxPropID = 0;
        s_bStaticInited = true;
    }
    // The initialiser list has already saved the old head, so constructing A, then B, then C
    // leaves the list C, B, A.
    IMetaClassMgr::m_pFirstClassInAutoLink = this;
}

void IClassDescription::registerPropIDs(const _data_member_info** props) {
    if (props == nullptr)
        return;
    for (const _data_member_info** p = props; *p != nullptr; ++p) {
        const _data_member_info* info = *p;
        if (info->id >= kMaxPropIds) {
            StringStream ss;
            ss << "property id " << info->id << " is beyond the registry";
            throw IException(IException::kGeneral, ss.str());
        }
        // Names and ids treat duplicates differently: if records X and Y share id 7 and X comes
        // first, the name map gets X alone, while slot 7 ends up with Y.
        if (s_arPropDefs[info->id] == nullptr)
            s_mapPropNameToInfo.emplace(info->name, info);
        s_arPropDefs[info->id] = info;
        if (static_cast<int>(info->id) > s_iMaxPropID)
            s_iMaxPropID = static_cast<int>(info->id);
        if (info->subProps != nullptr)
            registerPropIDs(info->subProps);
    }
}

const _data_member_info* IClassDescription::GetPropertyInfoById(uint32_t id) {
    return id < kMaxPropIds ? s_arPropDefs[id] : nullptr;
}

const _data_member_info* IClassDescription::GetPropertyInfo(const QXString<char>* name) {
    if (name == nullptr)
        return nullptr;
    const size_t dot = name->find('.');
    if (dot == QXString<char>::npos) {
        auto it = s_mapPropNameToInfo.find(name);
        return it != s_mapPropNameToInfo.end() ? it->second : nullptr;
    }
    // For "a.b.c" the global map finds "a", and "b.c" is then searched only among the members of
    // that record.
    auto it = s_mapPropNameToInfo.find(UniqueString::Get(QXString<char>(name->substr(0, dot))));
    if (it == s_mapPropNameToInfo.end() || it->second->subProps == nullptr)
        return nullptr;
    return GetPropertyInfo(it->second->subProps, UniqueString::Get(QXString<char>(name->substr(dot + 1))));
}

const _data_member_info* IClassDescription::GetPropertyInfo(const _data_member_info** table,
                                                            const QXString<char>* name) {
    if (table == nullptr || name == nullptr)
        return nullptr;
    const size_t dot = name->find('.');
    for (const _data_member_info** p = table; *p != nullptr; ++p) {
        const _data_member_info* info = *p;
        if (info->name == name)
            return info;
        // The part before the dot is compared as text, so it needs no interning. A compound whose
        // members lack the rest does not end the search; later records are tried too.
        if (dot != QXString<char>::npos && info->subProps != nullptr &&
            info->name->compare(0, QXString<char>::npos, *name, 0, dot) == 0) {
            const _data_member_info* found =
                GetPropertyInfo(info->subProps, UniqueString::Get(QXString<char>(name->substr(dot + 1))));
            if (found != nullptr)
                return found;
        }
    }
    return nullptr;
}

bool ISceneGNodeClassDescription::AllowsChild(tSceneNodeType type) const {
    if (m_validChildren == nullptr)
        return false;
    for (const int32_t* t = m_validChildren; *t != kEndOfTypeList; ++t)
        if (*t == type)
            return true;
    return false;
}

void IMetaClassMgr::ProcessAutoLinkedClasses() {
    // Later registrations overwrite id slots but not names. If two descriptions share both, the
    // one constructed first ends up under the id and the one constructed last under the name.
    for (IClassDescription* d = m_pFirstClassInAutoLink; d != nullptr; d = d->m_pNextInAutoLink)
        RegisterClass(d);
}

bool IMetaClassMgr::RegisterClass(IClassDescription* description) {
    // Checked before anything is stored, so a refused description leaves the tables untouched;
    // with 89 slots the highest id accepted is 88.
    if (description->m_typeID >= m_byType.size()) {
        StringStream ss;
        ss << "class " << description->m_name << " has type id " << description->m_typeID
           << " beyond the registry";
        throw IException(IException::kGeneral, ss.str());
    }
    IClassDescription::registerPropIDs(description->m_props);
    m_byName.emplace(QXString<char>(description->m_name), description);
    m_byType[description->m_typeID] = description;
    return true;
}

IClassDescription* IMetaClassMgr::GetClassDescription(unsigned typeID) const {
    return typeID < m_byType.size() ? m_byType[typeID] : nullptr;
}

IClassDescription* IMetaClassMgr::GetClassDescription(const char* name) const {
    auto it = m_byName.find(QXString<char>(name != nullptr ? name : ""));
    return it != m_byName.end() ? it->second : nullptr;
}
