/*
 * Confines script file access to three application folders and keeps the directory searches that
 * scripts hold. A path is resolved to its real form, then compared with roots resolved the same
 * way. Searches live in a map that owns them, while a separate list of raw pointers records the
 * order in which streams were opened. Both must stay in step: a search leaves the list before its
 * object is deleted.
 */
#include "Interp/Native/ScriptDirSearches.h"

#include <climits>
#include <cstdlib>

#include "Interp/Native/NativeInterface.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/OS.h"

namespace {

bool resolvedPath(const QXString<char>& path, std::string& out) {
    if (path.empty())
        return false;
    char real[PATH_MAX];
    if (::realpath(path.c_str(), real) == nullptr)
        return false;
    out = real;
    return true;
}

bool isAtOrBelow(const std::string& path, const std::string& root) {
    if (path == root)
        return true;
    // The trailing slash keeps siblings out: for root "/data/app", "/data/app2/x" does not start
    // with "/data/app/". A root of "/" already ends in one.
    const std::string prefix = root == "/" ? root : root + "/";
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

std::vector<std::string> ScriptFileAccess::roots() {
    QXString<char> data, cache, resources;
    OS_GetSystemAppDataDir(data);
    OS_GetSystemAppCacheDir(cache);
    OS_GetAppResourceDir(resources);
    std::vector<std::string> out;
    for (const QXString<char>* root : {&data, &cache, &resources}) {
        std::string real;
        if (resolvedPath(*root, real))
            out.push_back(real);
    }
    return out;
}

bool ScriptFileAccess::resolve(const QXString<char>& path, std::string& resolved) {
    std::string real;
    if (!resolvedPath(path, real))
        return false;
    for (const std::string& root : roots())
        if (isAtOrBelow(real, root)) {
            resolved = real;
            return true;
        }
    QX_LOG(AppLog::kWarning, "RT", "NativeInterface", "ScriptFileAccess",
           "A script named a path outside the application's folders: " << path);
    return false;
}

ScriptDirSearches::~ScriptDirSearches() = default;

IDir* ScriptDirSearches::make() {
    auto search = std::make_unique<IDir>();
    IDir* made = search.get();
    m_searches.emplace(made, std::move(search));
    return made;
}

IDir* ScriptDirSearches::find(const void* pointer) const {
    auto found = m_searches.find(pointer);
    return found == m_searches.end() ? nullptr : found->second.get();
}

void ScriptDirSearches::opened(IDir* search) {
    // Reopening moves a search to the back instead of listing it twice.
    m_openOrder.remove(search);
    m_openOrder.push_back(search);
    // Counting first drops closed streams, so the loop closes only searches that are really open.
    // The closed ones stay in the map, and their pointers remain valid.
    size_t open = openCount();
    while (open > kMaxOpen) {
        IDir* oldest = m_openOrder.front();
        m_openOrder.pop_front();
        oldest->findClose();
        --open;
        QX_LOG(AppLog::kWarning, "RT", "NativeInterface", "IDir_findFirst",
               "More than " << kMaxOpen << " directory searches are open; the oldest was closed");
    }
}

size_t ScriptDirSearches::openCount() {
    // Streams that ended otherwise (findClose, a failed findFirst) leave the list here.
    for (auto it = m_openOrder.begin(); it != m_openOrder.end();)
        it = (*it)->isOpen() ? std::next(it) : m_openOrder.erase(it);
    return m_openOrder.size();
}

bool ScriptDirSearches::erase(IDir* search) {
    auto found = m_searches.find(search);
    if (found == m_searches.end())
        return false;
    // Must precede the deletion, since openCount() dereferences every pointer in the list.
    m_openOrder.remove(search);
    const bool closed = search->findClose();
    m_searches.erase(found);
    return closed;
}

void ScriptDirSearches::decRef(NativeInterface& bridge, int32_t handle) {
    // The entry is copied before the count drops, because a forgotten handle no longer yields its
    // kind or pointer.
    NativeInterface::NativeResource::Entry before;
    const bool known = bridge.m_resources.entry(handle, before);
    bridge.m_resources.decRef(handle);
    if (!known || !before.m_alive || before.m_kind != ScriptHandles::kDirSearch ||
        bridge.m_dirSearches == nullptr)
        return;
    NativeInterface::NativeResource::Entry after;
    // An entry that still exists means other references remain, so the search goes on.
    if (bridge.m_resources.entry(handle, after))
        return;
    if (IDir* search = bridge.m_dirSearches->find(before.m_pointer))
        bridge.m_dirSearches->erase(search);
}

ScriptDirSearches& NativeInterface::dirSearches() {
    // Created on first use, which is why decRef() checks for null.
    if (m_dirSearches == nullptr)
        m_dirSearches = std::make_unique<ScriptDirSearches>();
    return *m_dirSearches;
}
