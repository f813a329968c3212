// ScriptHandles: what the owners of objects that scripts hold by resource handle need of the script machine.
// Such an object (a scene node, a mesh, a palette) calls ScriptHandles::forget(this) from its destructor, so
// that a script still holding its handle gets a clear failure instead of a dead pointer. Until the script
// machine starts there is nothing to forget and the call does nothing.
#pragma once

#include <cstdint>

class ScriptHandles {
public:
    // What a resource handle stands for. A native asks for the kind it works on; a handle of another kind
    // fails as a dead handle does. kOther is for objects handed to scripts only to be handed back (events).
    enum Kind : uint8_t {
        kOther = 0,
        kNode,
        kMesh,
        kVariant,
        kDictionary,
        kFontDescription,
        kFontStyle,
        kPalette,
        kVArray,
        kDataStore, // a learner's curriculum data store (supapi::DataStore)
    };

    virtual ~ScriptHandles() = default;
    // The object is being destroyed: its handle, and the handles of what it owns, stop naming anything.
    virtual void forgetObject(const void* object) = 0;

    // Tells the installed table; nothing when none is installed.
    static void forget(const void* object);
    // Installs the table (not owned); null removes it. `expected` guards a removal: the table is removed
    // only when it is still the installed one.
    static void install(ScriptHandles* table);
    static void uninstall(ScriptHandles* expected);
    static ScriptHandles* installed();
};
