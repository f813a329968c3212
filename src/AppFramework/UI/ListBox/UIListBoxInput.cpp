// The list box's events, routed commands, drawing and record.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Files/ValueStreams.h"
#include "AppFramework/Framework/Properties/CompoundProps.h"
#include "AppFramework/Framework/Properties/IProperty.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Properties/PropertyTaker.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRendererFont.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/Text/TCol.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "AppFramework/UI/Scrolling/IScrollerRequests.h"
#include "AppFramework/UI/Scrolling/UIScrollbar.h"
#include "AppFramework/UI/Widgets/WidgetRuntime.h"
#include "Utils/Values/IException.h"

namespace {

// OnCommand checks a request's source against this type value before it casts the source to
// UIScrollbar.
constexpr tSceneNodeType kListBarType = 27;
constexpr tKey kListLeft = 1;
constexpr tKey kListDown = 40;
constexpr tKey kListUp = 38;
// These are format versions at which the record changes. readOwnRecord compares the file's version
// with them to decide which fields to expect and which values to reset afterwards.
constexpr uint32_t kListSpringFrom = 0x90002;
constexpr uint32_t kListAlphaFrom = 0x9000B;
constexpr uint32_t kListInsetsFrom = 0x90032;

// Command names match without regard to case, so "scroll" and "Scroll" reach the same branch of
// OnCommand.
bool listCommandIs(const QXString<char>& name, const char* text) {
    return strcasecmp(name.c_str(), text) == 0;
}

void listReadColor(Storage& in, uint32_t version, IRGB& out) {
    RGBA_t c;
    readColor(in, int(version), c);
    out = IRGB(c);
}

// The flag is read as a whole byte and any nonzero value counts as true, so an odd byte in a
// record never lands directly in a bool.
void listReadBool(Storage& in, bool& out) {
    uint8_t b = 0;
    in >> b;
    out = b != 0;
}

} // namespace

// ---- events ----

bool UIListBox::HandleEvent(IEvent* event) {
    // A null event or a list with input disabled stops here, before the interpreter or the base
    // class sees anything.
    if (event == nullptr || !IsInputEnabled())
        return false;
    // The event interpreter has first claim: when it returns true, neither the list's own handling
    // nor the base class runs.
    if (WidgetRuntime::installed().EventInterpreter(*this, *event))
        return true;
    // Cases that break rather than return also pass the event on to the base class after the list
    // has acted on it.
    switch (event->m_type) {
    case IEvent::kButtonPressed:
        if (event->m_key == kListLeft) {
            m_pressedRow = select(event->m_x, event->m_y);
            // The row the user picked joins a recording of the learner's actions (only while one runs).
            if (m_pressedRow >= 0)
                IAutomationMgr::installed().RecordSelect(this, uint32_t(m_pressedRow));
            // Outside menu mode a press only selects and tells the listeners, and the trigger
            // method waits for a multi-click. In menu mode a single mouse press on an active list
            // triggers at once.
            if (!m_menuMode) {
                INotificationMsg message(MouseClickReason(), *this);
                NotifyListeners(message);
            } else if (event->m_subtype == IEvent::kSubtypeMouse && IsActive()) {
                trigger(*event);
            }
        } else if (arrowKey(*event)) {
            return true;
        }
        break;
    // In menu mode the selection follows the pointer, and leaving the list clears it again.
    // Outside menu mode both events go straight to the base class.
    case IEvent::kBrowseOver:
        if (m_menuMode)
            select(event->m_x, event->m_y);
        break;
    case IEvent::kBrowseLeave:
        if (m_menuMode) {
            m_selection.clear();
            markDirty();
        }
        break;
    case IEvent::kMultiClickPressed:
        if (IsActive())
            trigger(*event);
        break;
    case IEvent::kScrollWheel:
        wheel(int(event->m_key));
        break;
    default:
        break;
    }
    return UIScreenComponent::HandleEvent(event);
}

