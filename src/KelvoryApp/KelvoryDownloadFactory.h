// KelvoryDownloadFactory: the download factory the program installs. While networking is ready it hands every
// creation to the built-in factory (AssetDownloadFactory: pack downloads, or loose downloads that ask the
// server and bring files local through the remote stores of the search path); while it is not (the network
// disabled, "GoOnline" false, or not started yet) to a local-only factory, so that scenes the local stores
// already hold still load and a start without a network does not fail on content it has.
#pragma once

#include "Res/Packs/IAssetDownload.h"
#include "Res/Packs/LocalOnlyDownloadFactory.h"

class KelvoryDownloadFactory : public IAssetDownloadFactory {
public:
    // `fileNameOf` names a scene's file for the local-only downloads.
    explicit KelvoryDownloadFactory(LocalOnlyDownloadFactory::FileNameOf fileNameOf);

    // Whether creations now go to the built-in factory (networking ready).
    static bool online();

protected:
    CountedPointer<IAssetDownload> makeProjectDownload(const QXString<char>& project,
                                                       const QXString<char>& asset, bool isBag,
                                                       const QXString<char>& bagName) override;
    CountedPointer<IAssetDownload> makeLooseDownload(const std::list<CountedPointer<IAssetDesc>>& assets,
                                                     const QXString<char>& name) override;
    CountedPointer<IAssetDownload> makeEmptyDownload() override;
    CountedPointer<IAssetDownload> makeStandaloneDownload(const QXString<char>& project,
                                                          const QXString<char>& name, bool isBag) override;

private:
    LocalOnlyDownloadFactory m_offline;
};
