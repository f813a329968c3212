/*
 * Binds a text run to a child node by position in the component, with -1 meaning that no child is
 * wanted. While a node is held, the node decides and the index is refreshed from it; the index
 * serves to find a node only when none is held. UpdateText binds, measures and records the centre
 * of the update rectangle, and SetRunLocation depends on that centre, so it has to run afterwards.
 * Text, measuring, cursor and drawing calls mostly fall back to the base text run while no node is
 * bound.
 */
#include "AppFramework/Text/TGraphic2.h"

#include <algorithm>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/Text/TGraphicNode.h"
#include "AppFramework/Text/TTextEffect.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/StringConversion.h"

TGraphic2::TGraphic2(ISceneGNode* node) {
    if (node == nullptr) {
        m_text.clear();
        resetLocation();
        return;
    }
    // Only the index is stored; the node is bound and shown by the first resolveVisualRef. A node
    // whose parent is not a screen component leaves the index at -1.
    if (UIScreenComponent* parent = tgraphicnode::componentOf(node))
        m_childIndex = parent->GetChildsIndex(node);
}

TGraphic2::TGraphic2(const TGraphic2& other)
    : TText2(other), m_resId(other.m_resId), m_childIndex(other.m_childIndex), m_centre(other.m_centre) {
    resetLocation();
}

bool TGraphic2::IsResolved() const {
    return m_childIndex != -1 && GetNode() != nullptr;
}

// The index is forgotten along with the node, because after the node has gone the same index could
// pick out a different child. The node is hidden before the reference is emptied, while GetNode
// can still reach it.
void TGraphic2::release() {
    if (ISceneGNode* node = GetNode())
        node->SetVisible(false);
    m_text.clear();
    m_node.SetNode(nullptr, nullptr);
    m_childIndex = -1;
    resetLocation();
}

void TGraphic2::resolveVisualRef(UIScreenComponent* component) {
    ISceneGNode* node = GetNode();
    // No child is wanted, so a node still held is hidden before it is let go.
    if (m_childIndex == -1) {
        if (node != nullptr) {
            node->SetVisible(false);
            m_text.clear();
        }
        m_node.SetNode(nullptr, nullptr);
        return;
    }
    if (node != nullptr) {
        if (component != nullptr && component->IsAncestorOf(node)) {
            // Siblings added or removed ahead of the node shift its place: if one is inserted
            // before child 2, the index becomes 3 and the run still follows the same node.
            m_childIndex = component->GetChildsIndex(node);
            return;
        }
        // A null component counts as having left too. Since release also sets the index to -1,
        // later updates do not bind again by themselves.
        release();
        return;
    }
    if (component == nullptr)
        return;
    // When there is no child at this index yet, the index is kept and the next update tries again;
    // a child without a size-and-move part makes the run give up the index instead.
    ISceneGNode* child = component->GetNthChild(m_childIndex);
    if (child == nullptr)
        return;
    if (tgraphicnode::sizeMoveOf(child) == nullptr) {
        m_childIndex = -1;
        return;
    }
    m_node.SetNode(child, nullptr);
    if (GetNode() == nullptr) // outside a scene there is no reference table to hold the node
        return;
    // Has to come after SetNode, since SetText includes the node's name only once the run is
    // resolved.
    SetText(QXString<wchar_t>());
    child->SetVisible(true);
}

// More than a query: the call can bind and show a node, or hide and release the one held.
bool TGraphic2::ValidateImage(UIScreenComponent* component) {
    resolveVisualRef(component);
    return GetNode() != nullptr;
}

void TGraphic2::PostReadVisit(FileBase* file) {
    if (m_resId == 0 || file == nullptr)
        return;
    ISceneGNode* node = file->GetResource(m_resId);
    if (node == nullptr) {
        release();
        return;
    }
    // Sets the index only; binding and showing the node wait for the next resolveVisualRef.
    if (UIScreenComponent* parent = tgraphicnode::componentOf(node))
        m_childIndex = parent->GetChildsIndex(node);
}

bool TGraphic2::UpdateText(const TTextUpdateContext& ctx) {
    resolveVisualRef(ctx.m_owner);
    CalcDims(ctx);
    // SetRunLocation measures the node's position from this point. For a rectangle from 0 to 200
    // across, the x is 100.
    m_centre = tPoint<float>((ctx.m_rect.left + ctx.m_rect.right) * 0.5f,
                             (ctx.m_rect.top + ctx.m_rect.bottom) * 0.5f);
    return false;
}

