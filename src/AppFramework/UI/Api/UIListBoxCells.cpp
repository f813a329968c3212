/*
 * Gives the interface's virtual destructor its one out-of-line definition.
 */
#include "AppFramework/UI/Api/UIListBoxCells.h"

UIListBoxCells::~UIListBoxCells() = default;
