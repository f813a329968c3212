/*
 * Lays out a multi-line edit's content on demand and answers questions about its rows and runs.
 * Changes set two pending flags; updateIfDirty lays out again when the reflow flag is set or the
 * owner has moved, either straight into the owner's rectangle or through sizeRectToContent, which
 * measures the text and derives the box. The row, run and alignment queries and Write refresh the
 * layout before reading the column. Read and OnChildRemoved change the rows as they stand and
 * leave the layout to the next refresh.
 */
#include "AppFramework/Text/Edit/MleContentMgr.h"

#include <algorithm>
#include <cmath>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Text/TGraphic.h"
#include "AppFramework/Text/TGraphic2.h"
#include "AppFramework/Text/TRow.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Utils/Storage/Storage.h"

namespace {
constexpr uint8_t kBoldBit = 0x01;
constexpr uint8_t kItalicBit = 0x02;
constexpr uint8_t kUnderlineBit = 0x04;
constexpr uint8_t kStrikethruBit = 0x08;
// The lowest format version at which Read expects the four constraints after the column.
constexpr uint32_t kConstraintsFormat = 0x90032;
// The largest width or height the constraint box takes, in pixels: constraints come from files and scripts,
// and layout works in integer pixels.
constexpr uint32_t kMaxExtent = 1u << 24;

float extent(uint32_t pixels) {
    // The clamp comes before the conversion; up to this limit a float holds every whole number
    // exactly.
    return float(std::min(pixels, kMaxExtent));
}
} // namespace

MleContentMgr::MleContentMgr(int32_t version) : m_version(version) {}

void MleContentMgr::markDirty() {
    // The flags are set before the owner is told, so a layout query made from its callback already
    // sees the change.
    setPending();
    if (m_sizeToConstraints && m_owner)
        m_owner->OnBoundsChanged();
}

TTextUpdateContext MleContentMgr::contextOver(const tRect<float>& rect) const {
    return TTextUpdateContext(m_owner, rect, &m_scroll, TTextUpdateContext::kAllRows, TTextUpdateContext::kAllRows,
                              uint32_t(m_tabSize));
}

void MleContentMgr::layOutColumn(const tRect<float>& rect) {
    TCol& col = activeColumn();
    col.SetColRect(rect);
    col.SetForReflow(0);
    col.UpdateText(contextOver(rect));
}

void MleContentMgr::updateIfDirty() {
    if (m_sizeToConstraints) {
        tPoint<float> location(0, 0);
        if (m_owner)
            m_owner->GetLocation(location);
        // When sizing to constraints the owner's location is the input and the rectangle the
        // result, so only the location is compared here.
        if (location.x != m_anchor.x || location.y != m_anchor.y)
            setPending();
        else if (!m_reflowPending)
            return;
        // sizeRectToContent places the box around m_anchor, so the new location must be stored
        // first.
        m_anchor = location;
        sizeRectToContent(m_contentRect);
    } else {
        // Without an owner the last rectangle is compared with itself, and only the pending flag
        // can cause a layout.
        tRect<float> rect = m_owner ? m_owner->GetFinalizedWorldRect() : m_contentRect;
        if (rect.left != m_contentRect.left || rect.top != m_contentRect.top || rect.right != m_contentRect.right ||
            rect.bottom != m_contentRect.bottom)
            setPending();
        else if (!m_reflowPending)
            return;
        layOutColumn(rect);
        m_contentRect = rect;
    }
    // The placeholder is aligned inside m_contentRect, so it has to wait until both branches above
    // have settled that rectangle.
    if (activeColumn().GetRange() == 0 && !m_editDescription.empty())
        layOutPlaceholder();
    // Only the reflow flag is cleared; the redraw flag stays up until takeRedrawPending collects
    // it.
    m_reflowPending = false;
}

