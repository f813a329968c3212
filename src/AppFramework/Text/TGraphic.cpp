/*
 * Ties a line of text to a scene node through two pieces of state: the name the run wants and the
 * reference to the node found for it. UpdateText binds the reference first and measures
 * afterwards, and SetRunLocation then moves the node to the place the layout chose. The text,
 * measuring, cursor and drawing methods ask IsResolved and hand the work to TText when it is
 * false. Loading takes two steps: Read keeps a resource id, and PostReadVisit later turns it into
 * a name.
 */
#include "AppFramework/Text/TGraphic.h"

#include <algorithm>
#include <cmath>

#include "AppFramework/Framework/Mixins/MJoint.h"
#include "AppFramework/Framework/Mixins/MSizeMove.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Paint/IPenAttributes.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/Text/TGraphicNode.h"
#include "AppFramework/Text/TTextEffect.h"
#include "AppFramework/Text/TTextRenderContext.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/StringConversion.h"
#include "Utils/Text/UniqueString.h"

// m_visual is left empty, so the copy does not take over the node that the original is still
// showing and moving.
TGraphic::TGraphic(const TGraphic& other)
    : TText(other), m_resId(other.m_resId), m_visualName(other.m_visualName) {
    resetLocation();
}

ISceneGNode* TGraphic::GetNode() const {
    return m_visual.GetNode();
}

// Both halves are needed: SetImage stores a name before any node is bound, and the reference can
// turn null while the name stays.
bool TGraphic::IsResolved() const {
    return !m_visualName.empty() && GetNode() != nullptr;
}

MSizeMove* TGraphic::sizeMove() const {
    return tgraphicnode::sizeMoveOf(GetNode());
}

MJoint* TGraphic::joint() const {
    return tgraphicnode::jointOf(GetNode());
}

tRect<float> TGraphic::nodeRect() const {
    return tgraphicnode::rectOf(GetNode());
}

// The name survives, so a later resolveVisualRef can bind again; callers that drop the graphic for
// good clear the name as well. Hiding comes first because GetNode gives nothing once the reference
// is emptied.
void TGraphic::release() {
    if (ISceneGNode* node = GetNode())
        node->SetVisible(false);
    m_text.clear();
    m_visual.SetNode(nullptr, nullptr);
}

// Records only the name. A node bound earlier stays bound until resolveVisualRef finds that its
// name no longer matches and releases it.
void TGraphic::SetImage(ISceneGNode* node) {
    if (node == nullptr) {
        release();
        m_visualName.clear();
        resetLocation();
        return;
    }
    if (tgraphicnode::componentOf(node) == nullptr)
        return;
    // A nameless node leaves an empty name, which makes the next resolveVisualRef release whatever
    // is held.
    const QXString<char>* name = node->GetName();
    m_visualName = name != nullptr ? *name : QXString<char>();
}

void TGraphic::resolveVisualRef(UIScreenComponent* component) {
    ISceneGNode* node = GetNode();
    if (m_visualName.empty()) {
        if (node != nullptr)
            release();
        return;
    }
    // The held node is kept only while it is a direct child of this component and still carries
    // the wanted name. After a rename or a move to another parent it is released, and the same
    // call goes on to look for a replacement.
    if (node != nullptr) {
        const QXString<char>* name = node->GetName();
        if (component != nullptr && node->GetParent() == static_cast<MGroup*>(component) && name != nullptr &&
            *name == m_visualName)
            return;
        release();
    }
    if (component == nullptr)
        return;
    ISceneGNode* child = component->GetChildNamed(UniqueString::Get(m_visualName), nullptr);
    if (child == nullptr)
        return;
    // Only the result of the query matters here, where 0 means success. A child without the
    // size-and-move part cannot be measured or placed, so the name is dropped and later updates do
    // not try it again.
    void* part = nullptr;
    if (child->GetInterface(tgraphicnode::kSizeMoveID, &part) != 0) {
        m_visualName.clear();
        return;
    }
    m_visual.SetNode(child, nullptr);
    if (GetNode() == nullptr) // outside a scene there is no reference table to hold the node
        return;
    // Must follow SetNode: SetText adds the name only when the run is resolved, so a child named
    // "door" gives " door " here, but a single space if called earlier.
    SetText(QXString<wchar_t>());
    child->SetVisible(true);
}