bool TGraphic2::SetText(const QXString<wchar_t>&) {
    m_text = L" ";
    if (IsResolved()) {
        QXString<wchar_t> name;
        // A bound node without a name still gets both spaces, so the stored text is then two
        // spaces.
        if (const QXString<char>* own = GetNode()->GetName())
            WidenString(name, *own);
        m_text += name + L" ";
    }
    // The old place is dropped with the old text, so SetRunLocation has to place the run again.
    resetLocation();
    return true;
}

void TGraphic2::GetText(QXString<wchar_t>& out) {
    if (!IsResolved()) {
        out = m_text;
        return;
    }
    // Cleared first, so a bound node without a name yields an empty string and not the caller's
    // old text.
    out.clear();
    if (const QXString<char>* name = GetNode()->GetName())
        WidenString(out, *name);
}

void TGraphic2::GetText(QXString<wchar_t>& out, const TSelection& range) {
    if (IsResolved())
        SetText(QXString<wchar_t>());
    TText::GetText(out, range);
}

bool TGraphic2::GetWord(unsigned n, QXString<wchar_t>& word, TSelection& range) {
    if (!IsResolved())
        return TText::GetWord(n, word, range);
    word = m_text;
    return true;
}

// Both cases end in release, and with the index at -1 the next update does not bring the node
// back.
void TGraphic2::Remove() {
    if (!IsResolved())
        TText2::Remove();
    release();
}

bool TGraphic2::Remove(const TCursor& at) {
    if (!IsResolved())
        return TText2::Remove(at);
    release();
    return true;
}

bool TGraphic2::Remove(const TSelection& range) {
    if (!IsResolved())
        return TText2::Remove(range);
    release();
    return true;
}

void TGraphic2::CalcDims(const TTextUpdateContext& ctx) {
    MSizeMove* part = IsResolved() ? tgraphicnode::sizeMoveOf(GetNode()) : nullptr;
    if (part == nullptr) {
        TText2::CalcDims(ctx);
        return;
    }
    // One unit wider than the node, as in GetWidth, which does the same sum in whole units.
    setExtentWidth(part->GetWidth() + 1.0f);
    setExtentHeight(part->GetHeight());
}

unsigned TGraphic2::GetWidth() const {
    if (!IsResolved())
        return TText::GetWidth();
    const tRect<float> r = tgraphicnode::rectOf(GetNode());
    // The text run's own width acts as a lower limit, so a very narrow node does not make the run
    // narrower than that.
    return std::max(ExtentOf(r.right - r.left) + 1, TText::GetWidth());
}

unsigned TGraphic2::GetHeight() const {
    if (!IsResolved())
        return TText::GetHeight();
    const tRect<float> r = tgraphicnode::rectOf(GetNode());
    return std::max(ExtentOf(r.bottom - r.top), TText::GetHeight());
}

unsigned TGraphic2::GetMetrics(unsigned& ascent, unsigned& descent) const {
    if (!IsResolved())
        return TText::GetMetrics(ascent, descent);
    return tgraphicnode::metricsOf(GetNode(), ascent, descent);
}

void TGraphic2::SetRunLocation(const tPoint<float>& at, const TTextUpdateContext& ctx) {
    TText::SetRunLocation(at, ctx);
    MSizeMove* part = IsResolved() ? tgraphicnode::sizeMoveOf(GetNode()) : nullptr;
    if (part == nullptr)
        return;
    const tRect<float> L = GetLocation();
    // The target is the middle of the run, measured from the centre of the update rectangle. With
    // left 20, centre x 100 and width 41 it is 20 - 100 + 20.5 = -59.5. SetLocation receives this
    // as a full position and not as a step, so repeating the call with the same layout gives the
    // same target.
    tPoint<float> to(L.left - m_centre.x + float(GetWidth()) * 0.5f,
                     L.top - m_centre.y + float(GetHeight()) * 0.5f);
    // The joint's pivot shifts the target vertically only: a target y of -30 with a pivot y of 4
    // becomes -26.
    if (const MJoint* joint = tgraphicnode::jointOf(GetNode()))
        to.y += joint->GetJointPivot().y;
    part->SetLocation(to, false);
}