void MleContentMgr::layOutPlaceholder() {
    TCol& col = activeColumn();
    IFontDesc desc;
    col.GetDefaultFontDesc(desc);
    desc.m_effects = uint8_t(desc.m_effects | kItalicBit);
    IFontStyle style;
    col.GetDefaultFontStyle(style);
    style.m_textColor = IRGB(178, 178, 178, 255);
    m_placeholder.SetText(m_editDescription);
    m_placeholder.SetFontDesc(desc);
    m_placeholder.SetFontStyle(style);
    m_placeholder.UpdateText(contextOver(m_contentRect));
    const float span = m_contentRect.right - m_contentRect.left;
    const unsigned width = m_placeholder.GetWidth();
    int offset = 0;
    // Alignment 1 centres and 2 sets the text to the right. With a span of 200 and a width of 51,
    // centring gives 100 - 25 = 75 and right alignment 149.
    if (style.m_horzAlign == 1)
        offset = int(span * 0.5f - float(width / 2u));
    else if (style.m_horzAlign == 2)
        offset = int(span - float(width));
    m_placeholder.SetAlignOffset(tPoint<float>(m_contentRect.left + float(offset), m_contentRect.top));
}

void MleContentMgr::sizeRectToContent(tRect<float>& rect) {
    TCol& col = activeColumn();
    const tRect<float> big = TCol2::BigRect();
    float width;
    // Equal limits fix the width, so the measuring pass is skipped.
    if (m_minWidth == m_maxWidth) {
        layOutColumn(tRect<float>(0, 0, extent(m_minWidth), big.bottom));
        width = extent(m_minWidth);
    } else {
        // The first pass uses the big rectangle to find the widest row. With limits 100 and 300, a
        // measured 180 is kept, while 40 becomes 100 and 450 becomes 300; in those two cases the
        // text is laid out again, since the new width may break rows differently.
        layOutColumn(big);
        const unsigned measured = col.GetMaxRowWidth();
        if (measured < m_minWidth || measured > m_maxWidth) {
            const uint32_t limit = measured < m_minWidth ? m_minWidth : m_maxWidth;
            layOutColumn(tRect<float>(0, 0, extent(limit), big.bottom));
            width = extent(limit);
        } else {
            width = float(measured);
        }
    }

    // Counted only after the width is settled, because the width decides how many rows the text
    // takes.
    const unsigned n = col.GetRowCount();
    float height;
    float reference;
    if (n < m_minRows) {
        // Rows missing from the minimum are as high as the last row (an empty column gets its first row).
        TRow* last = col.GetOrAddRow(n == 0 ? 0u : n - 1);
        const float rowHeight = last ? float(last->GetHeight()) : 0.0f;
        // One row 20 pixels high with a minimum of three gives 20 + 2 * 20 = 60.
        height = float(col.GetTotalRowHeight(n)) + float(m_minRows - n) * rowHeight;
        // The scroll row moves back by the number of missing rows, but not below 0. The 64-bit
        // arithmetic keeps the mix of signed and unsigned values from wrapping.
        m_scroll.y = int(std::max<int64_t>(0, int64_t(m_scroll.y) - int64_t(m_minRows - n)));
        reference = height;
    } else {
        // Past m_maxRows the box stops growing. The reference height covers the minimum rows only,
        // so that the top edge stays put while rows are added between the minimum and the maximum.
        height = float(col.GetTotalRowHeight(std::min(n, m_maxRows)));
        reference = float(col.GetTotalRowHeight(m_minRows));
    }

    height = std::min(height, float(kMaxExtent));
    reference = std::min(reference, float(kMaxExtent));
    // Half the minimum width is used, not half the final width, so a wider box grows to the right:
    // an anchor at 400 with a minimum of 100 gives a left edge of 350 at any width.
    const float left = m_anchor.x - float(std::min(m_minWidth, kMaxExtent) / 2u);
    // Half the whole pixels of the reference height, in floats: constraints read from a file may make it
    // larger than any integer.
    const float top = m_anchor.y - std::floor(std::floor(reference) / 2.0f);
    // With an anchor at y 300, rows of 20 pixels, a minimum of 3 and 5 rows shown, the reference
    // is 60 and the height 100, so the box runs from 270 to 370.
    rect = tRect<float>(left, top, left + width, top + height);
    // The earlier passes were laid out away from the final place, so the column is laid out once
    // more in the finished box.
    layOutColumn(rect);
}

