// TextEdits: gives the node factory the create functions of the text caret, the single-line edit and the
// multi-line edit. Called once at start-up, before the runtime makes its caret and before scenes are read.
#pragma once

namespace TextEdits {
void Install();
} // namespace TextEdits