// Calls the method named by m_triggered with two arguments: the event's key as decimal text, then
// this list. An empty name means no method is set, and nothing happens.
void UIListBox::trigger(IEvent& event) {
    if (m_triggered.empty())
        return;
    // Sixteen bytes hold any 32-bit int in decimal: at most ten digits, a sign and the terminator.
    char key[16];
    std::snprintf(key, sizeof key, "%i", int(event.m_key));
    InvokeNodeMethodWithParams(m_triggered, {IVariant(QXString<char>(key)), NodeProps::NodeValue(this)});
}

// Collects wheel deltas until they amount to at least ten in one direction, then scrolls one line
// for each full ten. Deltas of 4, 4 and 4 scroll nothing at 4 and 8, then one line at 12; a single
// delta of -120 scrolls -12 lines.
void UIListBox::wheel(int delta) {
    // The product is negative when the direction turns, so a remainder from scrolling down cannot
    // delay scrolling up. It is computed in 64 bits to keep the multiplication from overflowing.
    if (int64_t(m_wheel) * delta <= 0)
        m_wheel = 0;
    m_wheel += delta;
    if (m_wheel >= -9 && m_wheel <= 9)
        return;
    // Division drops what is left over, and the reset discards it: a sum of 19 scrolls one line
    // and the other 9 do not carry into the next turn.
    const int lines = m_wheel / 10;
    m_wheel = 0;
    scrollVerticalNumberOfLines(lines, true);
}

// Moves a single selection one row up or down and scrolls just enough to follow it. It acts only
// with exactly one selected row, no modifier keys and multi-selection off. It returns false even
// after a move, so HandleEvent still hands the key to the base class.
bool UIListBox::arrowKey(IEvent& event) {
    if (m_multiSelect || m_selection.size() != 1 || event.m_modifiers != 0)
        return false;
    const unsigned selected = m_selection.front();
    const unsigned rows = GetNumberOfRows();
    // The target stops at the first and last row; with 20 rows, Down on row 19 gives 19 again, and
    // the equality test below then leaves everything as it is.
    unsigned target;
    if (event.m_key == kListDown)
        target = std::min(selected + 1, rows - 1);
    else if (event.m_key == kListUp)
        target = selected == 0 ? 0 : selected - 1;
    else
        return false;
    if (target == selected)
        return false;
    // Columns and scrolling are brought up to date before the visible rows are counted and
    // m_firstVisible is read.
    UpdateColumns();
    UpdateScrolling();
    // Capping the count at the number of rows keeps the unsigned rows - V below from wrapping when
    // the list is shorter than its box.
    const unsigned V = std::min(GetNumberVisibleRowsNoUpdate(true), rows);
    SelectItem(target);
    // With 20 rows, 5 visible and row 3 on top, Down from row 7 selects row 8, which is past the
    // last visible row 7, so the top becomes row 4. Up from row 3 selects row 2, which becomes the
    // top. A target already in view changes only the selection.
    unsigned first = m_firstVisible;
    if (target < m_firstVisible)
        first = std::min(target, rows - V);
    else if (target >= m_firstVisible + V)
        first = std::min(m_firstVisible + 1, rows - V);
    else
        return false;
    // The list's own first row and the linked bar have to change together, or the bar would show a
    // position other than the one drawn.
    m_firstVisible = first;
    moveBar(first);
    markDirty();
    return false;
}

// Gaining focus forgets the last pressed row and makes the list the keyboard target. Losing it
// changes nothing here.
bool UIListBox::OnFocusChange(bool gained) {
    if (gained) {
        m_pressedRow = -1;
        WidgetRuntime::installed().SetKeyboardFocus(this);
    }
    return true;
}

void UIListBox::onActiveTraversal(bool active) {
    UIScreenComponent::onActiveTraversal(active);
    if (active)
        m_pressedRow = -1;
    // Automation and macro recording find the list among the registered controls while it is active.
    if (theRuntime == nullptr || !theRuntime->IsAutomationAllowed())
        return;
    if (active)
        IAutomationMgr::installed().RegisterControl(this);
    else
        IAutomationMgr::installed().UnregisterControl(this);
}

