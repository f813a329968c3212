// The script bindings of the widget layer: the list box natives (ListBoxNatives.cpp), the value-factory
// natives (FactoryNatives.cpp) and the behaviour natives (BehaviorNatives.cpp). The factory file registers
// its classes and then the behaviour classes, in one registration step.
#pragma once

#include <cstdint>
#include <memory>

#include "Interp/Native/NativeInterface.h"

class UIListBox;

namespace uinatives {

// Scrolls `row` into view: nothing for a row outside the list or one entirely visible; a row above the view
// becomes the first visible row, one below it the last entirely visible row.
void LB_ShowRow(UIListBox& list, int row);

// The behaviour classes (ButtonBehavior, DropBehavior, RadioButtonBehavior, DragBehavior), in that order.
void addBehaviorNatives(NativeInterface& bridge);

} // namespace uinatives
