// com.orrindal.IFile (existence and the parts of a path) and com.orrindal.IDir (directory searches held by a
// script object in its field "m_handle"). Paths reach the file system only through ScriptFileAccess, so a
// script sees nothing outside the application's folders.
#include "Interp/Native/NativeCall.h"
#include "Interp/Native/ScriptDirSearches.h"
#include "Interp/Native/SysIoNatives.h"
#include "Utils/Files/IFile.h"
#include "Utils/Files/IPath.h"
#include "Utils/Text/UniqueString.h"

namespace sysionatives {

namespace {

const QXString<char> kSlash("/");

QXString<char> pathArgument(const NativeCall& call, uint32_t slot) {
    bool isNull = false;
    return call.stringOrNull(slot, isNull);
}

// The directory part of a path: empty without a "/", "/" for a path whose only "/" comes first.
QXString<char> directoryPart(const QXString<char>& path) {
    if (path.find_last_of(kSlash) == QXString<char>::npos)
        return QXString<char>();
    return IPath::pathName(path, false, kSlash, QXString<char>());
}

const QXString<char>* handleField() {
    static const QXString<char>* const name = UniqueString::Get("m_handle");
    return name;
}

// The search the receiver's "m_handle" names; with `create`, a new one stored there when it names none.
IDir* searchOf(const NativeCall& call, bool create) {
    const uint32_t receiver = call.raw(0);
    if (receiver == 0)
        call.fail("a null receiver");
    NativeInterface& bridge = call.bridge();
    const int32_t handle = int32_t(call.field(receiver, handleField()));
    void* pointer = nullptr;
    const auto found = bridge.m_resources.lookup(handle, ScriptHandles::kDirSearch, pointer);
    if (found == NativeInterface::NativeResource::Lookup::kFound)
        if (IDir* search = bridge.dirSearches().find(pointer))
            return search;
    if (!create)
        return nullptr;
    IDir* made = bridge.dirSearches().make();
    const JReference& entry = bridge.m_interpreter->m_handles[receiver];
    // A field naming something else is overwritten, never released: that handle is not the search's.
    if (found != NativeInterface::NativeResource::Lookup::kNone)
        bridge.putField(entry, handleField(), 0);
    bridge.m_resources.getHandle(made, ScriptHandles::kDirSearch);
    bridge.putFieldPointer(entry, handleField(), made);
    return made;
}

uint32_t pushName(const NativeCall& call, bool found, const QXString<char>& name) {
    return found ? call.pushString(name) : call.pushNull();
}

} // namespace

#define NATIVE(name)                                                                                         \
    uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

NATIVE(IFile_exists) {
    NativeCall call(bridge, sp, handles);
    std::string resolved;
    return call.pushBool(ScriptFileAccess::resolve(pathArgument(call, 0), resolved) &&
                         IFile::exists(QXString<char>(resolved)));
}

NATIVE(IFile_getPath) {
    NativeCall call(bridge, sp, handles);
    return call.pushString(directoryPart(pathArgument(call, 0)));
}

NATIVE(IFile_getBasename) {
    NativeCall call(bridge, sp, handles);
    return call.pushString(IPath::fileName(pathArgument(call, 0), kSlash));
}

// A search of the search path's directory (which must lie in the application's folders) for its pattern.
// The int only seeds the entry type the search reports; scripts never see it.
NATIVE(IDir_findFirst) {
    NativeCall call(bridge, sp, handles);
    const QXString<char> searchPath = pathArgument(call, 1);
    auto type = IDir::FileType(call.i(2));
    IDir* search = searchOf(call, true);
    // An earlier search's stream is closed whatever this one finds.
    search->findClose();
    const QXString<char> directory = directoryPart(searchPath);
    std::string resolved;
    if (directory.empty() || !ScriptFileAccess::resolve(directory, resolved))
        return call.pushNull();
    const QXString<char> pattern = IPath::fileName(searchPath, kSlash);
    QXString<char> name;
    const bool found = search->findFirst(
        (resolved == "/" ? QXString<char>() : QXString<char>(resolved)) + kSlash + pattern, name, type);
    if (search->isOpen())
        bridge.dirSearches().opened(search);
    return pushName(call, found, name);
}

NATIVE(IDir_findNext) {
    NativeCall call(bridge, sp, handles);
    auto type = IDir::FileType(call.i(1));
    IDir* search = searchOf(call, true);
    QXString<char> name;
    const bool found = search->findNext(name, type);
    return pushName(call, found, name);
}

NATIVE(IDir_findClose) {
    NativeCall call(bridge, sp, handles);
    IDir* search = searchOf(call, false);
    if (search == nullptr)
        return call.pushBool(false);
    const bool closed = bridge.dirSearches().erase(search);
    bridge.putFieldPointer(bridge.m_interpreter->m_handles[call.raw(0)], handleField(), nullptr);
    return call.pushBool(closed);
}

#undef NATIVE

} // namespace sysionatives
