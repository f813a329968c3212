// LocalOnlyDownloadFactory: the download factory of a program without a network. A standalone download of a
// scene or an asset bag succeeds exactly when a store of the asset path already holds its file; project and
// loose downloads cannot be made; an empty download is always complete.
#pragma once

#include <functional>

#include "Res/Packs/IAssetDownload.h"

class LocalOnlyDownloadFactory : public IAssetDownloadFactory {
public:
    // The file name of a scene, or of an asset bag (isBag), from its project and name.
    using FileNameOf =
        std::function<QXString<char>(const QXString<char>& project, const QXString<char>& name, bool isBag)>;

    explicit LocalOnlyDownloadFactory(FileNameOf fileNameOf,
                                      QXString<char> pathName = QXString<char>("default"));

    // Public here, so that a factory of the program may hand its creations on to this one.
    CountedPointer<IAssetDownload> makeProjectDownload(const QXString<char>&, const QXString<char>&, bool,
                                                       const QXString<char>&) override {
        return nullptr;
    }
    CountedPointer<IAssetDownload> makeLooseDownload(const std::list<CountedPointer<IAssetDesc>>&,
                                                     const QXString<char>&) override {
        return nullptr;
    }
    CountedPointer<IAssetDownload> makeEmptyDownload() override;
    // Looked up when it is first downloaded.
    CountedPointer<IAssetDownload> makeStandaloneDownload(const QXString<char>& project,
                                                          const QXString<char>& name, bool isBag) override;

private:
    FileNameOf m_fileNameOf;
    QXString<char> m_pathName;
};
