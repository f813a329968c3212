// Registration steps of the native table. The script bindings of the scene graph, the user interface and the
// system services fill theirs in when they are built; until then they register nothing.
#include "Interp/Native/NativeInterface.h"
#include "Interp/Native/TextNatives.h"

// The multi-line edit, then the text node and the single-line edit, then the font values.
void NativeInterface::initClassDefsText() {
    textnatives::addMultiLineEditNatives(*this);
    textnatives::addEditTextNatives(*this);
    textnatives::addFontNatives(*this);
}
