// The multi-line edit's property commands: each applies one value of one run or row property over a
// selection (read-only, bold, italic, strike-through, underline, background and text colour, font name, point
// size, leading, font style, font description, horizontal alignment). Executing first takes the property's
// values over the selection, one per run (per row for the alignment) with that run's part of the selection;
// undo gives each part its old value back; redo applies the new value again without taking them anew.
#pragma once

#include <algorithm>

#include "AppFramework/Text/Edit/MleCommandTarget.h"

// How one property is read over a selection and applied to one.
template <class Property>
class MleRunPropertyCommand : public MLECommand {
public:
    using Value = typename Property::Value;

    MleRunPropertyCommand(MleCommandTarget* target, const TSelection& selection, const Value& value)
        : MLECommand(target->multiLineEdit()), m_target(target), m_selection(selection), m_value(value) {}

    const std::list<TSelection>& savedRanges() const { return m_savedRanges; }
    const std::vector<Value>& savedValues() const { return m_savedValues; }

protected:
    bool ExecuteImplementation() override {
        MleContentMgr& content = m_target->contentMgr();
        m_savedValues = Property::read(content, m_selection, m_savedRanges);
        if (Property::kClipToSelection)
            clipSavedRanges();
        Property::apply(content.activeColumn(), m_selection, m_value);
        content.markDirty();
        return true;
    }
    bool UndoImplementation() override {
        MleContentMgr& content = m_target->contentMgr();
        auto value = m_savedValues.begin();
        for (const TSelection& range : m_savedRanges) {
            if (value == m_savedValues.end())
                break;
            Property::apply(content.activeColumn(), range, Value(*value++));
            content.markDirty();
        }
        return true;
    }
    bool RedoImplementation() override {
        Property::apply(m_target->contentMgr().activeColumn(), m_selection, m_value);
        m_target->contentMgr().markDirty();
        return true;
    }

    MleCommandTarget* m_target;
    TSelection m_selection;

private:
    // The column answers with whole runs (rows); each keeps only its part of the selection, so undo never
    // touches text the command did not change.
    void clipSavedRanges() {
        const int lower = std::min(m_selection.Begin(), m_selection.End());
        const int upper = std::max(m_selection.Begin(), m_selection.End());
        for (TSelection& range : m_savedRanges) {
            const int begin = std::clamp(range.Begin(), lower, upper);
            range = TSelection(begin, std::clamp(range.End(), begin, upper));
        }
    }

    Value m_value;
    std::list<TSelection> m_savedRanges;
    std::vector<Value> m_savedValues;
};

namespace mleproperty {
// One per property: its value type, how its old values are read and how a value is applied.
#define MLE_RUN_PROPERTY(Name, Type, Clip)                                                                            \
    struct Name {                                                                                                \
        using Value = Type;                                                                                      \
        static constexpr bool kClipToSelection = Clip;                                                           \
        static std::vector<Type> read(MleContentMgr& content, const TSelection& selection,                      \
                                      std::list<TSelection>& ranges);                                            \
        static void apply(TCol& col, const TSelection& selection, const Type& value);                           \
    };
MLE_RUN_PROPERTY(ReadOnly, bool, true)
MLE_RUN_PROPERTY(Bold, bool, true)
MLE_RUN_PROPERTY(Italic, bool, true)
MLE_RUN_PROPERTY(Strikethru, bool, true)
MLE_RUN_PROPERTY(Underline, bool, true)
MLE_RUN_PROPERTY(BGColor, IRGB, true)
MLE_RUN_PROPERTY(TextColor, IRGB, true)
MLE_RUN_PROPERTY(FontName, QXString<char>, true)
MLE_RUN_PROPERTY(PtSize, int32_t, true)
MLE_RUN_PROPERTY(Leading, int32_t, true)
MLE_RUN_PROPERTY(FontStyle, IFontStyle, true)
MLE_RUN_PROPERTY(FontDesc, IFontDesc, true)
// Per row: the alignment of the whole paragraphs the selection touches; each row's whole range is kept, since
// a part of it cut to a selection that ends at the row's edge may be empty and align nothing.
MLE_RUN_PROPERTY(HorzAlign, int32_t, false)
#undef MLE_RUN_PROPERTY
} // namespace mleproperty

#define MLE_PROPERTY_COMMAND(Class, Property)                                                                   \
    class Class final : public MleRunPropertyCommand<mleproperty::Property> {                                   \
    public:                                                                                                      \
        using MleRunPropertyCommand::MleRunPropertyCommand;                                                      \
    };
MLE_PROPERTY_COMMAND(MLESetReadOnlyCommand, ReadOnly)
MLE_PROPERTY_COMMAND(MLESetBoldCommand, Bold)
MLE_PROPERTY_COMMAND(MLESetItalicCommand, Italic)
MLE_PROPERTY_COMMAND(MLESetStrikethruCommand, Strikethru)
MLE_PROPERTY_COMMAND(MLESetUnderlineCommand, Underline)
MLE_PROPERTY_COMMAND(MLESetBGColorCommand, BGColor)
MLE_PROPERTY_COMMAND(MLESetTextColorCommand, TextColor)
MLE_PROPERTY_COMMAND(MLESetFontNameCommand, FontName)
MLE_PROPERTY_COMMAND(MLESetPtSizeCommand, PtSize)
MLE_PROPERTY_COMMAND(MLESetLeadingCommand, Leading)
MLE_PROPERTY_COMMAND(MLESetFontDescCommand, FontDesc)
MLE_PROPERTY_COMMAND(MLESetHAlignCommand, HorzAlign)
#undef MLE_PROPERTY_COMMAND

// A font style carries a horizontal alignment, which the column gives to every row the selection touches; the
// runs' old styles do not hold the rows' alignments, so they are saved and given back as well.
class MLESetFontStyleCommand final : public MleRunPropertyCommand<mleproperty::FontStyle> {
public:
    using MleRunPropertyCommand::MleRunPropertyCommand;

protected:
    bool ExecuteImplementation() override;
    bool UndoImplementation() override;

private:
    std::list<TSelection> m_rowRanges;
    std::vector<int32_t> m_rowAlignments;
};
