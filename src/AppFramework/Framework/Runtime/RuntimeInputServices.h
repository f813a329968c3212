// RuntimeInputServices: what the input dispatch needs of the runtime's pause, tool, macro and overlay code
// and of the login: the Pause key, the routing-path and tool commands, macro recording, the user's rights
// and the system overlay's cursor. The default one asks the runtime itself (its pause, routing path, tools,
// macro recording and overlay scene) and the login's rights; tests install their own.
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
    virtual void CopyRoutingPathToClipboard(IRuntime& runtime);
    // Runs the tool a shortcut's command names; false when it names none.
    virtual bool ifToolCommandThenRun(IRuntime& runtime, ICommandSGRoutedRequest& request);
    // F9: whether macro recording may be toggled, and toggling it (the runtime refuses without the recorder).
    virtual bool IsMacroRecordingAllowed(IRuntime&) { return true; }
    virtual void ToggleMacroRecording(IRuntime& runtime);
    // Whether the logged-in user has the right (from the login's cached rights).
    virtual bool HasRight(const QXString<char>& right);

    // The system overlay's cursor: whether there is an overlay, showing its custom mouse, installing a
    // component as the cursor (null removes it), the cursor type and the pointer position.
    virtual bool HasOverlay(IRuntime& runtime);
    virtual void ShowCustomMouse(IRuntime& runtime, bool show);
    virtual void InstallCursor(IRuntime& runtime, ISceneGNode* cursor, int32_t type, const tPoint<float>* position);
    virtual void SetMouseCursor(IRuntime& runtime, int32_t type);
    virtual void SetMouseLocation(IRuntime& runtime, int x, int y);

    // The installed services (not owned); null puts the default back.
    static void install(RuntimeInputServices* services);
    static RuntimeInputServices& installed();
};
