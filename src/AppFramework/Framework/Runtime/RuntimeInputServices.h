// RuntimeInputServices: what the input dispatch needs of the runtime's pause, tool, macro and overlay code
// and of the login: the Pause key, the routing-path and tool commands, macro recording, the user's rights
// and the system overlay's cursor. The installed one (by default pausing through IRuntime::Pause and
// Resume, the login's rights, and no overlay) may be replaced by that code and by tests.
#pragma once

#include <cstdint>

#include "AppFramework/Utils/tPoint.h"
#include "Utils/Text/QXString.h"

class ICommandSGRoutedRequest;
class IRuntime;
class ISceneGNode;

class RuntimeInputServices {
public:
    virtual ~RuntimeInputServices() = default;

    // The Pause key: pauses, or resumes a paused runtime.
    virtual void OnPauseKey(IRuntime& runtime);
    virtual void CopyRoutingPathToClipboard(IRuntime&) {}
    // Runs the tool a shortcut's command names; false when it names none.
    virtual bool ifToolCommandThenRun(ICommandSGRoutedRequest&) { return false; }
    // F9: whether macro recording is allowed (not without the macro recorder), and toggling it.
    virtual bool IsMacroRecordingAllowed() { return false; }
    virtual void ToggleMacroRecording() {}
    // Whether the logged-in user has the right (from the login's cached rights).
    virtual bool HasRight(const QXString<char>& right);

    // The system overlay's cursor: whether there is an overlay, showing its custom mouse, installing a
    // component as the cursor (null removes it), the cursor type and the pointer position.
    virtual bool HasOverlay() { return false; }
    virtual void ShowCustomMouse(bool) {}
    virtual void InstallCursor(ISceneGNode*, int32_t /*type*/, const tPoint<float>* /*position*/) {}
    virtual void SetMouseCursor(int32_t /*type*/) {}
    virtual void SetMouseLocation(int /*x*/, int /*y*/) {}

    // The installed services (not owned); null puts the default back.
    static void install(RuntimeInputServices* services);
    static RuntimeInputServices& installed();
};
