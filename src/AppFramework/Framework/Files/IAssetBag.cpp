#include "AppFramework/Framework/Files/IAssetBag.h"

#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "Utils/Log/AppLog.h"

const ISceneGNodeClassDescription& IAssetBag::GetClassInfoV() const {
    return NodeClasses::IAssetBag;
}

ISceneGNode* IAssetBag::Clone() const {
    auto* copy = new IAssetBag(*this);
    cloneChildren(copy);
    return copy;
}

void IAssetBag::Read(FileBase* file, Storage& in) {
    ISceneGraph::Read(file, in);
    m_file->GetSubkeys(m_subkeys);
    IOFinished();
    QX_LOG(7, "RT", "IAssetBag", "Read", "Read AssetBag: version=" << m_version << " " << GetFileName(false));
}

void IAssetBag::Write(Storage& out) {
    ISceneGraph::Write(out);
    IOFinished();
}

void IAssetBag::RegisterSharedResources(FileBase& fb) {
    ISceneGraph::RegisterSharedResources(fb);
    if (m_file)
        m_file->RegisterSubkeys(m_subkeys);
}
