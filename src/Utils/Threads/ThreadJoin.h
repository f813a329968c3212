// QX::tryJoin: the join of a joinable thread that never waits, for code that must not wait for a thread on
// its way out (its caller may hold locks that the ending thread's destructors take).
#pragma once

#include "Utils/Threads/Thread.h"

namespace QX {

// Thread::join for a thread that has already ended: true, the object deleted, when it had; false, at once,
// while it still runs. Throws as Thread::join does otherwise.
bool tryJoin(Thread* thread, void** result);

} // namespace QX
