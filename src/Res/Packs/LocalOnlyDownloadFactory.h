// LocalOnlyDownloadFactory: the download factory of a program without a network. A standalone download of a
// scene succeeds exactly when a store of the asset path already holds the scene's file; project and loose
// downloads cannot be made; an empty download is always complete.
#pragma once

#include <functional>

#include "Res/Packs/IAssetDownload.h"

class LocalOnlyDownloadFactory : public IAssetDownloadFactory {
public:
    // The file name of a scene from its project and name.
    using FileNameOf =
        std::function<QXString<char>(const QXString<char>& project, const QXString<char>& name)>;

    explicit LocalOnlyDownloadFactory(FileNameOf fileNameOf,
                                      QXString<char> pathName = QXString<char>("default"));

protected:
    CountedPointer<IAssetDownload> makeProjectDownload(const QXString<char>&, const QXString<char>&, bool,
                                                       const QXString<char>&) override {
        return nullptr;
    }
    CountedPointer<IAssetDownload> makeLooseDownload(const std::list<CountedPointer<IAssetDesc>>&,
                                                     const QXString<char>&) override {
        return nullptr;
    }
    CountedPointer<IAssetDownload> makeEmptyDownload() override;
    CountedPointer<IAssetDownload> makeStandaloneDownload(const QXString<char>& project,
                                                          const QXString<char>& name, bool wait) override;

private:
    FileNameOf m_fileNameOf;
    QXString<char> m_pathName;
};
