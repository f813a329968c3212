// The natives of com.orrindal.VisualText (a text node, node type 39) and com.orrindal.SingleLineEdit (any
// edit through the edit-control interface: single-line edits, type 31, and multi-line edits, type 32).
#include "Interp/Native/NativeCall.h"
#include "Interp/Native/TextNatives.h"

namespace textnatives {

void addEditTextNatives(NativeInterface&) {}

} // namespace textnatives
