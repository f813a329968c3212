// MleCommandTarget: what the edit commands ask of the multi-line edit they change: its content manager (and
// through it the active column), the caret, the selection, scrolling, its undo history and whole-text
// replacement. The multi-line edit implements it; tests implement it over a bare content manager.
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "AppFramework/Text/Edit/MLECommand.h"
#include "AppFramework/Text/Edit/MleContentMgr.h"

class TRun;

// Owned run copies, in text order.
using MleRunCopies = std::vector<std::unique_ptr<TRun>>;

// Copies of the runs of the active column that the selection touches, the first and last cut to it (a copy
// cut before the end of its run loses the run's hard return). Refreshes the layout first.
MleRunCopies MleCloneSelection(MleContentMgr& content, const TSelection& selection);

class MleCommandTarget {
public:
    virtual ~MleCommandTarget() = default;

    virtual MleContentMgr& contentMgr() = 0;
    // The edit itself, for the commands' base (null where the target is not a node).
    virtual UIMultiLineEdit* multiLineEdit() { return nullptr; }

    // Places the caret.
    virtual void MoveCursor(const TCursor& cursor) = 0;
    virtual void clearSelection() = 0;
    virtual void SetSelection(const TSelection& selection) = 0;
    virtual void ScrollToRelative(int dPosition, int dRow, bool moveCaret, bool updateScrollBar) = 0;
    // Executes the command and records it; a command that fails is destroyed.
    virtual bool ExecuteCommand(std::unique_ptr<MLECommand> command) = 0;
    // Replaces the whole text through recorded commands.
    virtual void SetMleText(const QXString<wchar_t>& text) = 0;

    // Refreshes the layout and gives the active column's character count.
    int GetRange() {
        contentMgr().updateIfDirty();
        return contentMgr().activeColumn().GetRange();
    }
    MleRunCopies CloneSelection(const TSelection& selection) { return MleCloneSelection(contentMgr(), selection); }
};
