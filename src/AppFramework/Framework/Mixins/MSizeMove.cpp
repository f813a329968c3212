/*
 * Turns a host's location, rectangle, size, insets, locks and sizing option into property entries
 * and back, choosing by property id. It stores none of these values: they are read and written
 * through the host's virtual methods. Set works on the caller's iterator, moving it past the
 * entries it used and leaving it in place when it answers 0, so the same entry can then be offered
 * elsewhere. The static helpers compare or scale values passed in, except the last, which updates
 * a set held by the enclosing actor.
 */
#include "AppFramework/Framework/Mixins/MSizeMove.h"

#include "AppFramework/Framework/Properties/CompoundProps.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"

namespace {

// The first value goes under `info` and later ones under g_PropDef_Cont, which keeps a
// continuation apart from the start of another property. The values 3 and 4 for Location give a
// Location entry 3 and a continuation entry 4.
void putSizeMoveFloats(const _data_member_info* info, std::initializer_list<float> values,
                       IPropertyList& out) {
    bool first = true;
    for (float v : values) {
        out.emplace_back(nullptr, first ? info : &g_PropDef_Cont, IVariant(v));
        first = false;
    }
}

} // namespace

unsigned int MSizeMove::Get(const _data_member_info* info, IPropertyList& out, int) {
    if (info == nullptr)
        return 0;
    switch (info->id) {
    // The whole rectangle and its single sides share one path: GetPropRect finds the asked id in
    // the table and appends four entries or one.
    case 61:
    case 127:
    case 128:
    case 129:
    case 130: {
        tRect<float> rect;
        GetRect(rect);
        return NodeProps::GetPropRect(NodeProps::arRectPropIDs, info, out, rect);
    }
    case 62:
    case 131:
    case 132:
    case 133:
    case 134:
        return NodeProps::GetPropRect(NodeProps::arInsetsPropIDs, info, out, GetInsets());
    case 65:
        out.emplace_back(nullptr, info, IVariant(static_cast<int>(GetPositionLocked())));
        return 1;
    case 66:
        out.emplace_back(nullptr, info, IVariant(static_cast<int>(GetDimensionsLocked())));
        return 1;
    case 86:
    case 87:
    case 88: {
        tPoint<float> location;
        GetLocation(location);
        if (info->id == 86)
            putSizeMoveFloats(info, {location.x, location.y}, out);
        else
            putSizeMoveFloats(info, {info->id == 87 ? location.x : location.y}, out);
        return info->id == 86 ? 2 : 1;
    }
    case 107:
        putSizeMoveFloats(info, {GetWidth(), GetHeight()}, out);
        return 2;
    case 108:
        putSizeMoveFloats(info, {GetWidth()}, out);
        return 1;
    case 109:
        putSizeMoveFloats(info, {GetHeight()}, out);
        return 1;
    case 287:
        out.emplace_back(nullptr, info, IVariant(static_cast<int>(GetSizeTo())));
        return 1;
    // Can be read but not set: Set has no case for this id and answers 0.
    case 289: {
        const tRect<float> r = GetFinalizedWorldRect();
        putSizeMoveFloats(info, {r.left, r.top, r.right, r.bottom}, out);
        return 4;
    }
    default:
        return 0;
    }
}

