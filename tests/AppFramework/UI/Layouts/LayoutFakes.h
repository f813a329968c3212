// Fakes for the layout tests: a child node with a size-and-move part that records every call a layout makes
// on it (with its arguments, in order) and behaves like a visual (locked dimensions stay and are centred in
// the rectangle given), and a fixture that builds a top group of such children and runs an algorithm.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Mixins/MSizeMove.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/UI/Layouts/UILayout.h"

namespace layoutfakes {

inline std::string num(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

// Keeps one rectangle as its whole geometry: the setters log the call and then change it, and the
// getters compute from it. A test can check both what the layout asked for and where the child
// ended up.
class RecordingChild : public ISceneGNode, public MSizeMove {
public:
    RecordingChild(float width, float height, SizingOption sizeTo = kSizeToOwnRect,
                   DimsLocked_t locked = kDimsUnlocked)
        : m_rect(0, 0, width, height), m_sizeTo(sizeTo), m_locked(locked) {}

    int GetInterface(tSGInterfaceID id, void** out) override {
        // The explicit cast matters because out is a void pointer: the MSizeMove base lies at
        // another address than the ISceneGNode base, and the caller will read the pointer as an
        // MSizeMove. Other ids fall through to the node's own lookup.
        if (id == UILayout::kSizeMoveInterface) {
            *out = static_cast<MSizeMove*>(this);
            return 0;
        }
        return ISceneGNode::GetInterface(id, out);
    }
    // Only counts the visit; the context is left untouched.
    bool WorldBoundsTraversal(IWorldBoundsTraversalContext&) override {
        ++boundsRuns;
        return false;
    }

    void GetLocation(tPoint<float>& out) const override {
        // The location is the centre of the rectangle, not its corner: 0 0 10 4 gives 5 2.
        out = tPoint<float>((m_rect.left + m_rect.right) / 2, (m_rect.top + m_rect.bottom) / 2);
    }
    void SetLocation(const tPoint<float>& p, bool flag) override {
        calls.push_back("SetLocation " + num(p.x) + " " + num(p.y) + flagText(flag));
        tPoint<float> now;
        GetLocation(now);
        // Turns the target centre into an offset. With the rectangle 0 0 10 4, SetLocation to 20
        // 10 moves by 15 8 and gives 15 8 25 12. Using move instead of SetLocationRel keeps the
        // log at one entry per call.
        move(p.x - now.x, p.y - now.y);
    }
    void SetLocationRel(float dx, float dy, bool flag) override {
        calls.push_back("SetLocationRel " + num(dx) + " " + num(dy) + flagText(flag));
        move(dx, dy);
    }
    float GetWidth() override { return m_rect.right - m_rect.left; }
    float GetHeight() override { return m_rect.bottom - m_rect.top; }
    // Logged without arguments and without effect on the rectangle.
    void SetSize(float, float, bool) override { calls.push_back("SetSize"); }
    void GetRect(tRect<float>& out) override { out = m_rect; }
    void GetCanvasRect(tRect<int>& out) override { out = tRect<int>(); }
    bool SetWorldRect(const tRect<float>& r, bool flag) override {
        calls.push_back("SetWorldRect " + num(r.left) + " " + num(r.top) + " " + num(r.right) + " " +
                        num(r.bottom) + flagText(flag));
        // Stored before the locks are applied, so cells holds what the layout handed out even when
        // the child keeps a smaller or larger size.
        cells.push_back(r);
        tRect<float> next = r;
        const float cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        // Each locked dimension is centred on its own. A child 10 wide with locked width that is
        // given 0 to 48 has its centre at 24 and ends up at 19 to 29.
        if (m_locked == kDimsLockWidth || m_locked == kDimsLockBoth) {
            const float w = GetWidth();
            next.left = cx - w / 2;
            next.right = next.left + w;
        }
        if (m_locked == kDimsLockHeight || m_locked == kDimsLockBoth) {
            const float h = GetHeight();
            next.top = cy - h / 2;
            next.bottom = next.top + h;
        }
        // Assigned last because GetWidth and GetHeight above must still read the old rectangle,
        // whose size a lock preserves.
        m_rect = next;
        return true;
    }
    tRect<float> GetFinalizedWorldRect() override { return m_rect; }
    PosLocked_t GetPositionLocked() const override { return kPosUnlocked; }
    void SetPositionLocked(PosLocked_t) override {}
    DimsLocked_t GetDimensionsLocked() const override { return m_locked; }
    void SetDimensionLocked(DimsLocked_t locked) override { m_locked = locked; }
    tRect<float> GetInsets() const override { return tRect<float>(); }
    void SetInsets(const tRect<float>&) override {}
    void SetSizeTo(SizingOption option) override { m_sizeTo = option; }
    SizingOption GetSizeTo() const override { return m_sizeTo; }
    bool SizeRectToActor(ISceneGNode*) override { return false; }

    // Lets a test place the child by its top-left corner without leaving an entry in calls.
    void MoveTo(float left, float top) { move(left - m_rect.left, top - m_rect.top); }
    const tRect<float>& Rect() const { return m_rect; }

    // Filled by SetLocation, SetLocationRel, SetSize and SetWorldRect only. It is never cleared
    // here, so entries of several runs accumulate.
    std::vector<std::string> calls;
    std::vector<tRect<float>> cells; // every rectangle given to SetWorldRect
    int boundsRuns = 0;

private:
    // Starts with a space so it can be appended directly, as in "SetLocation 5 2 true".
    static std::string flagText(bool flag) { return flag ? " true" : " false"; }
    void move(float dx, float dy) {
        m_rect = tRect<float>(m_rect.left + dx, m_rect.top + dy, m_rect.right + dx, m_rect.bottom + dy);
    }
    tRect<float> m_rect;
    SizingOption m_sizeTo;
    DimsLocked_t m_locked;
};

// A top group, its children and one algorithm over it.
class LayoutFixture : public ::testing::Test {
protected:
    RecordingChild* add(float width, float height, MSizeMove::SizingOption sizeTo = MSizeMove::kSizeToOwnRect,
                        MSizeMove::DimsLocked_t locked = MSizeMove::kDimsUnlocked) {
        // The child goes into the group right away; the returned pointer is for inspecting it
        // afterwards.
        auto* child = new RecordingChild(width, height, sizeTo, locked);
        m_top.InsertChild(child, -1);
        return child;
    }
    RecordingChild* addNamed(const char* name, float width, float height,
                             MSizeMove::SizingOption sizeTo = MSizeMove::kSizeToOwnRect) {
        RecordingChild* child = add(width, height, sizeTo);
        child->ChangeName(QXString<char>(name));
        return child;
    }
    RecordingChild* addHidden(float width, float height) {
        RecordingChild* child = add(width, height);
        // Visibility and input are both switched off, since a child that is merely invisible can
        // still take input.
        child->SetVisible(false);
        child->SetInputEnabled(false);
        return child;
    }
    // A new algorithm over the group with the area and insets given.
    ALayout& use(int algo, const tRect<float>& area, const tRect<float>& insets = tRect<float>()) {
        // The new layout is made before reset destroys the previous one. The children keep their
        // rectangles and logs across the change.
        m_layout.reset(UILayout::Make(algo, &m_top));
        m_layout->SetLayoutArea(area);
        m_layout->SetInserts(insets);
        return *m_layout;
    }
    // As the frame runs it.
    const tRect<float>& run() {
        // Announced before every calculation, so children added after use() are taken into
        // account.
        m_layout->OnChildrenChanged();
        m_layout->RecalcLayout(0.5f);
        return m_layout->GetContentExtent();
    }

    // Declared before m_layout, so it is destroyed after it: the layout never outlives the group
    // it was made for.
    MGroup m_top;
    std::unique_ptr<ALayout> m_layout;
};

} // namespace layoutfakes