// An id that finds no resource passes null to SetImage and so clears the run, while id 0 leaves
// the run as it is.
void TGraphic::PostReadVisit(FileBase* file) {
    if (m_resId == 0 || file == nullptr)
        return;
    ISceneGNode* node = file->GetResource(m_resId);
    SetImage(node);
    if (UIScreenComponent* component = tgraphicnode::componentOf(node))
        resolveVisualRef(component);
}

bool TGraphic::UpdateText(const TTextUpdateContext& ctx) {
    resolveVisualRef(ctx.m_owner);
    CalcDims(ctx);
    return false;
}

void TGraphic::GetText(QXString<wchar_t>& text) {
    if (!IsResolved()) {
        TText::GetText(text);
        return;
    }
    // Gives the bare name, without the spaces that m_text has around it.
    text.clear();
    WidenString(text, m_visualName);
}

// The stored text is rebuilt first so that the range is cut from the current name.
void TGraphic::GetText(QXString<wchar_t>& text, const TSelection& range) {
    if (IsResolved())
        SetText(QXString<wchar_t>());
    TText::GetText(text, range);
}

bool TGraphic::SetText(const QXString<wchar_t>&) {
    m_text = L" ";
    if (IsResolved()) {
        QXString<wchar_t> name;
        WidenString(name, m_visualName);
        m_text += name + L" ";
    }
    return true;
}

// The whole stored text counts as one word for any n, and range is left as the caller passed it.
bool TGraphic::GetWord(unsigned n, QXString<wchar_t>& word, TSelection& range) {
    if (!IsResolved())
        return TText::GetWord(n, word, range);
    word = m_text;
    return true;
}

void TGraphic::Remove() {
    if (!IsResolved())
        TText::Remove();
    release();
    // Without this the next update would find the child by name and show it again.
    m_visualName.clear();
    resetLocation();
}

// The cursor does not matter for a resolved run: it is one position, so removing at any point
// removes the whole graphic.
bool TGraphic::Remove(const TCursor& at) {
    if (!IsResolved())
        return TText::Remove(at);
    Remove();
    return true;
}

bool TGraphic::Remove(const TSelection& range) {
    if (!IsResolved())
        return TText::Remove(range);
    Remove();
    return true;
}

void TGraphic::CalcDims(const TTextUpdateContext& ctx) {
    MSizeMove* part = IsResolved() ? sizeMove() : nullptr;
    if (part == nullptr) {
        TText::CalcDims(ctx);
        return;
    }
    // The extra unit is the gap that SetRunLocation leaves to the left of the node: a node 20 wide
    // makes a run 21 wide.
    setExtentWidth(part->GetWidth() + 1.0f);
    setExtentHeight(part->GetHeight());
}

unsigned TGraphic::GetWidth() const {
    if (!IsResolved())
        return TText::GetWidth();
    const tRect<float> r = nodeRect();
    return std::max(ExtentOf(r.right - r.left) + 1, TText::GetWidth());
}

unsigned TGraphic::GetHeight() const {
    if (!IsResolved())
        return TText::GetHeight();
    const tRect<float> r = nodeRect();
    return std::max(ExtentOf(r.bottom - r.top), TText::GetHeight());
}

unsigned TGraphic::GetMetrics(unsigned& ascent, unsigned& descent) const {
    if (!IsResolved())
        return TText::GetMetrics(ascent, descent);
    return tgraphicnode::metricsOf(GetNode(), ascent, descent);
}

// Moves the node by the difference between where it is and where the run is. With the run's left
// at 100 and the node's at 90 after the translation is added, dx is 100 - 90 + 1 = 11, so the node
// lands at 101, one unit inside the run.
void TGraphic::SetRunLocation(const tPoint<float>& at, const TTextUpdateContext& ctx) {
    TText::SetRunLocation(at, ctx);
    MSizeMove* part = IsResolved() ? sizeMove() : nullptr;
    if (part == nullptr)
        return;
    const tRect<float> L = GetLocation();
    tRect<float> W = part->GetFinalizedWorldRect();
    ITransform2d xf;
    GetNode()->GetXForm(ctx.m_owner, xf);
    W.left += xf.tx;
    W.top += xf.ty;
    const float dx = L.left - W.left + 1.0f, dy = L.top - W.top;
    // Tiny differences are ignored, so laying out an unchanged line again does not move the node.
    if (std::fabs(dx) > 0.0001f || std::fabs(dy) > 0.0001f)
        part->SetLocationRel(dx, dy, false);
}

