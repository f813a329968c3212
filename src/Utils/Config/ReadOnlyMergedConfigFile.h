// ReadOnlyMergedConfigFile: a MergedConfigFile view that is never written back: merging changes only the view
// in memory (routing files read with the files they include).
#pragma once

#include "Utils/Config/MergedConfigFile.h"

class ReadOnlyMergedConfigFile : public MergedConfigFile {
public:
    // Reads the file at once; a missing file gives an empty view.
    explicit ReadOnlyMergedConfigFile(const QXString<char>& path);

    // Writes nothing: clears the modified flag and reports success.
    bool commit() override;
};
