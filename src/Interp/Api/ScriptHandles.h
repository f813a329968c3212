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
        kDirSearch,
        kUserLogin,
        kEvent,
        kAdminBridge,
        kAdminRequest,
        kEmailMessage,
        kPeerQuery,
        kDataStore, // a learner's curriculum data store (supapi::DataStore)
        kAudioChannel,   // a channel of the audio engine's pool (QXAudio::IAudioChannel)
        kAudioProcessor, // an audio processor or a channel's entry for one (QXAudio::IAudioProcessor)
    };

    virtual ~ScriptHandles() = default;
    // The object is being destroyed: its handle, and the handles of what it owns, stop naming anything.
    virtual void forgetObject(const void* object) = 0;

    // Tells the installed table; nothing when none is installed.
    static void forget(const void* object);
    // Installs the table (not owned); null removes it. `expected` guards a removal: the table is removed
    // only when it is still the installed one. Both return once no forget on another thread still uses the
    // table they replaced, so a table may be destroyed right after it is removed.
    static void install(ScriptHandles* table);
    static void uninstall(ScriptHandles* expected);
    static ScriptHandles* installed();

    // An object lent to scripts for the length of one call (a thread message's value, an input event): while
    // the guard lives the object has a handle of `kind`; afterwards the handle names nothing, unless the
    // object already had its handle before (then it stays as it was). Nothing when no table is installed.
    class Lent {
    public:
        Lent(const void* object, Kind kind);
        ~Lent();
        Lent(const Lent&) = delete;
        Lent& operator=(const Lent&) = delete;

    private:
        ScriptHandles* m_table = nullptr;
        const void* m_object = nullptr;
        bool m_made = false;
    };

protected:
    // The object's handle as `kind`; `made` tells whether the call gave it out (none by default).
    virtual int32_t lendObject(const void* /*object*/, Kind /*kind*/, bool& made) {
        made = false;
        return 0;
    }
};