void UIListBox::Fixup(FileBase* file) {
    UIScreenComponent::Fixup(file);
    // Older files named the trigger method after the node's method prefix alone.
    if (NodeProps::formatVersionOf(file) <= kLegacyTriggerNameUpTo)
        m_triggered = GetMethodPrefix();
}

bool UIListBox::HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) {
    // The whole box is the list's, whatever its flags: rows have no nodes of their own to hit.
    const tRect<int>& own = GetOwnCanvasRect();
    // The right and bottom edges are exclusive, so two boxes that share an edge never both claim
    // the same pixel. A point outside the box is still offered to the base class.
    if (own.left <= ctx.m_x && ctx.m_x < own.right && own.top <= ctx.m_y && ctx.m_y < own.bottom) {
        out.m_hit = this;
        out.m_actor = this;
        out.m_value = ctx.m_value;
        return true;
    }
    return UIScreenComponent::HitDetectTraversal(ctx, out);
}

void UIListBox::SetInputEnabled(bool enabled) {
    UIScreenComponent::SetInputEnabled(enabled);
    if (enabled)
        return;
    WidgetRuntime& runtime = WidgetRuntime::installed();
    ISceneGNode* focus = runtime.GetActorWithKeyboardFocus();
    // The null test keeps a list without a parent from matching when nothing has the focus, since
    // both pointers would then be null.
    if (focus != nullptr && focus == static_cast<ISceneGNode*>(GetParent()))
        runtime.SetKeyboardFocus(nullptr);
}

// ---- routed commands ----

bool UIListBox::OnCommand(ICommandSGRoutedRequest& request) {
    const QXString<char> name = request.GetCommandName();
    if (listCommandIs(name, IScrollerActivationCmdRequest::CommandName)) {
        // Only a scroll bar's own activation request links it; a plain request of that name (a button's
        // command) carries no orientation and goes on like any other.
        auto* activation = dynamic_cast<IScrollerActivationCmdRequest*>(&request);
        // The source's type is tested before the cast, and the null checks come first because a
        // request may lack a source. Anything that does not end up as a real UIScrollbar leaves
        // bar null and goes to the base class.
        auto* bar = activation != nullptr && activation->m_source != nullptr &&
                            activation->m_source->GetType() == kListBarType
                        ? dynamic_cast<UIScrollbar*>(activation->m_source)
                        : nullptr;
        if (bar == nullptr)
            return UIScreenComponent::OnCommand(request);
        // The orientation picks the slot, and an inactive bar empties it. An orientation that is
        // neither of the two leaves both links alone, yet the request still counts as handled.
        if (activation->m_orientation == IScrollerActivationCmdRequest::kVertical)
            m_vbar = activation->m_active ? bar : nullptr;
        else if (activation->m_orientation == IScrollerActivationCmdRequest::kHorizontal)
            m_hbar = activation->m_active ? bar : nullptr;
        return true;
    }
    if (listCommandIs(name, "Scroll")) {
        auto* value = dynamic_cast<IScrollerValueCmdRequest*>(&request);
        if (value == nullptr)
            return UIScreenComponent::OnCommand(request);
        // These requests are accepted without scrolling, so they do not travel on to the base
        // class either.
        if (request.m_parameters == "ToLocation" ||
            value->m_previousValue == IScrollerValueCmdRequest::kIgnoredPreviousValue)
            return true;
        // Adding a half before the truncation below rounds to the nearest row: 3.4 becomes 3.9 and
        // gives row 3, while 3.6 becomes 4.1 and gives row 4.
        const float target = value->m_newValue + 0.5f;
        // Converting a float that is not finite or does not fit an int is undefined, so the range
        // is checked before the cast. A slight undershoot such as -0.3 still passes, as 0.2, and
        // means row 0.
        if (!std::isfinite(target) || target < 0.0f || target >= float(kMaxRows))
            return true;
        const int row = int(target);
        // The scroll call takes a distance, not a position: going from row 10 to row 4 passes -6.
        if (row != int(m_firstVisible))
            scrollVerticalNumberOfLines(row - int(m_firstVisible), false);
        return true;
    }
    return UIScreenComponent::OnCommand(request);
}

// ---- drawing ----

