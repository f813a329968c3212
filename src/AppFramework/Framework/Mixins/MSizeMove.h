// MSizeMove: the interface of every node with a location and a rectangle (visual nodes, layout frames, screen
// components; node interface id 17). The hosts implement the operations; the mix-in supplies what they share:
// the location, rectangle, size, insets, lock and sizing properties, the lists of properties that change with
// a location or a rectangle, the scaling of a rectangle against a transformed size, and the registration of
// nodes whose bounds follow their parent with the enclosing actor.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "AppFramework/Framework/Properties/IProperty.h"
#include "AppFramework/Utils/tPoint.h"
#include "AppFramework/Utils/tRect.h"

class ISceneGNode;
class UIScreenComponent;

class MSizeMove {
public:
    enum PosLocked_t : int32_t { kPosUnlocked = 0, kPosLockX = 1, kPosLockY = 2, kPosLockBoth = 3 };
    enum DimsLocked_t : int32_t {
        kDimsUnlocked = 0,
        kDimsLockWidth = 1,
        kDimsLockHeight = 2,
        kDimsLockBoth = 3
    };
    enum SizingOption : int32_t { kSizeToOwnRect = 0, kSizeToContent = 1, kSizeToActor = 2 };
    // 0 the node's rectangle, 1 its content rectangle.
    enum RectType_t : int32_t { kNodeRect = 0, kContentRect = 1 };

    virtual ~MSizeMove() = default;

    virtual void GetLocation(tPoint<float>& out) const = 0;
    virtual void SetLocation(const tPoint<float>& location, bool notify) = 0;
    virtual void SetLocationRel(float dx, float dy, bool notify) = 0;
    virtual float GetWidth() = 0;
    virtual float GetHeight() = 0;
    virtual void SetSize(float width, float height, bool notify) = 0;
    virtual void GetRect(tRect<float>& out) = 0;
    virtual void GetCanvasRect(tRect<int>& out) = 0;
    // True when the rectangle changed.
    virtual bool SetWorldRect(const tRect<float>& rect, bool notify) = 0;
    virtual tRect<float> GetFinalizedWorldRect() = 0;
    // The world rectangle whatever the type; hosts with a content rectangle override it.
    virtual void GetRect(RectType_t, tRect<float>& out) { GetRect(out); }
    virtual PosLocked_t GetPositionLocked() const = 0;
    virtual void SetPositionLocked(PosLocked_t locked) = 0;
    virtual DimsLocked_t GetDimensionsLocked() const = 0;
    virtual void SetDimensionLocked(DimsLocked_t locked) = 0;
    // Left, top, right, bottom.
    virtual tRect<float> GetInsets() const = 0;
    virtual void SetInsets(const tRect<float>& insets) = 0;
    virtual void SetSizeTo(SizingOption option) = 0;
    virtual SizingOption GetSizeTo() const = 0;
    // Sizes the rectangle to the content rectangle of `actor` (read through its size-and-move part).
    virtual bool SizeRectToActor(ISceneGNode* actor) = 0;

    // Appends the entries of one size-and-move property and returns their number; 0 for another property.
    unsigned int Get(const _data_member_info* info, IPropertyList& out, int as = 0);
    // Applies the property at `it`, advancing past the entries used; 0 (nothing used) for another property,
    // a property that cannot be set, or a run cut short by `end`.
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator end);

    // Keeps left and top and scales width and height by (rect width / width) and (rect height / height), a
    // factor being 1 when its divisor is not positive; with keepAspect both take the smaller factor.
    static void ScaleNodeBounds(tRect<float>& rect, float width, float height, bool keepAspect);
    // Location, then LocationX and LocationY for the coordinates that differ; nothing when both are equal.
    static void CalcLocationPropChanges(const tPoint<float>& old, const tPoint<float>& current,
                                        std::vector<const _data_member_info*>& changed);
    // Rect; then, when the size changed, Dimensions and DimsW and DimsH for what differs.
    static void CalcRectPropChanges(const tRect<float>& old, const tRect<float>& current,
                                    std::vector<const _data_member_info*>& changed);
    // Enters the node's size-and-move part into its enclosing actor's dynamic-bounds set when the node sizes
    // to its parent and is active; takes it out otherwise.
    static void RegisterDynamicBounds(ISceneGNode* node);
};

// What an actor (a screen component) offers RegisterDynamicBounds: the set, ordered by address, of the parts
// whose bounds follow their parent.
class MDynamicBoundsActor {
public:
    virtual ~MDynamicBoundsActor() = default;
    virtual std::set<MSizeMove*>& GetDynamicBoundsMembers() = 0;
};
