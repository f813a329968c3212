/*
 * Turns a whole-text read into a ranged one: a GetRange() of 5 asks for 0 to 6.
 */
#include "AppFramework/Text/TBase.h"

void TBase::GetText(QXString<wchar_t>& text) {
    GetText(text, TSelection(TCursor(0, 0), TCursor(GetRange() + 1, 0)));
}