bool UIListBox::DrawTraversal(IDrawContext& dc) {
    tRect<int> canvas;
    GetCanvasRect(canvas);
    IArtistCommune* commune = dc.m_commune;
    if (commune == nullptr)
        return false;
    const tRect<int> clip = commune->GetClipRect();
    // The canvas is shifted by the context's origin and cut to the current clip. A canvas from 10
    // to 110 with an origin of 5 and a clip ending at 100 gives an area from 15 to 100.
    const tRect<int> area(std::max(canvas.left + dc.m_originX, clip.left),
                          std::max(canvas.top + dc.m_originY, clip.top),
                          std::min(canvas.right + dc.m_originX, clip.right),
                          std::min(canvas.bottom + dc.m_originY, clip.bottom));
    if (area.right <= area.left || area.bottom <= area.top)
        return false;
    APrimitiveRendererFont* font = APrimitiveRendererFont::Of(commune);
    APrimitiveRenderer2d* r2d = commune->GetPrimitiveDrawer();
    if (font == nullptr || r2d == nullptr)
        return false;
    // Columns are in world units; the canvas rectangle shows the list's rectangle.
    const float dx = float(canvas.left + dc.m_originX) - m_rect.left;
    // Adding dx and dy takes a column coordinate to the screen: with the list's left at 40 and its
    // canvas at 100, dx is 60 and a column starting at 50 is drawn at 110.
    const float dy = float(canvas.top + dc.m_originY) - m_rect.top;
    // Unlike area, the outline is not cut to the clip. Building the frame from area would draw an
    // edge along the clip boundary of a partly hidden list.
    const tRect<int> outline(canvas.left + dc.m_originX, canvas.top + dc.m_originY, canvas.right + dc.m_originX,
                             canvas.bottom + dc.m_originY);
    font->BeginDraw();
    r2d->BeginDraw();
    IBrushAttributes brush;
    if (!m_controlBGTransparent) {
        brush.m_color = m_controlBG;
        r2d->SetBrushAttributes(brush);
        r2d->DrawRectFill(float(area.left), float(area.top), float(area.right), float(area.bottom), nullptr);
    }
    ITransform2d xf;
    xf.tx = dx;
    xf.ty = dy;
    xf.m_flags = (dx != 0 || dy != 0) ? ITransform2d::kTranslate : 0;
    // One cursor at the first visible row serves all columns, so they start drawing at the same
    // row and the rows line up across the list.
    TCursor first(m_firstVisible, 0);
    for (size_t c = 0; c < m_columns.size(); ++c) {
        TCol* col = m_columns[c];
        const tRect<float>& r = col->GetColRect();
        // Edges are rounded outwards so that partly covered pixels stay inside the column's clip:
        // 10.3 to 50.2 becomes 10 to 51. The result is then limited to the visible area.
        const tRect<int> box(std::max(int(std::floor(r.left + dx)), area.left),
                             std::max(int(std::floor(r.top + dy)), area.top),
                             std::min(int(std::ceil(r.right + dx)), area.right),
                             std::min(int(std::ceil(r.bottom + dy)), area.bottom));
        if (box.right > box.left && box.bottom > box.top) {
            font->SetClipRect(box);
            TListRenderContext ctx(dc, xf, r, m_selection, &m_hiliteText, &m_hiliteBG, &first);
            col->Draw(ctx);
        }
        // The last column gets no separator, because the outline closes the list on that side.
        if (m_showBorders && c + 1 < m_columns.size()) {
            // The line takes the column's last pixel: a right edge at 100.0 fills 99 to 100, and
            // one at 100.4 fills 100 to 101.
            const float x = std::ceil(r.right + dx) - 1.0f;
            brush.m_color = IRGB(0, 0, 0, 255);
            r2d->SetBrushAttributes(brush);
            r2d->DrawRectFill(x, std::floor(r.top + dy), x + 1.0f, std::ceil(r.bottom + dy), nullptr);
        }
    }
    // The last column left its own clip rectangle set, so the caller's clip is put back before the
    // outline and the base class draw.
    font->SetClipRect(clip);
    if (m_showBorders) {
        brush.m_color = IRGB(0, 0, 0, 255);
        r2d->SetBrushAttributes(brush);
        const float l = float(outline.left), t = float(outline.top), rr = float(outline.right),
                    b = float(outline.bottom);
        r2d->DrawRectFill(l, t, rr, t + 1, nullptr);
        r2d->DrawRectFill(l, b - 1, rr, b, nullptr);
        r2d->DrawRectFill(l, t, l + 1, b, nullptr);
        r2d->DrawRectFill(rr - 1, t, rr, b, nullptr);
    }
    font->EndDraw();
    r2d->EndDraw();
    // The base class draws only after both renderers have ended their drawing, so its output comes
    // after the list's own.
    UIScreenComponent::DrawTraversal(dc);
    return true;
}

