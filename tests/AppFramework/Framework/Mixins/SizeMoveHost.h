// A minimal size-and-move host for tests: a node that keeps a location, a rectangle, insets, locks and a
// sizing option, and counts the calls that change them.
#pragma once

#include "AppFramework/Framework/Mixins/MSizeMove.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"

// Gives tests a scene node whose size and position live in plain public members, so a test can set
// up a state directly and inspect it after a call. The setters store what they are given and
// ignore their last flag. Size is not kept separately but worked out from the rectangle, so a
// change of either shows in the other. The counters tell how often a setter was reached, which the
// final values alone cannot show.
class TestSizeMoveHost : public ISceneGNode, public MSizeMove {
public:
    using ISceneGNode::Get;
    using ISceneGNode::Set;
    int GetInterface(tSGInterfaceID id, void** out) override {
        // The cast matters because the pointer leaves as void*: the MSizeMove base lies at a
        // different address from the node, and the caller can no longer adjust it. Other ids go on
        // to the node's own lookup.
        if (id == 17) {
            *out = static_cast<MSizeMove*>(this);
            return 0;
        }
        return ISceneGNode::GetInterface(id, out);
    }
    bool BoundsSizesToParent() override { return m_sizesToParent; }

    void GetLocation(tPoint<float>& out) const override { out = m_location; }
    void SetLocation(const tPoint<float>& location, bool) override {
        m_location = location;
        ++m_locationSets;
    }
    // Relative moves do not count in m_locationSets.
    void SetLocationRel(float dx, float dy, bool) override {
        m_location = {m_location.x + dx, m_location.y + dy};
    }
    float GetWidth() override { return m_rect.right - m_rect.left; }
    float GetHeight() override { return m_rect.bottom - m_rect.top; }
    // Left and top stay fixed and the far edges move: a rectangle from 10 to 110 given width 40
    // ends at 50.
    void SetSize(float width, float height, bool) override {
        m_rect.right = m_rect.left + width;
        m_rect.bottom = m_rect.top + height;
        ++m_sizeSets;
    }
    void GetRect(tRect<float>& out) override { out = m_rect; }
    using MSizeMove::GetRect;
    void GetCanvasRect(tRect<int>& out) override { out = tRect<int>(); }
    bool SetWorldRect(const tRect<float>& rect, bool) override {
        m_rect = rect;
        ++m_rectSets;
        return true;
    }
    tRect<float> GetFinalizedWorldRect() override { return m_rect; }
    PosLocked_t GetPositionLocked() const override { return m_posLocked; }
    void SetPositionLocked(PosLocked_t locked) override { m_posLocked = locked; }
    DimsLocked_t GetDimensionsLocked() const override { return m_dimsLocked; }
    void SetDimensionLocked(DimsLocked_t locked) override { m_dimsLocked = locked; }
    tRect<float> GetInsets() const override { return m_insets; }
    void SetInsets(const tRect<float>& insets) override { m_insets = insets; }
    void SetSizeTo(SizingOption option) override { m_sizeTo = option; }
    SizingOption GetSizeTo() const override { return m_sizeTo; }
    bool SizeRectToActor(ISceneGNode*) override { return false; }

    tPoint<float> m_location;
    tRect<float> m_rect;
    tRect<float> m_insets;
    PosLocked_t m_posLocked = kPosUnlocked;
    DimsLocked_t m_dimsLocked = kDimsUnlocked;
    SizingOption m_sizeTo = kSizeToOwnRect;
    bool m_sizesToParent = false;
    int m_locationSets = 0, m_sizeSets = 0, m_rectSets = 0;
};
