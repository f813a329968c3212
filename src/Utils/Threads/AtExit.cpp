#include "Utils/Threads/AtExit.h"

#include <list>

#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/Mutex.h"

namespace {

// Made on first use and never destroyed: handlers are registered from static initialisers of any file and
// run during exit processing.
QX::Mutex& handlerMutex() {
    static QX::Mutex* mutex = new QX::Mutex;
    return *mutex;
}

// The handlers, newest first; null until the first registration and after execute.
std::list<FuncHandle*>* g_handlers = nullptr;

} // namespace

void AtExit::addMethod(FuncHandle* handler) {
    if (!handler)
        return;
    QX::MutexLock hold(handlerMutex());
    if (!g_handlers)
        g_handlers = new std::list<FuncHandle*>;
    g_handlers->push_front(handler);
}

void AtExit::execute() {
    QX::MutexLock hold(handlerMutex());
    while (g_handlers && !g_handlers->empty()) {
        FuncHandle* handler = g_handlers->front();
        handler->run(); // may register further handlers on this thread (the mutex lets its holder relock)
        // The handler may have registered others in front of itself: find it again.
        for (auto it = g_handlers->begin(); it != g_handlers->end(); ++it) {
            if (*it == handler) {
                g_handlers->erase(it);
                break;
            }
        }
        delete handler;
    }
    delete g_handlers;
    g_handlers = nullptr;
}
