// MergedConfigFile: an INI configuration file into which whole sections of other INI files are copied on
// request (routing files that take in the files they include).
#pragma once

#include <set>

#include "Utils/Config/ConfigFile.h"

class MergedConfigFile : public ConfigFile {
public:
    // Reads the file at once; it counts as merged.
    MergedConfigFile(const QXString<char>& path, bool writable);

    // Replaces each section of this file by the section of the same name in the file at `path` (whole
    // sections, not key by key; this file becomes dirty). False, changing nothing, when that file was merged
    // before (this file's own path included) or is not readable.
    virtual bool mergeFile(const QXString<char>& path);
    // Merges the whole file when it was not merged before (mergeFile's result); otherwise reads it again and
    // replaces only `section`, false when the file does not have it.
    virtual bool mergeFileSection(const QXString<char>& path, const QXString<char>& section);

    // The paths merged so far, as absolute paths.
    const std::set<QXString<char>>& mergedFiles() const noexcept { return m_mergedFiles; }

protected:
    std::set<QXString<char>> m_mergedFiles;
};
