// A multi-line edit stand-in for the edit commands: a content manager over a wide owner (no row wraps with
// the fixed-advance font), a real undo history, the caret, the selection and the scrolls asked for.
#pragma once

#include <memory>
#include <vector>

#include "AppFramework/Text/Edit/MleCommandTarget.h"
#include "AppFramework/Text/Edit/MleTextCommands.h"
#include "AppFramework/Text/Edit/MleUndoHistory.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"

namespace mletargetfake {

class WideOwner : public UIScreenComponent {
public:
    tRect<float> GetFinalizedWorldRect() override { return tRect<float>(0, 0, 1.0e6f, 1.0e6f); }
};

class Target : public MleCommandTarget {
public:
    explicit Target(int32_t version) : content(version), history(nullptr) {
        content.SetOwner(&owner);
        history.SetMaxUndoLevels(1000);
    }

    MleContentMgr& contentMgr() override { return content; }
    void MoveCursor(const TCursor& c) override { cursor = c; }
    void clearSelection() override {
        selection = TSelection();
        selected = false;
    }
    void SetSelection(const TSelection& s) override {
        selection = s;
        selected = true;
    }
    void ScrollToRelative(int, int dRow, bool, bool) override { scrolls.push_back(dRow); }
    bool ExecuteCommand(std::unique_ptr<MLECommand> command) override {
        return history.ExecuteCommand(std::move(command));
    }
    // The edit's whole-text replacement: the old text goes through a removal, the new one through an insertion.
    // An empty text is not inserted: its command would record nothing and refuse its undo, and with it the
    // undo of the step it belongs to.
    void SetMleText(const QXString<wchar_t>& text) override {
        const int range = GetRange();
        QXString<wchar_t> old;
        content.activeColumn().GetText(old, TSelection(0, range));
        if (old == text)
            return;
        if (range > 0)
            ExecuteCommand(std::make_unique<MLERemoveSelectionCommand>(this, TSelection(0, range), true));
        if (!text.empty())
            ExecuteCommand(std::make_unique<MLEInsertTextCommand>(this, TCursor(0, 0), text));
    }

    QXString<wchar_t> text(bool both = false) {
        content.updateIfDirty();
        QXString<wchar_t> out;
        content.activeColumn().GetFormattedText(out, both);
        return out;
    }

    WideOwner owner;
    MleContentMgr content;
    MleUndoHistory history;
    TCursor cursor;
    TSelection selection;
    bool selected = false;
    std::vector<int> scrolls;
};

} // namespace mletargetfake