unsigned int MSizeMove::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator end) {
    if (it == end || it->info == nullptr)
        return 0;
    const uint32_t id = it->info->id;
    if (id == 61 || (id >= 127 && id <= 130)) {
        // Starting from the current rectangle keeps the other three sides when the entry carries a
        // single one. The host is called only if entries were used.
        tRect<float> rect;
        GetRect(rect);
        const unsigned int n = NodeProps::SetPropRect(NodeProps::arRectPropIDs, it, end, rect);
        if (n != 0)
            SetWorldRect(rect, false);
        return n;
    }
    if (id == 62 || (id >= 131 && id <= 134)) {
        tRect<float> insets = GetInsets();
        const unsigned int n = NodeProps::SetPropRect(NodeProps::arInsetsPropIDs, it, end, insets);
        if (n != 0)
            SetInsets(insets);
        return n;
    }
    switch (id) {
    case 65:
        SetPositionLocked(static_cast<PosLocked_t>(it->value.toInt32()));
        ++it;
        return 1;
    case 66:
        SetDimensionLocked(static_cast<DimsLocked_t>(it->value.toInt32()));
        ++it;
        return 1;
    case 86: {
        // Checked before the second entry is read, so a run cut short leaves both the iterator and
        // the host untouched.
        if (end - it < 2)
            return 0;
        const tPoint<float> location(it[0].value.toFloat32(), it[1].value.toFloat32());
        it += 2;
        SetLocation(location, false);
        return 2;
    }
    case 87:
    case 88: {
        // The host takes a whole point, so the coordinate not named by the id comes from the
        // current location: setting x to 7 at (3, 4) passes (7, 4).
        tPoint<float> location;
        GetLocation(location);
        (id == 87 ? location.x : location.y) = it->value.toFloat32();
        ++it;
        SetLocation(location, false);
        return 1;
    }
    case 107: {
        if (end - it < 2)
            return 0;
        // Sizes are read as integers, so the host receives whole numbers. Unlike the location and
        // rectangle cases, these pass true for notify.
        const int width = it[0].value.toInt32(), height = it[1].value.toInt32();
        it += 2;
        SetSize(static_cast<float>(width), static_cast<float>(height), true);
        return 2;
    }
    case 108:
    case 109: {
        const float value = static_cast<float>(it->value.toInt32());
        ++it;
        if (id == 108)
            SetSize(value, GetHeight(), true);
        else
            SetSize(GetWidth(), value, true);
        return 1;
    }
    case 287:
        SetSizeTo(static_cast<SizingOption>(it->value.toInt32()));
        ++it;
        return 1;
    default:
        return 0;
    }
}

void MSizeMove::ScaleNodeBounds(tRect<float>& rect, float width, float height, bool keepAspect) {
    const float w = rect.right - rect.left, h = rect.bottom - rect.top;
    float fx = width > 0.0f ? w / width : 1.0f;
    float fy = height > 0.0f ? h / height : 1.0f;
    // A 200 by 100 rectangle against width 100 and height 200 has factors 2 and 0.5 and becomes
    // 400 by 50; with keepAspect both factors are 0.5, giving 100 by 50. One divisor that is not
    // positive also turns keepAspect off.
    if (keepAspect && width > 0.0f && height > 0.0f)
        fx = fy = fx < fy ? fx : fy;
    rect.right = rect.left + w * fx;
    rect.bottom = rect.top + h * fy;
}

void MSizeMove::CalcLocationPropChanges(const tPoint<float>& old, const tPoint<float>& current,
                                        std::vector<const _data_member_info*>& changed) {
    const bool xSame = old.x == current.x, ySame = old.y == current.y;
    if (xSame && ySame)
        return;
    changed.push_back(&g_PropDef_Location);
    if (!xSame)
        changed.push_back(&g_PropDef_LocationX);
    if (!ySame)
        changed.push_back(&g_PropDef_LocationY);
}

void MSizeMove::CalcRectPropChanges(const tRect<float>& old, const tRect<float>& current,
                                    std::vector<const _data_member_info*>& changed) {
    if (old.left == current.left && old.right == current.right && old.top == current.top &&
        old.bottom == current.bottom)
        return;
    changed.push_back(&g_PropDef_Rect);
    const bool widthSame = (old.right - old.left) == (current.right - current.left);
    const bool heightSame = (old.bottom - old.top) == (current.bottom - current.top);
    // Sizes are compared rather than sides, so a pure move ends here with Rect alone: (0, 0, 10,
    // 10) moved to (5, 5, 15, 15) is still 10 by 10.
    if (widthSame && heightSame)
        return;
    changed.push_back(&g_PropDef_Dimensions);
    if (!widthSame)
        changed.push_back(&g_PropDef_DimsW);
    if (!heightSame)
        changed.push_back(&g_PropDef_DimsH);
}

void MSizeMove::RegisterDynamicBounds(ISceneGNode* node) {
    void* part = nullptr;
    // A nonzero result or a null part both count as having no size-and-move part, and no set is
    // touched.
    if (node == nullptr || node->GetInterface(17, &part) != 0 || part == nullptr)
        return;
    auto* actor = dynamic_cast<MDynamicBoundsActor*>(node->GetEnclosingActor(false));
    if (actor == nullptr)
        return;
    // The cast from void* holds only if interface 17 hands out a pointer that was an MSizeMove*
    // when it became void*.
    auto* sizeMove = static_cast<MSizeMove*>(part);
    // Inserting a member twice or erasing an absent one changes nothing, so repeated calls are
    // harmless. The set holds plain pointers and does not keep the part alive.
    if (node->BoundsSizesToParent() && node->IsActive())
        actor->GetDynamicBoundsMembers().insert(sizeMove);
    else
        actor->GetDynamicBoundsMembers().erase(sizeMove);
}
