// Registration steps of the native table. The script bindings of the scene graph, the user interface and the
// system services fill theirs in when they are built; until then they register nothing.
#include "Interp/Native/NativeInterface.h"

void NativeInterface::initClassDefsSuper() {}
void NativeInterface::initClassDefsMail() {}
void NativeInterface::initClassDefsAdmin() {}
void NativeInterface::initClassDefsText() {}
void NativeInterface::initClassDefsPeerQuery() {}
void NativeInterface::initClassDefsMainSys() {}
void NativeInterface::initClassDefsMainApp() {}
void NativeInterface::initClassDefsMainDraw() {}
void NativeInterface::initClassDefsAudioEngine() {}
void NativeInterface::initClassDefsAudioChannel() {}
void NativeInterface::initClassDefsAudioProcessor() {}
void NativeInterface::initClassDefsAudioFileWriterProcessor() {}