std::vector<MleContentMgr::PropertyId> MleContentMgr::SetSizeToConstraints(const int32_t* minWidth,
                                                                           const int32_t* maxWidth,
                                                                           const int32_t* minRows,
                                                                           const int32_t* maxRows) {
    const int32_t values[4] = {minWidth ? *minWidth : int32_t(m_minWidth), maxWidth ? *maxWidth : int32_t(m_maxWidth),
                               minRows ? *minRows : int32_t(m_minRows), maxRows ? *maxRows : int32_t(m_maxRows)};
    uint32_t* fields[4] = {&m_minWidth, &m_maxWidth, &m_minRows, &m_maxRows};
    const bool given[4] = {minWidth != nullptr, maxWidth != nullptr, minRows != nullptr, maxRows != nullptr};
    const PropertyId ids[4] = {kMinWidth, kMaxWidth, kMinRows, kMaxRows};

    bool same = true;
    for (int i = 0; i < 4; ++i)
        same = same && uint32_t(values[i]) == *fields[i];
    if (same)
        return {};

    std::vector<PropertyId> changed;
    // Checked as signed numbers, so a negative argument is refused before it could turn into a
    // huge unsigned one. From the defaults, a minimum width of 200 given alone exceeds the maximum
    // of 100: nothing is stored, and kMinWidth and kSizeToConstraints are returned.
    const bool valid = values[0] >= 0 && values[0] <= values[1] && values[2] >= 0 && values[2] <= values[3];
    for (int i = 0; i < 4; ++i) {
        if (valid) {
            if (uint32_t(values[i]) != *fields[i])
                changed.push_back(ids[i]);
        } else if (given[i]) {
            changed.push_back(ids[i]);
        }
    }
    if (valid)
        for (int i = 0; i < 4; ++i)
            *fields[i] = uint32_t(values[i]);
    changed.push_back(kSizeToConstraints);
    markDirty();
    return changed;
}

bool MleContentMgr::IsRowVisible(unsigned row, const tRect<float>& rect, bool partial) {
    updateIfDirty();
    TRow* r = activeColumn().GetRowPtr(row);
    if (!r)
        return false;
    const float top = r->GetLocation().y;
    const float bottom = top + float(r->GetHeight());
    if (top >= rect.top && bottom <= rect.bottom)
        return true;
    if (!partial)
        return false;
    // Both bounds are inclusive: a row from 100 to 120 counts as partly visible in a rectangle
    // that ends at 100.
    return (top >= rect.top && top <= rect.bottom) || (bottom >= rect.top && bottom <= rect.bottom);
}

void MleContentMgr::SetEditDescription(const QXString<wchar_t>& text) {
    // Setting the same text again must not cost a new layout.
    if (text == m_editDescription)
        return;
    m_editDescription = text;
    markDirty();
}

MleContentMgr::ParsedRunProps MleContentMgr::parseRunProps(RUN_PROP_NAME which, const TSelection& selection,
                                                           std::list<TSelection>& ranges) {
    ranges.clear();
    updateIfDirty();
    std::list<TRun*> runs;
    activeColumn().GetRunsInSelection(runs, ranges, selection);
    ParsedRunProps out;
    for (TRun* run : runs) {
        const IFontDesc& desc = run->GetFontDesc();
        const IFontStyle& style = run->GetFontStyle();
        // A value outside the enum matches no case and leaves the lists empty, though `ranges` has
        // been filled by then.
        switch (which) {
        case kReadOnly: out.readOnly.push_back(run->GetReadOnly()); break;
        case kBold: out.bold.push_back((desc.m_effects & kBoldBit) != 0); break;
        case kItalic: out.italic.push_back((desc.m_effects & kItalicBit) != 0); break;
        case kStrikethru: out.strikethru.push_back((desc.m_effects & kStrikethruBit) != 0); break;
        case kUnderline: out.underline.push_back((desc.m_effects & kUnderlineBit) != 0); break;
        case kBGColor: out.bgColors.push_back(style.m_backgroundColor); break;
        case kTextColor: out.textColors.push_back(style.m_textColor); break;
        case kFontName: out.fontNames.push_back(desc.m_faceName); break;
        case kPtSize: out.ptSizes.push_back(desc.m_pointSize); break;
        case kLeading: out.leadings.push_back(desc.m_leading); break;
        case kFontStyle: out.fontStyles.push_back(style); break;
        case kFontDesc: out.fontDescs.push_back(desc); break;
        }
    }
    return out;
}