unsigned TGraphic2::NumCharsThatFit(const tRect<float>& available) {
    // An exact fit counts: a run 41 wide in a space 41 wide gives 1.
    return float(GetWidth()) <= available.right - available.left ? 1u : 0u;
}

bool TGraphic2::GetCursorAtPixel(const TCursor& start, const tPoint<float>& p, TCursor& out,
                                 bool wholeChars) {
    if (!IsResolved())
        return TText2::GetCursorAtPixel(start, p, out, wholeChars);
    out = TCursor(start.Index(), 0);
    if (p.x == 0.0f && p.y == 0.0f)
        return false;
    // Sets how far into the run a point must lie to count as after it. With left 100 and width 21
    // the limit is 111 normally and 122 with wholeChars, so x 115 gives the next index in the
    // first case and the start index in the second.
    const float half = (float(GetWidth()) + 1.0f) * (wholeChars ? 1.0f : 0.5f);
    if (m_location.left + half < p.x)
        out.Index(start.Index() + 1);
    return true;
}

void TGraphic2::GetCursorRect(const TCursor& start, TCursor& cursor, tRect<float>& rect, int& height) {
    if (!IsResolved()) {
        TText::GetCursorRect(start, cursor, rect, height);
        return;
    }
    rect = tRect<float>(m_location.left, m_location.top, m_location.left, m_location.top);
    height = int(GetHeight());
    // Index 1 is the place after the graphic, so the caret moves to the right edge: left 100 and
    // width 21 give 121. Other indexes keep the left edge, and the cursor itself is not changed.
    if (cursor.Index() == 1) {
        rect.left += float(GetWidth());
        rect.right += float(GetWidth());
    }
}

void TGraphic2::GetSelectionLocation(const TSelection& range, tRect<float>& rect) {
    if (!IsResolved()) {
        TText::GetSelectionLocation(range, rect);
        return;
    }
    rect = m_location;
}

void TGraphic2::PreDraw(IArtistCommune& commune) {
    if (!IsResolved())
        TText::PreDraw(commune);
}

void TGraphic2::Draw(TTextRenderContext& ctx) {
    if (!IsResolved()) {
        TText::Draw(ctx);
        return;
    }
    // The node draws itself with the scene; the run paints only a selection over the row's height.
    if (ctx.m_effect == nullptr)
        return;
    TSelection sel;
    ctx.getIndexSel(sel);
    // The graphic has index 0 alone, so a selection from 0 to 1 is painted and one from 1 to 3 is
    // not.
    if (sel.Begin() == sel.End() || sel.Begin() >= 1)
        return;
    IArtistCommune* commune = ctx.m_drawContext.m_commune;
    APrimitiveRenderer2d* r2d = commune != nullptr ? commune->GetPrimitiveDrawer() : nullptr;
    if (r2d == nullptr)
        return;
    IBrushAttributes brush;
    brush.m_color = ctx.m_effect->getBGColor();
    r2d->SetBrushAttributes(brush);
    TTextRenderContext::drawRectFillPreserveSnap(
        r2d, tRect<float>(m_location.left, ctx.m_rect.top, m_location.right, ctx.m_rect.bottom),
        ctx.m_transform);
}

void TGraphic2::Write(FileBase* file, Storage& out) {
    TText2::Write(file, out);
    // A run read from a file and not bound yet still names its node: saved before the next update, the
    // scene keeps its graphic.
    ISceneGNode* node = GetNode();
    // After release the index is -1, so 0 is written even though m_resId still holds the id that
    // was read.
    out << static_cast<unsigned int>(node != nullptr ? node->GetResID() : m_childIndex != -1 ? m_resId : 0u);
}

void TGraphic2::Read(FileBase* file, Storage& in) {
    TText2::Read(file, in);
    unsigned int id = 0;
    in >> id;
    // Stored before the lookup, because PostReadVisit repeats the search with it and Write falls
    // back on it until a node is bound.
    m_resId = id;
    if (id == 0 || file == nullptr)
        return;
    // The resource may not be found at this point; componentOf then gives null and the index stays
    // unchanged for PostReadVisit to set.
    if (UIScreenComponent* parent = tgraphicnode::componentOf(file->GetResource(id)))
        m_childIndex = parent->GetChildsIndex(file->GetResource(id));
}
