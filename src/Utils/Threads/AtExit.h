// AtExit: the process-wide list of callbacks run once, newest first, when the application ends or restarts.
//
//     AtExit::addMethod(new FuncHandleG(&UniqueString::cleanup));
#pragma once

class FuncHandle;

class AtExit {
public:
    // Registers a handler ahead of those already registered; the list owns it. Null is ignored.
    static void addMethod(FuncHandle* handler);
    // Runs and deletes the handlers, newest first, until none is left; a handler registered meanwhile runs
    // next. An exception from a handler leaves execute, with that handler and the older ones still listed.
    static void execute();

    AtExit() = delete;
};
