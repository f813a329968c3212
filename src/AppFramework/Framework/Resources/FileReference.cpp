/*
 * Stores references to files as indices into a table of names and revisions, and turns those
 * indices back into references on reading. The table is the one in the header of the open asset
 * file if there is one, otherwise the FileBase's own. Register a reference before writing it, with
 * the same replacement choice, so that the table holds the entry whose index is asked for.
 * Replacements come from one process-wide table, and an optional lookup supplies their revision.
 */
#include "AppFramework/Framework/Resources/FileReference.h"

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

namespace {

// Built on first use, so other static initialisers can call it in any order.
QXString<char>& fileRefCacheFolder() {
    static QXString<char> folder;
    return folder;
}

QXString<char>& fileRefDriveRoot() {
    static QXString<char> root("//assets/shared/");
    return root;
}

// Shared by the whole process. While it is null, replaced files keep revision 1.
FileReferenceReplacement::SandboxLookup g_fileRefSandboxLookup = nullptr;

// Stored in place of an index when there is no file; Read answers it with an empty name and
// revision 1.
constexpr uint32_t kNoFileReferenceIndex = 0xFFFFFFFFu;

} // namespace

void FileReference::Read(FileBase* file, Storage& in) {
    uint32_t index = 0;
    in >> index;
    if (index == kNoFileReferenceIndex) {
        name.clear();
        revision = 1;
        return;
    }
    // While a file is being read, its header's table of referenced files.
    if (KeyAssetFile* open = file != nullptr ? file->GetOpenFile() : nullptr) {
        FileVer stored;
        if (!open->fileVers().getEntryByIndex(index, stored)) {
            StringStream ss;
            ss << "file reference index " << index << " is not in the file's table";
            throw IException(IException::kGeneral, ss.str());
        }
        name = stored.name;
        // A stored revision of 0 is read as 1, here and in the table path below.
        revision = stored.revision == 0 ? 1 : stored.revision;
        return;
    }
    // With no file open for reading, the index refers to the FileBase's own table. A null file
    // ends in the exception too, unless the index was the one for no file.
    const FileVer* entry = file != nullptr ? file->GetFileVerTable().GetFileVer(index) : nullptr;
    if (entry == nullptr) {
        StringStream ss;
        ss << "file reference index " << index << " is not in the file's table";
        throw IException(IException::kGeneral, ss.str());
    }
    name = entry->name;
    revision = entry->revision == 0 ? 1 : entry->revision;
}

void FileReference::Write(FileBase* file, Storage& out) const {
    if (file == nullptr)
        throw IException(IException::kGeneral, "a file reference is written into a file");
    // While a file is being written, the index in the header's table that is written with it (a file the
    // table lacks is written as none).
    if (KeyAssetFile* open = file->GetOpenFile())
        out << open->GetFileVerID(*this);
    else
        out << file->GetFileVerTable().GetFileVerID(*this);
}

void FileReference::Write(FileBase* file, Storage& out, bool useReplacement) const {
    if (!useReplacement)
        return Write(file, out);
    if (file == nullptr)
        throw IException(IException::kGeneral, "a file reference is written into a file");
    // Not quiet, so a reference without a replacement reaches onReplacementNotFound, which may
    // still supply one.
    const FileVer effective = EffectiveFileVer(false);
    if (KeyAssetFile* open = file->GetOpenFile())
        out << open->GetFileVerID(effective);
    else
        out << file->GetFileVerTable().GetFileVerID(effective);
}

void FileReference::RegisterSharedResources(FileBase& file) const {
    if (KeyAssetFile* open = file.GetOpenFile()) {
        // With an open file, a reference with an empty name adds no entry to its table.
        if (!name.empty())
            open->RegisterFileVer(*this);
        return;
    }
    file.GetFileVerTable().RegisterFileVer(*this);
}

