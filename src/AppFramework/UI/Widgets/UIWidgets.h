// UIWidgets: puts the widgets at the scene graph's disposal: the node factory's create functions of the
// screen component and the window, the viewer widgets through which scene graphs build their viewer, and the
// maker of the layout frame's algorithms.
// Called once at start-up, before scenes are read.
#pragma once

namespace UIWidgets {
void Install();
// Takes the viewer widgets out again (the node factory keeps the create functions, ALayout its maker).
void Uninstall();
} // namespace UIWidgets
