// A runtime host for tests whose scenes run no scripts: it finds no script method, answers every call with an
// empty value and ignores input being disabled. A test's host derives from it and adds what it needs (a
// window, a client node, a camera target).
#pragma once

#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"

namespace testsupport {

class StubRuntimeHost : public NullRuntimeHost {};

} // namespace testsupport