void FileReference::RegisterSharedResources(FileBase& file, bool useReplacement) const {
    if (!useReplacement)
        return RegisterSharedResources(file);
    // Uses the same effective name and revision as the replacing Write, so the index looked up
    // there belongs to this entry.
    const FileVer effective = EffectiveFileVer(false);
    if (effective.name.empty())
        return;
    if (KeyAssetFile* open = file.GetOpenFile())
        open->RegisterFileVer(effective);
    else
        file.GetFileVerTable().RegisterFileVer(effective);
}

FileVer FileReference::EffectiveFileVer(bool quiet) const {
    return FileReferenceReplacement::instance().Effective(*this, quiet);
}

// Swaps the cache folder for the drive root by length, without comparing the prefix. With folder
// "cache" and name "cache/a/b.bin", six characters are dropped and the root is put before
// "a/b.bin". A name no longer than the folder gives an empty result.
QXString<char> FileReference::GetActualFileName() const {
    const size_t cacheLength = GetCacheFolder().size();
    if (name.size() <= cacheLength)
        return QXString<char>();
    return GetDriveRoot() +
           QXString<char>(name.substr(cacheLength + 1 < name.size() ? cacheLength + 1 : name.size()));
}

// Give the folder without a trailing separator, since GetActualFileName drops one character beyond
// its length.
void FileReference::SetCacheFolder(const QXString<char>& folder) {
    fileRefCacheFolder() = folder;
}
const QXString<char>& FileReference::GetCacheFolder() {
    return fileRefCacheFolder();
}
// The root is joined directly to the rest of the name, so it has to end with its own separator.
void FileReference::SetDriveRoot(const QXString<char>& root) {
    fileRefDriveRoot() = root;
}
const QXString<char>& FileReference::GetDriveRoot() {
    return fileRefDriveRoot();
}

FileReferenceReplacement& FileReferenceReplacement::instance() {
    static FileReferenceReplacement table;
    return table;
}

// The never-replace set wins over the table. An empty replacement text counts as not found, and
// quiet then suppresses the onReplacementNotFound call.
bool FileReferenceReplacement::getReplacement(const FileVer& ver, QXString<char>& name, bool quiet) {
    if (m_neverReplace.count(ver) != 0)
        return false;
    auto it = m_replacements.find(ver);
    if (it != m_replacements.end() && !it->second.empty()) {
        name = it->second;
        return true;
    }
    return quiet ? false : onReplacementNotFound(ver, name);
}

FileVer FileReferenceReplacement::Effective(const FileVer& ver, bool quiet, bool* replaced) {
    QXString<char> replacement;
    const bool found = getReplacement(ver, replacement, quiet);
    if (replaced != nullptr)
        *replaced = found;
    if (!found)
        return ver;
    // The replacement takes revision 1 and the size of the file it stands for. Replacing revision
    // 7 of a 100-byte file gives revision 1 with size 100, or revision 12 if the lookup succeeds
    // and sets 12.
    FileVer effective(replacement, 1, ver.size);
    FileVer asked(replacement, 0, 0);
    if (g_fileRefSandboxLookup != nullptr && g_fileRefSandboxLookup(asked))
        effective.revision = asked.revision;
    return effective;
}

unsigned int FileReferenceReplacement::getFileVerList(const FileVerRegistry& source, FileVerRegistry& target,
                                                      bool quiet) {
    // Iterates over a copy, so adding to the target cannot disturb the loop even if both are the
    // same registry.
    std::vector<FileVer> entries;
    source.copyTo(entries);
    unsigned int replaced = 0;
    for (const FileVer& ver : entries) {
        bool wasReplaced = false;
        target.addOrUpdateEntry(Effective(ver, quiet, &wasReplaced));
        // Counts replaced source entries, so two files replaced by the same name count as two.
        if (wasReplaced)
            ++replaced;
    }
    return replaced;
}

void FileReferenceReplacement::SetSandboxLookup(SandboxLookup lookup) {
    g_fileRefSandboxLookup = lookup;
}

// Forgets both the replacements and the exemptions; the sandbox lookup stays set.
void FileReferenceReplacement::Clear() {
    m_replacements.clear();
    m_neverReplace.clear();
}
