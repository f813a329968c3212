// The screen component's properties and its stored record.
#include <cmath>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPolygon2d.h"
#include "AppFramework/Framework/Properties/PropertyTaker.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Utils/Storage/Storage.h"

namespace {

// Format versions at which the record changed.
constexpr uint32_t kFloatRectFrom = 0x8000B;
// Records older than this end at the insets, so Read leaves m_alpha as it was for them.
constexpr uint32_t kAlphaFrom = 0x80010;
// Older records hold three strings between the unused point and the lock bytes. Read must still
// consume them to stay aligned.
constexpr uint32_t kNoStringsFrom = 0x9000B;
constexpr uint32_t kLocationFromRectBefore = 0x90015;
constexpr uint32_t kComponentFlagsKeptFrom = 0x90019;

// Picks out the properties that Set refuses before MGroup::Set can be asked about them.
bool isGroupLocation(const _data_member_info* info) {
    return info == &g_PropDef_GroupLocation || info == &g_PropDef_GroupLocationX ||
           info == &g_PropDef_GroupLocationY;
}

} // namespace

// Properties

unsigned int UIScreenComponent::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == nullptr)
        return 0;
    // The first source to return a nonzero count ends the search: MJoint, then the component's own
    // properties, then MSizeMove, then MGroup.
    if (const unsigned int n = MJoint::Get(info, out))
        return n;
    auto add = [&](const IVariant& v) {
        out.emplace_back(nullptr, info, v);
        return 1u;
    };
    if (info == &g_PropDef_FlippingFlags)
        return add(IVariant(int(GetFlippingFlags())));
    if (info == &g_PropDef_BoxPick)
        return add(IVariant(GetBoxPick()));
    if (info == &g_PropDef_TabStop)
        return add(IVariant(GetTabStop()));
    if (info == &g_PropDef_ClipChildren)
        return add(IVariant(GetClipChildren()));
    if (info == &g_PropDef_AlphaTrans)
        return add(IVariant(int(m_alpha)));
    if (info == &g_PropDef_Sealed)
        return add(IVariant(IsSealed()));
    if (info == &g_PropDef_PivotPointAnchored)
        return add(IVariant(int(m_pivotAnchored)));
    if (const unsigned int n = MSizeMove::Get(info, out, as))
        return n;
    return MGroup::Get(info, out, as);
}

unsigned int UIScreenComponent::Set(std::vector<IProperty>::iterator& it,
                                    std::vector<IProperty>::iterator& end) {
    if (it == end || it->info == nullptr)
        return 0;
    if (const unsigned int n = MJoint::Set(it, end))
        return n;
    const _data_member_info* info = it->info;
    const IVariant& v = it->value;
    // Built only after MJoint has declined, while it still points at the entry that info and v
    // were taken from.
    const PropertyTaker take(it);
    if (info == &g_PropDef_FlippingFlags)
        return take([&] { SetFlippingFlags(unsigned(v.toInt32())); });
    if (info == &g_PropDef_BoxPick)
        return take([&] { SetBoxPick(v.toBool()); });
    if (info == &g_PropDef_TabStop)
        return take([&] { SetTabStop(v.toBool()); });
    if (info == &g_PropDef_ClipChildren)
        return take([&] { SetClipChildren(v.toBool()); });
    if (info == &g_PropDef_AlphaTrans)
        return take([&] { SetAlphaTrans(v.toInt32()); });
    if (info == &g_PropDef_Sealed)
        return take([&] { Seal(v.toBool()); });
    if (info == &g_PropDef_PivotPointAnchored)
        return take([&] { m_pivotAnchored = v.toInt32(); });
    if (const unsigned int n = MSizeMove::Set(it, end))
        return n;
    // MJoint and MSizeMove have already had their chance at this point. Returning 0 reports the
    // group location as not handled and keeps it from MGroup::Set.
    if (isGroupLocation(info))
        return 0;
    return MGroup::Set(it, end);
}

bool UIScreenComponent::Get(VDictionary& out, bool all) {
    return MGroup::Get(out, all);
}

bool UIScreenComponent::Set(const VDictionary& in) {
    return MGroup::Set(in);
}

// Record

