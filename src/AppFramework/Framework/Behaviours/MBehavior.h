// MBehavior, ACommandProcessor, MFocusTarget and MAbortableDrag: what a screen component asks of its behaviour
// children and what the runtime asks of a screen component or of a drag behaviour. A behaviour (interface id 7) is told of cursor, focus,
// command, input and visibility matters; a command processor (interface id 9) handles routed commands; a
// focus target is told when it gains or loses the focus (the runtime's focus code lives below the widgets,
// so it reaches components through this part).
#pragma once

struct IEvent;

class ICommandSGRoutedRequest;

class MBehavior {
public:
    static constexpr int kInterfaceId = 7;
    virtual ~MBehavior() = default;
    // A cursor kind (MCursorType_t); 0 for no preference.
    virtual int OnBehaviorSetCursor() { return 0; }
    // False refuses the focus for the component.
    virtual bool OnBehaviorFocusChange(bool) { return true; }
    virtual bool OnBehaviorCommandReq(ICommandSGRoutedRequest&) { return false; }
    virtual void OnInputEnabledChanged(bool) {}
    virtual void OnVisibilityChanged(bool) {}
};

class ACommandProcessor {
public:
    static constexpr int kInterfaceId = 9;
    virtual ~ACommandProcessor() = default;
    // True when the command was handled.
    virtual bool OnCommand(ICommandSGRoutedRequest& request) = 0;
};

class MFocusTarget {
public:
    virtual ~MFocusTarget() = default;
    // False refuses the focus (when `gained`).
    virtual bool OnFocusChange(bool gained) = 0;
};

// A drag the runtime may abort (Escape while an actor is dragged): the drag behaviour implements it.
class MAbortableDrag {
public:
    virtual ~MAbortableDrag() = default;
    virtual void AbortDrag(const IEvent* event) = 0;
};
