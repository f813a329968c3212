// FindMappedImageVisitor: collects the names of image files among the files that asset descriptors depend
// on, judged by their extension (exact spelling and case).
#pragma once

#include <cstdint>
#include <set>

#include "Supervisor/Api/ASupervisorVisitor.h"
#include "Utils/Text/QXString.h"

class FileVerRegistry;

class FindMappedImageVisitor : public ASupervisorVisitor {
public:
    FindMappedImageVisitor();

    // Takes the image names of every file list the descriptor depends on, in the order of its keys, while
    // the visitor keeps going; answers the keep-going flag.
    bool VisitAssetDesc(IAssetDesc* desc) override;
    // Adds the registry's file names that have a known image extension.
    void processFileVerList(const FileVerRegistry& files);
    // Whether the name ends in one of the known extensions (or is one).
    bool containsKnownExtension(const QXString<char>& name) const;

    std::set<QXString<char>> m_imageNames;

private:
    std::set<QXString<char>> m_extensions;
    std::set<uint64_t> m_extensionLengths;
};
