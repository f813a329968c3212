// What the file and directory natives of scripts may reach, and the directory searches scripts hold.
//
// ScriptFileAccess: scripts name files by path, and a path from a script never steers the program outside the
// application's own folders. A path is resolved (symbolic links, "." and "..", relative to the working
// directory) and is usable only when the result is one of the allowed roots or lies below one: the data
// directory, the cache directory and the resource directory (each resolved the same way). Everything else
// reads as missing.
//
// ScriptDirSearches: the directory searches (IDir objects) of one bridge, each named by a resource handle of
// kind kDirSearch held in a script object's "m_handle". The table owns them: a search ends when its script
// calls "findClose", when the handle's count reaches zero through "DecRef", when the bridge ends, and, for
// its directory stream only, when more than kMaxOpen searches have a stream open (the oldest is closed,
// logged), so that searches scripts never close cannot exhaust the process's descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Utils/Files/IDir.h"
#include "Utils/Text/QXString.h"

class NativeInterface;

class ScriptFileAccess {
public:
    // The resolved path when `path` resolves to an allowed root or below; false (nothing written) otherwise,
    // including paths that do not exist.
    static bool resolve(const QXString<char>& path, std::string& resolved);
    // The allowed roots, resolved; roots that do not exist are left out.
    static std::vector<std::string> roots();
};

class ScriptDirSearches {
public:
    static constexpr size_t kMaxOpen = 64;

    ScriptDirSearches() = default;
    ~ScriptDirSearches();
    ScriptDirSearches(const ScriptDirSearches&) = delete;
    ScriptDirSearches& operator=(const ScriptDirSearches&) = delete;

    // A new search object without a stream, owned by the table.
    IDir* make();
    // The search behind `pointer` when the table holds it; null otherwise.
    IDir* find(const void* pointer) const;
    // The search just opened its stream (or reopened it): it becomes the newest open one, and the oldest open
    // streams beyond kMaxOpen are closed.
    void opened(IDir* search);
    // Ends the search: its stream is closed and the object deleted. The result of closing the stream (false
    // when none was open).
    bool erase(IDir* search);
    // Searches with an open stream.
    size_t openCount();
    size_t size() const { return m_searches.size(); }

    // "DecRef" of a script: lowers the handle's count (NativeResource::decRef); when that forgot the handle
    // of a search, the search ends.
    static void decRef(NativeInterface& bridge, int32_t handle);

private:
    std::unordered_map<const void*, std::unique_ptr<IDir>> m_searches;
    // Searches whose stream was opened, oldest first (streams closed meanwhile are dropped lazily).
    std::list<IDir*> m_openOrder;
};