// ---- record ----

void UIListBox::Write(Storage& out) {
    UIScreenComponent::Write(out);
    writeOwnRecord(out);
}

namespace {

// A side of the list's rectangle as the record holds it: whole units, saturated to the 32-bit range, 0 for a
// side that is not a number (a rectangle read from a damaged record may be anything).
int32_t listRecordSide(float side) {
    // Infinity takes this path as well, so it is stored as 0 and not as the largest side.
    if (!std::isfinite(side))
        return 0;
    constexpr float kLargest = 2147483520.0f; // the largest float below 2^31
    return int32_t(std::clamp(side, -kLargest, kLargest));
}

} // namespace

// The order and widths here must match readOwnRecord field by field. Selection, scroll position
// and row data are not stored, and the trigger method's name travels separately through the
// map-based members.
void UIListBox::writeOwnRecord(Storage& out) {
    out << listRecordSide(m_rect.right - m_rect.left) << listRecordSide(m_rect.bottom - m_rect.top) << int32_t(0);
    out.WriteColor(m_hiliteText.GetPacked());
    out.WriteColor(m_hiliteBG.GetPacked());
    out << uint32_t(m_columns.size());
    for (TCol* col : m_columns)
        col->Write(GetFileBase(), out);
    out << uint8_t(m_showBorders) << uint8_t(m_multiSelect) << uint8_t(m_controlBGTransparent);
    out.WriteColor(m_controlBG.GetPacked());
    out << m_fontDesc << m_fontStyle;
    out << uint32_t(m_spring) << uint32_t(m_columnLayout);
}

void UIListBox::Read(FileBase* file, Storage& in) {
    UIScreenComponent::Read(file, in);
    readOwnRecord(file, in);
}

