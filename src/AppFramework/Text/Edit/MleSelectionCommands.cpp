/*
 * Supplies the read and apply halves that the property command template relies on, and the font
 * style command's extra handling of row alignments. Reading yields ranges and values in matching
 * order, which undo walks side by side; applying calls one setter on the column. The run
 * properties share a macro, while the alignment, kept per row, has its own read call.
 */
#include "AppFramework/Text/Edit/MleSelectionCommands.h"

namespace mleproperty {

// code is an MleContentMgr enumerator, field the member of the parse result that holds the values,
// and setter a whole expression pasted into apply. It must therefore use the parameter names col,
// selection and value; the argument order differs between setters.
#define MLE_RUN_PROPERTY_IMPL(Name, Type, code, field, setter)                                                   \
    std::vector<Type> Name::read(MleContentMgr& content, const TSelection& selection,                           \
                                 std::list<TSelection>& ranges) {                                                \
        return content.parseRunProps(MleContentMgr::code, selection, ranges).field;                               \
    }                                                                                                            \
    void Name::apply(TCol& col, const TSelection& selection, const Type& value) { setter; }

MLE_RUN_PROPERTY_IMPL(ReadOnly, bool, kReadOnly, readOnly, col.SetReadOnly(selection, value))
MLE_RUN_PROPERTY_IMPL(Bold, bool, kBold, bold, col.SetBold(selection, value))
MLE_RUN_PROPERTY_IMPL(Italic, bool, kItalic, italic, col.SetItalic(selection, value))
MLE_RUN_PROPERTY_IMPL(Strikethru, bool, kStrikethru, strikethru, col.SetStrike(selection, value))
MLE_RUN_PROPERTY_IMPL(Underline, bool, kUnderline, underline, col.SetUnderline(selection, value))
MLE_RUN_PROPERTY_IMPL(BGColor, IRGB, kBGColor, bgColors, col.SetBGColor(selection, value))
MLE_RUN_PROPERTY_IMPL(TextColor, IRGB, kTextColor, textColors, col.SetTextColor(selection, value))
MLE_RUN_PROPERTY_IMPL(FontName, QXString<char>, kFontName, fontNames, col.SetFontName(selection, value))
MLE_RUN_PROPERTY_IMPL(PtSize, int32_t, kPtSize, ptSizes, col.SetPtSize(selection, value))
MLE_RUN_PROPERTY_IMPL(Leading, int32_t, kLeading, leadings, col.SetLeading(selection, value))
MLE_RUN_PROPERTY_IMPL(FontStyle, IFontStyle, kFontStyle, fontStyles, col.SetFontStyle(value, selection))
MLE_RUN_PROPERTY_IMPL(FontDesc, IFontDesc, kFontDesc, fontDescs, col.SetFontDesc(value, selection))
#undef MLE_RUN_PROPERTY_IMPL

std::vector<int32_t> HorzAlign::read(MleContentMgr& content, const TSelection& selection,
                                     std::list<TSelection>& ranges) {
    std::vector<int32_t> alignments;
    content.GetHorzAlign(selection, ranges, alignments);
    return alignments;
}

void HorzAlign::apply(TCol& col, const TSelection& selection, const int32_t& value) {
    col.SetHorzAlign(selection, value);
}

} // namespace mleproperty

bool MLESetFontStyleCommand::ExecuteImplementation() {
    // Has to be read before the base class applies the new style, which changes the rows'
    // alignments.
    m_rowAlignments = mleproperty::HorzAlign::read(m_target->contentMgr(), m_selection, m_rowRanges);
    return MleRunPropertyCommand::ExecuteImplementation();
}

bool MLESetFontStyleCommand::UndoImplementation() {
    // The old styles go back first, because applying a style sets its rows' alignment again; the
    // saved alignments must come last to hold.
    MleRunPropertyCommand::UndoImplementation();
    auto alignment = m_rowAlignments.begin();
    for (const TSelection& row : m_rowRanges) {
        if (alignment == m_rowAlignments.end())
            break;
        mleproperty::HorzAlign::apply(m_target->contentMgr().activeColumn(), row, *alignment++);
    }
    m_target->contentMgr().markDirty();
    return true;
}