void MleContentMgr::GetHorzAlign(const TSelection& selection, std::list<TSelection>& ranges,
                                 std::vector<int32_t>& alignments) {
    ranges.clear();
    alignments.clear();
    updateIfDirty();
    TCol::RowList rows;
    activeColumn().GetRowsInSelection(rows, ranges, selection, true);
    for (TRow* row : rows)
        alignments.push_back(row->GetHorzAlign());
}

void MleContentMgr::getAllRows(std::list<TRow*>& rows) {
    TCol& col = activeColumn();
    for (unsigned i = 0; i < col.GetRowCount(); ++i)
        rows.push_back(col.GetRowPtr(i));
}

void MleContentMgr::Write(FileBase* file, Storage& out) {
    // Rows are formed by the layout, so it is brought up to date before they are written.
    updateIfDirty();
    activeColumn().Write(file, out);
    // The record holds no mark for these four values here; the reader has to learn from the
    // owner's sizing option that they follow.
    if (m_sizeToConstraints)
        out << m_minWidth << m_maxWidth << m_minRows << m_maxRows;
}

void MleContentMgr::Read(FileBase* file, Storage& in, bool sizeToConstraints) {
    activeColumn().Read(file, in);
    // In an edit a return ends its row. A record whose row goes on after a run that ends a paragraph (one saved
    // before the layout had reached that row, or a damaged one) is put into that form now; otherwise the layout
    // would split the row later, as far as it reaches, and each save would give other rows than the read. The
    // runs' own text is left as read (an old record's returns were made paragraph ends as its rows were read):
    // a line feed a run holds before a carriage return is text.
    activeColumn().SplitRowsAtReturns();
    // All three conditions must hold before anything is taken from the stream, or the four reads
    // would consume data that belongs to whatever comes next. Otherwise the current constraints
    // stay.
    if (file && file->GetFormatVersion() >= kConstraintsFormat && sizeToConstraints) {
        uint32_t v[4];
        in >> v[0] >> v[1] >> v[2] >> v[3];
        m_minWidth = v[0];
        m_maxWidth = v[1];
        m_minRows = v[2];
        m_maxRows = v[3];
        m_sizeToConstraints = true;
    }
    // Called after the sizing flag is set, so that an owner sized by its content hears of the new
    // bounds.
    markDirty();
}

void MleContentMgr::PostReadVisit() {
    FileBase* scene = m_owner ? m_owner->GetSceneOrAssetBag() : nullptr;
    std::list<TRow*> rows;
    getAllRows(rows);
    for (TRow* row : rows)
        for (TRun* run : row->Runs()) {
            // Either graphic type can turn up in a run list, and each is given the scene, which is
            // null without an owner.
            if (auto* graphic = dynamic_cast<TGraphic*>(run))
                graphic->PostReadVisit(scene);
            else if (auto* graphic2 = dynamic_cast<TGraphic2*>(run))
                graphic2->PostReadVisit(scene);
        }
}

void MleContentMgr::OnChildRemoved() {
    if (m_version >= 1) {
        std::list<TRow*> rows;
        getAllRows(rows);
        for (TRow* row : rows)
            for (int i = int(row->Runs().size()) - 1; i >= 0; --i) {
                auto* graphic = dynamic_cast<TGraphic2*>(row->GetRun(i));
                if (graphic != nullptr && !graphic->ValidateImage(m_owner))
                    delete row->RemoveRun(i);
            }
    }
    // Sets the flags for either version but, unlike markDirty, does not call back into the owner.
    setPending();
}