// Rebuilds the list from its record, taking the fields in the order writeOwnRecord puts them out
// and allowing for older layouts. Selection, scroll position and row data start afresh.
void UIListBox::readOwnRecord(FileBase* file, Storage& in) {
    const uint32_t version = NodeProps::formatVersionOf(file);
    // The three leading numbers, width, height and a zero when written by this class, are read
    // only to move past them.
    int32_t skipped = 0;
    in >> skipped >> skipped >> skipped;
    listReadColor(in, version, m_hiliteText);
    listReadColor(in, version, m_hiliteBG);
    uint32_t count = 0;
    in >> count;
    // Each column's record takes at least its row count: a count the bytes left cannot hold is damage.
    const uint64_t left = in.Remaining();
    // The count is checked before the old columns are deleted, so a damaged count throws while
    // they are still in place. An unknown number of remaining bytes leaves only the column cap to
    // apply.
    if (count > kMaxColumns || (left != Storage::kUnknownRemaining && uint64_t(count) * 4 > left))
        throw IException(IException::kInvalidArgument, "list box record: too many columns");
    for (TCol* col : m_columns)
        delete col;
    m_columns.clear();
    // The list is seeded with one fresh column before SetNumberOfColumns brings it to the stored
    // count.
    m_columns.push_back(newColumn());
    SetNumberOfColumns(int(count));
    for (TCol* col : m_columns) {
        col->RemoveAll();
        col->Read(file, in);
    }
    // Every column holds as many rows as column 0.
    const unsigned rows = std::min(GetNumberOfRows(), kMaxRows);
    // Rows are trimmed or added at the end until the columns agree. If column 0 has 3 rows, a
    // column with 5 loses its last two and a column with 1 gains two new ones.
    for (TCol* col : m_columns) {
        while (col->GetRowCount() > rows) {
            // RemoveRow only takes the row out of the column, so the pointer is fetched first and
            // the row deleted here.
            TRow* extra = col->GetRowPtr(col->GetRowCount() - 1);
            col->RemoveRow(col->GetRowCount() - 1);
            delete extra;
        }
        while (col->GetRowCount() < rows)
            col->AppendRow(col->CreateNewRow());
    }
    listReadBool(in, m_showBorders);
    listReadBool(in, m_multiSelect);
    listReadBool(in, m_controlBGTransparent);
    listReadColor(in, version, m_controlBG);
    // Records before this version hold one more flag at this point. It has to be consumed, or the
    // font fields after it would be read one byte off.
    if (version < kListSpringFrom) {
        bool obsolete = false;
        listReadBool(in, obsolete);
    }
    readFontDesc(in, int(version), m_fontDesc);
    readFontStyle(in, int(version), m_fontStyle);
    if (version >= kListSpringFrom) {
        uint32_t spring = 0, layout = 0;
        in >> spring >> layout;
        m_spring = spring;
        m_columnLayout = int32_t(layout);
    }
    // Records older than this version get fully opaque colors, whatever alpha the reads above
    // produced.
    if (version < kListAlphaFrom) {
        m_hiliteText.alpha = 255;
        m_hiliteBG.alpha = 255;
        m_controlBG.alpha = 255;
    }
    if (version < kListSpringFrom)
        m_fontStyle.SetRenderStyle(0);
    if (version < kListInsetsFrom)
        SetInsets(tRect<float>(0, 0, 0, 0));
    // The row data gets one null entry per row, so its length has to be set after the columns have
    // been evened out.
    m_rowData.assign(GetNumberOfRows(), nullptr);
    m_selection.clear();
    m_firstVisible = 0;
    markDirty();
    reflowAll();
}

// Enters the list's font and style in the file's shared tables, then lets each column do the same
// for its own.
void UIListBox::RegisterSharedResources(FileBase& file) {
    UIScreenComponent::RegisterSharedResources(file);
    file.GetFontTable().RegisterFont(m_fontDesc);
    file.GetStyleTable().RegisterStyle(m_fontStyle);
    for (TCol* col : m_columns)
        col->RegisterSharedResources(file);
}

// ---- properties ----

void UIListBox::SetFontDesc(const IFontDesc& desc) {
    m_fontDesc = desc;
    for (TCol* col : m_columns)
        col->SetDefaultFontDesc(m_fontDesc);
}

void UIListBox::SetFontStyle(const IFontStyle& style) {
    m_fontStyle = style;
    for (TCol* col : m_columns)
        col->SetDefaultFontStyle(m_fontStyle);
}

// Appends the requested property to the list and returns how many entries were added. Colors go
// out as text, the form Set parses back, and properties the list does not own are left to the base
// class.
unsigned int UIListBox::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == nullptr)
        return 0;
    auto add = [&](const IVariant& v) {
        out.emplace_back(nullptr, info, v);
        return 1u;
    };
    if (NodeProps::IsFontStyleProp(info))
        return NodeProps::GetPropFontStyle(info, out, m_fontStyle);
    // These ids select the font description's properties. Set repeats the same test, so a change
    // to one must be made in both.
    if (info->id == 48 || (info->id >= 122 && info->id <= 126) || info->id == 236)
        return NodeProps::GetPropFontDesc(info, out, m_fontDesc);
    if (info == &g_PropDef_hHiliteTextRGB)
        return add(IVariant(IRGB::RGBAtoString(m_hiliteText)));
    if (info == &g_PropDef_HiliteBGRGB)
        return add(IVariant(IRGB::RGBAtoString(m_hiliteBG)));
    if (info == &g_PropDef_ControlBGColor)
        return add(IVariant(IRGB::RGBAtoString(m_controlBG)));
    if (info == &g_PropDef_ControlBackgroundTransparent)
        return add(IVariant(m_controlBGTransparent));
    if (info == &g_PropDef_NumberOfColumns)
        return add(IVariant(int32_t(m_columns.size())));
    if (info == &g_PropDef_MultiSelect)
        return add(IVariant(m_multiSelect));
    if (info == &g_PropDef_ShowColumnBorders)
        return add(IVariant(m_showBorders));
    if (info == &g_PropDef_ColumnLayout)
        return add(IVariant(m_columnLayout));
    if (info == &g_PropDef_SpringColumn)
        return add(IVariant(int32_t(m_spring)));
    if (info == &g_PropDef_OnTriggeredDelegate)
        return add(IVariant(m_triggered));
    return UIScreenComponent::Get(info, out, as);
}

