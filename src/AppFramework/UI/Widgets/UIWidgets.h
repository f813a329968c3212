// UIWidgets: puts the widgets at the scene graph's disposal: the node factory's create functions of the
// screen component and the window, and the viewer widgets through which scene graphs build their viewer.
// Called once at start-up, before scenes are read.
#pragma once

namespace UIWidgets {
void Install();
// Takes the viewer widgets out again (the node factory keeps the create functions).
void Uninstall();
} // namespace UIWidgets
