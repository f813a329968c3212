// AssetDownloadFactory: the download factory the program uses unless another one is installed
// (IAssetDownloadFactory's static creators fall back to it). With pack files in use (NetApp::sm_usePackFiles)
// a scene or asset bag comes through an IPackDownload; otherwise through an ILooseDownload of its
// descriptor, which the server is asked for first and the local stores second. Nothing is made before
// networking is ready or after IAssetDownloadFactory::Shutdown.
#pragma once

#include "Res/Assets/IAssetDesc.h"
#include "Res/Packs/IAssetDownload.h"

class AssetDownloadFactory : public IAssetDownloadFactory {
public:
    static AssetDownloadFactory& instance();

    // Public here, so that a factory of the program may hand its creations on to this one.
    CountedPointer<IAssetDownload> makeProjectDownload(const QXString<char>& project, const QXString<char>& asset,
                                                       bool isBag, const QXString<char>& subKey) override;
    CountedPointer<IAssetDownload> makeLooseDownload(const std::list<CountedPointer<IAssetDesc>>& descs,
                                                     const QXString<char>& name) override;
    CountedPointer<IAssetDownload> makeEmptyDownload() override;
    CountedPointer<IAssetDownload> makeStandaloneDownload(const QXString<char>& project, const QXString<char>& name,
                                                          bool isBag) override;
};

// Brings a descriptor's compiled file local (synchronously, through the default search path) before the
// descriptor opens it, and marks it local when it arrived.
class BringLocalAssetDescVisitor : public IAssetDescVisitor {
public:
    ~BringLocalAssetDescVisitor() override;
    void PreOpenStorage(IAssetDesc* desc) override;
    void OnRead(Storage&, IAssetDesc&) override {}
};