void UIScreenComponent::Write(Storage& out) {
    // The order and width of everything written from here on is the record's layout, and Read
    // consumes it in the same sequence. A field added or moved on one side needs the same change
    // on the other, with a version test for older records.
    MGroup::Write(out);
    writeGeoRect(m_rect, out);
    m_finalizedRect = m_rect;
    // The sizing mode is split over two places: content sizing is a bit in this word, actor sizing
    // is the bool after the locks, and neither one set means the component's own rect.
    uint32_t layout = 0;
    if (m_sizeTo == kSizeToContent)
        layout |= kLayoutSizedToContent;
    // signbit also reports negative zero, which a comparison with 0 would miss.
    if (std::signbit(m_scaling.x))
        layout |= kLayoutFlipX;
    if (std::signbit(m_scaling.y))
        layout |= kLayoutFlipY;
    out << layout;
    out << m_componentFlags;
    MJoint::Write(out);
    // A placeholder that keeps the record's shape; Read takes the point and drops it.
    writeGeoPoint(tPoint<float>(0, 0), out);
    out << static_cast<uint8_t>(m_posLocked) << static_cast<uint8_t>(m_dimsLocked);
    out << (m_sizeTo == kSizeToActor);
    writeGeoRect(m_insets, out);
    out << static_cast<uint8_t>(m_alpha);
}

void UIScreenComponent::Read(FileBase* file, Storage& in) {
    MGroup::Read(file, in);
    const uint32_t version = NodeProps::formatVersionOf(file);
    // Older records store the rect as four 32-bit integers, so the branch decides how the bytes
    // are consumed as well as how they are converted.
    if (version < kFloatRectFrom) {
        int32_t l = 0, t = 0, r = 0, b = 0;
        in >> l >> t >> r >> b;
        m_rect = tRect<float>(float(l), float(t), float(r), float(b));
    } else {
        readGeoRect(m_rect, in);
    }
    uint32_t layout = 0;
    in >> layout;
    in >> m_componentFlags;
    // Clears the three lowest bits and keeps the others, so 0x1F becomes 0x18.
    if (version < kComponentFlagsKeptFrom)
        m_componentFlags &= static_cast<uint16_t>(~0x7u);
    MJoint::Read(file, in);
    // The magnitudes come from m_scaling as it stands after MJoint::Read and the signs come from
    // the layout word. A magnitude of 2 with the X flip bit set gives -2, whatever sign m_scaling
    // had.
    const float sx = std::fabs(m_scaling.x), sy = std::fabs(m_scaling.y);
    SetJointScaling((layout & kLayoutFlipX) ? -sx : sx, (layout & kLayoutFlipY) ? -sy : sy, 1.0f);
    tPoint<float> ignoredPoint;
    readGeoPoint(ignoredPoint, in);
    if (version < kNoStringsFrom) {
        QXString<char> ignored;
        in >> ignored >> ignored >> ignored;
    }
    uint8_t posLock = 0, dimsLock = 0;
    bool sizedToActor = false;
    in >> posLock >> dimsLock >> sizedToActor;
    m_posLocked = static_cast<PosLocked_t>(posLock);
    m_dimsLocked = static_cast<DimsLocked_t>(dimsLock);
    readGeoRect(m_insets, in);
    // The location is the rect's centre plus the pivot: a rect of (10, 20, 30, 60) with pivot (1,
    // 2) gives (21, 42).
    if (version < kLocationFromRectBefore && (m_sizeTo == kSizeToOwnRect || m_sizeTo == kSizeToActor))
        SetLocation(tPoint<float>((m_rect.left + m_rect.right) * 0.5f + m_pivot.x,
                                  (m_rect.top + m_rect.bottom) * 0.5f + m_pivot.y),
                    false);
    if (version >= kAlphaFrom) {
        uint8_t alpha = 0;
        in >> alpha;
        // Listeners are told only when the stored alpha differs from the current one.
        if (alpha != m_alpha) {
            m_alpha = alpha;
            onPropertyChanged(&g_PropDef_AlphaTrans);
        }
    }
    // The content bit outranks the actor bool if a record has both.
    m_sizeTo = (layout & kLayoutSizedToContent) ? kSizeToContent
               : sizedToActor                   ? kSizeToActor
                                                : kSizeToOwnRect;
    // The finalized rect is brought level with the rect just read before OnSizeChanged runs.
    m_finalizedRect = m_rect;
    OnSizeChanged();
}
