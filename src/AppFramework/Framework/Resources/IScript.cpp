/*
 * Keeps a script's file name and revision in a scene node, answering property queries and moving
 * both to and from the scene stream. Write and Read must stay in step, because the stream is
 * consumed strictly in the order it was written.
 */
#include "AppFramework/Framework/Resources/IScript.h"

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "Utils/Storage/Storage.h"

const ISceneGNodeClassDescription& IScript::GetClassInfoS() {
    return NodeClasses::IScript;
}

unsigned int IScript::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (unsigned int n = ISceneGNode::Get(info, out, as))
        return n;
    if (info == &g_PropDef_Filename) {
        out.emplace_back(nullptr, info, IVariant(m_scriptFile.GetCacheName()));
        return 1;
    }
    if (info == &g_PropDef_Version) {
        out.emplace_back(nullptr, info, IVariant(static_cast<int>(m_scriptFile.revision)));
        return 1;
    }
    return ISceneGNode::Get(info, out, as);
}

void IScript::Visit(IVisitor& visitor) {
    visitor.Visit_IScript(*this);
}

void IScript::Write(Storage& out) {
    // The node base's record goes first because Read hands the stream to the base before taking
    // the name.
    ISceneGNode::Write(out);
    out << m_scriptFile.name << static_cast<unsigned int>(m_scriptFile.revision) << 0u;
}

void IScript::Read(FileBase* file, Storage& in) {
    ISceneGNode::Read(file, in);
    QXString<char> name;
    unsigned int revision = 0, legacyCount = 0;
    in >> name >> revision >> legacyCount;
    m_scriptFile.name = name;
    m_scriptFile.revision = revision;
    // Each legacy entry is read from the stream before the next, so a count larger than the data ends in the
    // stream's read error, without allocating anything.
    const bool withFlag = NodeProps::formatVersionOf(file) >= 0x90000;
    // The entries are discarded, but their bytes must be consumed so that whatever follows is read
    // from the right position. A count of 2 at version 0x90000 takes four numbers and two bools.
    for (unsigned int i = 0; i < legacyCount; ++i) {
        unsigned int first = 0, second = 0;
        in >> first >> second;
        if (withFlag) {
            bool flag = false;
            in >> flag;
        }
    }
}