void TGraphic::GetSelectionLocation(const TSelection& range, tRect<float>& rect) {
    if (!IsResolved()) {
        TText::GetSelectionLocation(range, rect);
        return;
    }
    rect = m_location;
}

void TGraphic::GetCursorRect(const TCursor& origin, TCursor& position, tRect<float>& rect, int& height) {
    if (!IsResolved()) {
        TText::GetCursorRect(origin, position, rect, height);
        return;
    }
    // The caret is a point at the run's top left; its size is reported through height, not through
    // the rectangle.
    rect = tRect<float>(m_location.left, m_location.top, m_location.left, m_location.top);
    height = int(GetHeight());
    if (position.x == 1)
        return;
    if (position.x <= 0) {
        rect.left = rect.right = m_location.left + (m_location.right - m_location.left);
    }
    position.x = 1;
}

void TGraphic::GetCursorRectReverse(TCursor& out, TCursor& end, const tRect<float>& bounds) {
    if (!IsResolved()) {
        TText::GetCursorRectReverse(out, end, bounds);
        return;
    }
    // The rectangle and height are scratch values, so for a resolved run the only lasting effect
    // is on end, whose x becomes 1.
    tRect<float> copy = bounds;
    int height = 0;
    GetCursorRect(out, end, copy, height);
}

bool TGraphic::GetCursorAtPixel(const TCursor& origin, const tPoint<float>& p, TCursor& out,
                                bool wholeChars) {
    if (!IsResolved())
        return TText::GetCursorAtPixel(origin, p, out, wholeChars);
    out = TCursor(origin.x, 0);
    if (p.x == 0.0f && p.y == 0.0f)
        return false;
    out.x = origin.x + 1;
    // The switch lies at the middle of the run: with left 100 and right 121 it is 100 + 22 * 0.5 =
    // 111, so x 105 gives origin.x + 1 and x 112 gives origin.x + 2. With wholeChars the first
    // result stands.
    if (!wholeChars && p.x > m_location.left + (m_location.right - m_location.left + 1.0f) * 0.5f)
        out.x = origin.x + 2;
    return true;
}

void TGraphic::PreDraw(IArtistCommune& commune) {
    if (!IsResolved())
        TText::PreDraw(commune);
}

void TGraphic::Draw(TTextRenderContext& ctx) {
    if (!IsResolved()) {
        TText::Draw(ctx);
        return;
    }
    if (ctx.m_effect == nullptr)
        return;
    TSelection sel;
    ctx.getIndexSel(sel);
    // The run covers index 0 only, so an empty selection or one starting at 1 or later paints
    // nothing.
    if (sel.Begin() == sel.End() || sel.Begin() >= GetRange())
        return;
    IArtistCommune* commune = ctx.m_drawContext.m_commune;
    APrimitiveRenderer2d* r2d = commune != nullptr ? commune->GetPrimitiveDrawer() : nullptr;
    if (r2d == nullptr)
        return;
    IBrushAttributes brush;
    brush.m_color = ctx.m_effect->getBGColor();
    r2d->SetBrushAttributes(brush);
    TTextRenderContext::drawRectFillPreserveSnap(r2d, m_location, ctx.m_transform);
}

// The id must come after the text record, in the order Read takes them.
void TGraphic::Write(FileBase* file, Storage& out) {
    TText::Write(file, out);
    ISceneGNode* node = IsResolved() ? GetNode() : nullptr;
    out << static_cast<unsigned int>(node != nullptr ? node->GetResID() : 0u);
}

// Only the id is kept here; the name stays unset until PostReadVisit looks the resource up.
void TGraphic::Read(FileBase* file, Storage& in) {
    TText::Read(file, in);
    unsigned int id = 0;
    in >> id;
    m_resId = id;
}
