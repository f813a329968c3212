// Registration steps of the native table. The script bindings of the scene graph, the user interface and the
// system services fill theirs in when they are built; until then they register nothing.
#include "Interp/Native/NativeInterface.h"

void NativeInterface::initClassDefsText() {}
