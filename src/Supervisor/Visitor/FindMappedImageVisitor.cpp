/*
 * Gathers image file names from asset descriptors into one sorted set without duplicates, by
 * passing each file list of a descriptor through an extension test.
 */
#include "Supervisor/Visitor/FindMappedImageVisitor.h"

#include "Res/Assets/IAssetDesc.h"
#include "Utils/Files/FileVer.h"

FindMappedImageVisitor::FindMappedImageVisitor()
    : m_extensions{".tif",      ".TIF",     ".pal",     ".tif.cmp", ".TIF.cmp", ".tiff.cmp",
                   ".TIFF.cmp", ".png.cmp", ".PNG.cmp", ".jpg.cmp", ".JPG.cmp", ".gif.cmp",
                   ".GIF.cmp",  ".bmp.cmp", ".BMP.cmp", ".psd.cmp", ".PSD.cmp"} {
    for (const QXString<char>& extension : m_extensions)
        m_extensionLengths.insert(extension.size());
}

bool FindMappedImageVisitor::VisitAssetDesc(IAssetDesc* desc) {
    if (desc && keepGoing())
        for (const auto& entry : desc->GetKeyedFileVerDepends())
            processFileVerList(entry.second);
    return keepGoing();
}

void FindMappedImageVisitor::processFileVerList(const FileVerRegistry& files) {
    FileVer ver;
    for (size_t i = 0; files.getEntryByIndex(i, ver); ++i)
        if (containsKnownExtension(ver.name))
            m_imageNames.insert(ver.name);
}

bool FindMappedImageVisitor::containsKnownExtension(const QXString<char>& name) const {
    // One set lookup per distinct extension length (4, 8 and 9) replaces a comparison with each
    // extension. "map.png.cmp" fails with ".cmp" and matches with ".png.cmp". "map.png" fails with
    // ".png", and is then looked up whole because it is shorter than 8.
    for (const uint64_t length : m_extensionLengths) {
        const QXString<char> tail(length < name.size() ? QXString<char>(name.substr(name.size() - length))
                                                       : name);
        if (m_extensions.count(tail) != 0)
            return true;
    }
    return false;
}
