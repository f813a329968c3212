// IAssetBag: the scene graph of an asset-bag file (".iab"), whose sub-key list travels in the file's header
// tables. Reading and writing release the file layer at the end.
#pragma once

#include <list>

#include "AppFramework/Framework/Files/ISceneGraph.h"

class IAssetBag : public ISceneGraph {
public:
    explicit IAssetBag(const char* name = nullptr) : ISceneGraph(name) {}
    IAssetBag(const IAssetBag& other) = default;

    const ISceneGNodeClassDescription& GetClassInfoV() const override;
    static void* CreateObject() { return static_cast<ISceneGNode*>(new IAssetBag()); }
    ISceneGNode* Clone() const override;

    KeyAssetFile::supportedType GetSigType() const override { return KeyAssetFile::kAssetBagRuntime; }
    void Read(FileBase* file, Storage& in) override;
    void Write(Storage& out) override;
    using FileBase::RegisterSharedResources;
    void RegisterSharedResources(FileBase& fb) override;

    const std::list<QXString<char>>& GetSubkeys() const { return m_subkeys; }
    void SetSubkeys(const std::list<QXString<char>>& keys) { m_subkeys = keys; }

private:
    std::list<QXString<char>> m_subkeys;
};