unsigned int UIListBox::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (it == end || it->info == nullptr)
        return 0;
    const _data_member_info* info = it->info;
    const IVariant& v = it->value;
    const PropertyTaker take(it);
    if (NodeProps::IsFontStyleProp(info)) {
        // The change is made on a copy and applied through SetFontStyle only when something was
        // consumed, so the columns receive the new default too.
        IFontStyle style = m_fontStyle;
        const unsigned int n = NodeProps::SetPropFontStyle(it, end, style);
        if (n != 0)
            SetFontStyle(style);
        return n;
    }
    if (info->id == 48 || (info->id >= 122 && info->id <= 126) || info->id == 236) {
        IFontDesc desc = m_fontDesc;
        const unsigned int n = NodeProps::SetPropFontDesc(it, end, desc);
        if (n != 0)
            SetFontDesc(desc);
        return n;
    }
    if (info == &g_PropDef_hHiliteTextRGB)
        return take([&] { m_hiliteText = IRGB(v.toString()); });
    if (info == &g_PropDef_HiliteBGRGB)
        return take([&] { m_hiliteBG = IRGB(v.toString()); });
    if (info == &g_PropDef_ControlBGColor)
        return take([&] {
            const IRGB color(v.toString());
            // Setting the same color again neither redraws nor notifies; the transparency flag
            // below follows the same rule.
            if (color == m_controlBG)
                return;
            m_controlBG = color;
            markDirty();
            onPropertyChanged(info);
        });
    if (info == &g_PropDef_ControlBackgroundTransparent)
        return take([&] {
            if (v.toBool() == m_controlBGTransparent)
                return;
            m_controlBGTransparent = v.toBool();
            markDirty();
            onPropertyChanged(info);
        });
    // Counts above the column cap are ignored.
    if (info == &g_PropDef_NumberOfColumns)
        return take([&] { SetNumberOfColumns(v.toInt32()); });
    if (info == &g_PropDef_MultiSelect)
        return take([&] { MultiSelect(v.toBool()); });
    if (info == &g_PropDef_ShowColumnBorders)
        return take([&] { m_showBorders = v.toBool(); });
    if (info == &g_PropDef_ColumnLayout)
        return take([&] { SetColumnLayout(v.toInt32()); });
    if (info == &g_PropDef_SpringColumn)
        return take([&] {
            // Naming a spring column also switches the layout to kSpring, replacing a layout
            // chosen by an earlier property. The index is stored before the switch so that the new
            // layout finds it.
            m_spring = unsigned(v.toInt32());
            SetColumnLayout(kSpring);
        });
    if (info == &g_PropDef_OnTriggeredDelegate)
        return take([&] {
            m_triggered = v.toString();
            onPropertyChanged(info);
        });
    return UIScreenComponent::Set(it, end);
}

void UIListBox::OnReadMapBasedMembers(const VDictionary& members) {
    UIScreenComponent::OnReadMapBasedMembers(members);
    tryFetchMapBasedString(members, "onTriggeredDelegate", m_triggered);
}

void UIListBox::OnWriteMapBasedMembers(VDictionary& members) {
    UIScreenComponent::OnWriteMapBasedMembers(members);
    // The entry is left out when no method is set, the same empty name that makes trigger do
    // nothing.
    if (!m_triggered.empty())
        putMapBasedString("onTriggeredDelegate", m_triggered, members);
}
