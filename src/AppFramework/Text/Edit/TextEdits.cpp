/*
 * Hands three node classes the static CreateObject functions of the caret and the two edits; it
 * makes no object itself, and a repeated call sets the same functions.
 */
#include "AppFramework/Text/Edit/TextEdits.h"

#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "AppFramework/Text/Edit/UISingleLineEdit.h"
#include "AppFramework/Text/Edit/UITextCursor.h"

namespace TextEdits {

void Install() {
    NodeClasses::UITextCursor.SetCreateFunction(&UITextCursor::CreateObject);
    NodeClasses::UISingleLineEdit.SetCreateFunction(&UISingleLineEdit::CreateObject);
    NodeClasses::UIMultiLineEdit.SetCreateFunction(&UIMultiLineEdit::CreateObject);
}

} // namespace TextEdits
