/*
 * Keeps a node's translation, pivot, rotation and scaling, and turns them into a 2-D or 3-D matrix
 * when one is asked for. Setters store a value and mark the matrix dirty only if it differs; the
 * getters rebuild through UpdateTransformMatrix and hand out the cached result. m_b3D selects the
 * matrix that is built, the stream layout and the properties reported as changed, so it must be
 * right before any of these run. Get and Set translate the same parameters to and from flat
 * property lists, where a vector takes one entry per component.
 */
#include "AppFramework/Framework/Mixins/MJoint.h"

#include <cmath>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "Utils/Storage/Storage.h"

namespace {

// Exact comparison without tolerance. A NaN differs even from itself, so setting one always counts
// as a change, while 0 and -0 count as equal.
bool sameJointComponent(float a, float b) {
    return a == b;
}

bool sameJointVec(const MJoint::Vec3& a, const MJoint::Vec3& b) {
    return sameJointComponent(a.x, b.x) && sameJointComponent(a.y, b.y) && sameJointComponent(a.z, b.z);
}

// Degrees to radians with the 32-bit float nearest pi/180.
constexpr float kJointDegreesToRadians = 0.017453292f;

// The 3-D listing of one vector: each differing component's property, then the vector's.
void listJointVecChanges(const MJoint::Vec3& a, const MJoint::Vec3& b, const _data_member_info* x,
                         const _data_member_info* y, const _data_member_info* z, const _data_member_info* all,
                         std::vector<const _data_member_info*>& changed) {
    // From (1, 2, 3) to (1, 5, 3) this appends y and then all; equal vectors append nothing. The
    // entries go after whatever the list already holds.
    if (sameJointVec(a, b))
        return;
    if (!sameJointComponent(a.x, b.x))
        changed.push_back(x);
    if (!sameJointComponent(a.y, b.y))
        changed.push_back(y);
    if (!sameJointComponent(a.z, b.z))
        changed.push_back(z);
    changed.push_back(all);
}

} // namespace

// Returns whether anything changed. An equal value returns early and leaves the cached matrix
// valid, which spares a rebuild; the rotation and scaling setters work the same way.
bool MJoint::SetJointTranslation(float x, float y, float z) {
    if (sameJointVec(m_translation, {x, y, z}))
        return false;
    m_translation = {x, y, z};
    m_bMatrixDirty = true;
    return true;
}

bool MJoint::SetJointRotation(float x, float y, float z) {
    if (sameJointVec(m_rotation, {x, y, z}))
        return false;
    m_rotation = {x, y, z};
    m_bMatrixDirty = true;
    return true;
}

bool MJoint::SetJointScaling(float x, float y, float z) {
    if (sameJointVec(m_scaling, {x, y, z}))
        return false;
    m_scaling = {x, y, z};
    m_bMatrixDirty = true;
    return true;
}

// Compares and stores x and y only, so the pivot's z keeps its value.
bool MJoint::SetJointPivotXY(float x, float y) {
    if (sameJointComponent(m_pivot.x, x) && sameJointComponent(m_pivot.y, y))
        return false;
    m_pivot.x = x;
    m_pivot.y = y;
    m_bMatrixDirty = true;
    return true;
}

// Scaling defaults to 1, not 0, which would collapse the shape to a point. Both cached matrices
// are reset along with the parameters, which is why the dirty flag can be cleared instead of set.
// The 2-D or 3-D mode is left as it is.
void MJoint::SetToDefault() {
    m_translation = {0, 0, 0};
    m_pivot = {0, 0, 0};
    m_rotation = {0, 0, 0};
    m_scaling = {1, 1, 1};
    m_transform2d = ITransform2d();
    m_transform3d.SetIdentity();
    m_bMatrixDirty = false;
}

// Const because it changes only the cache. One call rebuilds just the matrix of the current mode
// and clears the flag they share, so the other matrix keeps its old contents. Code that switches
// m_b3D must therefore also see that the flag is set, or the new mode's getter returns an outdated
// matrix.
void MJoint::UpdateTransformMatrix() const {
    if (!m_bMatrixDirty)
        return;
    m_bMatrixDirty = false;
    if (!m_b3D) {
        // The 2-D matrix uses x and y of the translation, pivot and scaling, and only the z angle,
        // passed on without conversion to radians.
        if (m_pivot.x == 0.0f && m_pivot.y == 0.0f)
            m_transform2d.SetViaParameters(m_translation.x, m_translation.y, m_rotation.z, m_scaling.x,
                                           m_scaling.y);
        else
            m_transform2d.SetViaParameters(tPoint<float>(m_translation.x, m_translation.y),
                                           tPoint<float>(m_pivot.x, m_pivot.y), m_rotation.z, m_scaling.x,
                                           m_scaling.y);
        return;
    }
    // M = T . Rx . Ry . Rz . S: each step multiplies from the left.
    ITransform3d m;
    // Each step is skipped when it would change nothing. With unit scaling m stays as constructed,
    // so the steps below rely on a default ITransform3d being the identity. The pivot plays no
    // part in the 3-D matrix.
    if (!sameJointVec(m_scaling, {1, 1, 1})) {
        const float scale[16] = {m_scaling.x, 0, 0,           0, 0, m_scaling.y, 0, 0,
                                 0,           0, m_scaling.z, 0, 0, 0,           0, 1};
        m = ITransform3d(scale);
    }
    // Points are column vectors here, so the factor multiplied in last acts last. With scaling 2
    // on each axis, a z angle of 90 and translation (5, 0, 0), the point (1, 0, 0) goes to (2, 0,
    // 0), then about (0, 2, 0), and ends near (5, 2, 0).
    if (m_rotation.z != 0.0f) {
        const float a = m_rotation.z * kJointDegreesToRadians, c = std::cos(a), s = std::sin(a);
        const float step[16] = {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // m is both an operand and the destination, so Multiply has to cope with that overlap.
        m.Multiply(ITransform3d(step), m);
    }
    if (m_rotation.y != 0.0f) {
        const float a = m_rotation.y * kJointDegreesToRadians, c = std::cos(a), s = std::sin(a);
        // The sine signs set the direction of the turn: at 90 degrees (1, 0, 0) goes to about (0,
        // 0, 1). Swapping them would mirror the rotation of existing scenes.
        const float step[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
        m.Multiply(ITransform3d(step), m);
    }
    if (m_rotation.x != 0.0f) {
        const float a = m_rotation.x * kJointDegreesToRadians, c = std::cos(a), s = std::sin(a);
        // At 90 degrees (0, 1, 0) goes to about (0, 0, -1), the opposite sense to the usual
        // right-handed turn about x, whereas the z step above follows the right-handed one.
        const float step[16] = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
        m.Multiply(ITransform3d(step), m);
    }
    if (!sameJointVec(m_translation, {0, 0, 0})) {
        // The translation sits in the last column, elements 3, 7 and 11. Being applied last, it is
        // neither scaled nor rotated.
        const float step[16] = {1, 0, 0, m_translation.x, 0, 1, 0, m_translation.y,
                                0, 0, 1, m_translation.z, 0, 0, 0, 1};
        m.Multiply(ITransform3d(step), m);
    }
    m_transform3d = m;
}

// Up to date only in 2-D mode, because in 3-D mode the update fills the other matrix. The
// reference is to the cache, so its contents change at a later rebuild.
const ITransform2d& MJoint::GetJointTransform2d() const {
    UpdateTransformMatrix();
    return m_transform2d;
}

const ITransform3d& MJoint::GetJointTransform3d() const {
    UpdateTransformMatrix();
    return m_transform3d;
}

void MJoint::CalcJointPropChanges(const MJoint& old, const MJoint& current,
                                  std::vector<const _data_member_info*>& changed) const {
    // The two states supply the values, but this object's own m_b3D decides whether 2-D or 3-D
    // properties are listed. If only the mode differs between them, the list still gets the final
    // summary property.
    listJointChanges(old.m_b3D == current.m_b3D, old.m_translation, current.m_translation, old.m_pivot,
                     current.m_pivot, old.m_rotation, current.m_rotation, old.m_scaling, current.m_scaling,
                     changed);
}

void MJoint::CalcTranslationPropChanges(const Vec3& oldTranslation,
                                        std::vector<const _data_member_info*>& changed) const {
    // The other parameters compare with themselves, as they would with a copy (a NaN still differs).
    listJointChanges(true, oldTranslation, m_translation, m_pivot, m_pivot, m_rotation, m_rotation, m_scaling,
                     m_scaling, changed);
}

void MJoint::listJointChanges(bool sameMode, const Vec3& t0, const Vec3& t1, const Vec3& p0, const Vec3& p1,
                              const Vec3& r0, const Vec3& r1, const Vec3& s0, const Vec3& s1,
                              std::vector<const _data_member_info*>& changed) const {
    // Nothing at all is appended when mode and parameters match. Past this point the summary
    // property, Transform in 3-D or Joint in 2-D, always closes the list.
    if (sameMode && sameJointVec(t0, t1) && sameJointVec(p0, p1) && sameJointVec(r0, r1) && sameJointVec(s0, s1))
        return;
    if (m_b3D) {
        listJointVecChanges(s0, s1, &g_PropDef_ScalingX, &g_PropDef_ScalingY, &g_PropDef_ScalingZ,
                            &g_PropDef_Scaling, changed);
        listJointVecChanges(r0, r1, &g_PropDef_RotationX, &g_PropDef_RotationY, &g_PropDef_RotationZ,
                            &g_PropDef_Rotation, changed);
        listJointVecChanges(t0, t1, &g_PropDef_TranslationX, &g_PropDef_TranslationY, &g_PropDef_TranslationZ,
                            &g_PropDef_Translation, changed);
        changed.push_back(&g_PropDef_Transform);
        return;
    }
    // In 2-D, moving x from 1 to 4 lists LocationX, Location and Joint, in that order. The vector
    // test also covers z, so a change in z alone lists Location without a component.
    if (!sameJointVec(t0, t1)) {
        if (!sameJointComponent(t0.x, t1.x))
            changed.push_back(&g_PropDef_LocationX);
        if (!sameJointComponent(t0.y, t1.y))
            changed.push_back(&g_PropDef_LocationY);
        changed.push_back(&g_PropDef_Location);
    }
    if (!sameJointVec(p0, p1)) {
        if (!sameJointComponent(p0.x, p1.x))
            changed.push_back(&g_PropDef_PivotPtX);
        if (!sameJointComponent(p0.y, p1.y))
            changed.push_back(&g_PropDef_PivotPtY);
        changed.push_back(&g_PropDef_PivotPt);
    }
    // Only the z angle has a 2-D property; a change in the x or y angle shows up just as the
    // closing Joint entry.
    if (!sameJointComponent(r0.z, r1.z))
        changed.push_back(&g_PropDef_Angle);
    if (!sameJointVec(s0, s1)) {
        if (!sameJointComponent(s0.x, s1.x))
            changed.push_back(&g_PropDef_ScaleW);
        if (!sameJointComponent(s0.y, s1.y))
            changed.push_back(&g_PropDef_ScaleH);
        changed.push_back(&g_PropDef_Scale);
    }
    changed.push_back(&g_PropDef_Joint);
}

// The layout depends on m_b3D, nine floats in 3-D and seven in 2-D, so the mode must be set first
// or the stream gets out of step. Parameters missing from the layout, such as the pivot in 3-D or
// the z translation in 2-D, keep their values.
void MJoint::Read(FileBase*, Storage& in) {
    if (m_b3D) {
        in >> m_scaling.x >> m_scaling.y >> m_scaling.z >> m_rotation.x >> m_rotation.y >> m_rotation.z >>
            m_translation.x >> m_translation.y >> m_translation.z;
    } else {
        in >> m_translation.x >> m_translation.y >> m_rotation.z >> m_scaling.x >> m_scaling.y >> m_pivot.x >>
            m_pivot.y;
    }
    // The fields were filled without the setters, so the cached matrix has to be marked outdated
    // here.
    m_bMatrixDirty = true;
}

// Must keep the order of Read for both modes. The 2-D order starts with the translation, unlike
// property 22 in Get and Set, which starts with the scaling.
void MJoint::Write(Storage& out) const {
    if (m_b3D)
        out << m_scaling.x << m_scaling.y << m_scaling.z << m_rotation.x << m_rotation.y << m_rotation.z
            << m_translation.x << m_translation.y << m_translation.z;
    else
        out << m_translation.x << m_translation.y << m_rotation.z << m_scaling.x << m_scaling.y << m_pivot.x
            << m_pivot.y;
}

// Appends the values of one property and returns how many entries that took, or 0 with the list
// untouched for a null or unknown property. The parameters are reported as stored, whichever mode
// is active.
unsigned int MJoint::Get(const _data_member_info* info, IPropertyList& out) const {
    if (info == nullptr)
        return 0;
    // Nine is the size of the largest property, 388; a longer list passed to put would overrun the
    // array.
    float values[9];
    unsigned int count = 0;
    auto put = [&](std::initializer_list<float> list) {
        for (float v : list)
            values[count++] = v;
    };
    const Vec3 &t = m_translation, &p = m_pivot, &r = m_rotation, &s = m_scaling;
    switch (info->id) {
    case 10:
        put({r.z});
        break;
    case 22:
        put({s.x, s.y, r.z, t.x, t.y, p.x, p.y});
        break;
    case 86:
        put({t.x, t.y});
        break;
    case 87:
        put({t.x});
        break;
    case 88:
        put({t.y});
        break;
    case 89:
        put({s.x, s.y});
        break;
    case 90:
        put({s.x});
        break;
    case 91:
        put({s.y});
        break;
    case 92:
        put({p.x, p.y});
        break;
    case 93:
        put({p.x});
        break;
    case 94:
        put({p.y});
        break;
    case 376:
        put({s.x, s.y, s.z});
        break;
    case 377:
        put({s.x});
        break;
    case 378:
        put({s.y});
        break;
    case 379:
        put({s.z});
        break;
    case 380:
        put({r.x, r.y, r.z});
        break;
    case 381:
        put({r.x});
        break;
    case 382:
        put({r.y});
        break;
    case 383:
        put({r.z});
        break;
    case 384:
        put({t.x, t.y, t.z});
        break;
    case 385:
        put({t.x});
        break;
    case 386:
        put({t.y});
        break;
    case 387:
        put({t.z});
        break;
    case 388:
        put({s.x, s.y, s.z, r.x, r.y, r.z, t.x, t.y, t.z});
        break;
    default:
        return 0;
    }
    // Only the first entry names the property and the rest carry the continuation marker. Property
    // 86 at (3, 4) gives its own info with 3, then g_PropDef_Cont with 4.
    for (unsigned int i = 0; i < count; ++i)
        out.emplace_back(nullptr, i == 0 ? info : &g_PropDef_Cont, IVariant(values[i]));
    return count;
}

// Consumes one property from the front of the list and returns the number of entries taken. On 0
// neither the iterator nor the joint has changed, so the caller can offer the entry elsewhere. The
// result does not tell whether a value actually changed.
unsigned int MJoint::Set(std::vector<IProperty>::iterator& it, const std::vector<IProperty>::iterator& end) {
    if (it == end || it->info == nullptr)
        return 0;
    const uint32_t id = it->info->id;
    // These counts must agree with what Get emits for the same id and must not exceed the nine
    // slots of v.
    unsigned int needed;
    switch (id) {
    case 22:
        needed = 7;
        break;
    case 86:
    case 89:
    case 92:
        needed = 2;
        break;
    case 376:
    case 380:
    case 384:
        needed = 3;
        break;
    case 388:
        needed = 9;
        break;
    case 10:
    case 87:
    case 88:
    case 90:
    case 91:
    case 93:
    case 94:
    case 377:
    case 378:
    case 379:
    case 381:
    case 382:
    case 383:
    case 385:
    case 386:
    case 387:
        needed = 1;
        break;
    default:
        return 0;
    }
    // Checked before anything is read or set, so a list cut short never leaves a property half
    // applied.
    if (end - it < static_cast<std::ptrdiff_t>(needed))
        return 0;
    float v[9];
    for (unsigned int i = 0; i < needed; ++i)
        v[i] = it[static_cast<std::ptrdiff_t>(i)].value.toFloat32();
    // These are copies of the current values, so that a single-component property can pass the
    // other components back unchanged.
    const Vec3 t = m_translation, p = m_pivot, r = m_rotation, s = m_scaling;
    switch (id) {
    case 10:
        // The 2-D properties also reset what 2-D does not use: x and y angles and z translation to
        // 0, z scaling to 1. So id 10 clears the other two angles, while id 383 sets the same z
        // angle and keeps them.
        SetJointRotation(0, 0, v[0]);
        break;
    case 22:
        // The values come as scaling, angle, translation, pivot: 2, 3, 45, 10, 20, 1, 1 gives
        // scaling (2, 3, 1), angle 45, translation (10, 20, 0) and pivot (1, 1).
        SetJointScaling(v[0], v[1], 1);
        SetJointTranslation(v[3], v[4], 0);
        SetJointRotation(0, 0, v[2]);
        SetJointPivotXY(v[5], v[6]);
        break;
    case 86:
        SetJointTranslation(v[0], v[1], 0);
        break;
    case 87:
        SetJointTranslation(v[0], t.y, 0);
        break;
    case 88:
        SetJointTranslation(t.x, v[0], 0);
        break;
    case 89:
        SetJointScaling(v[0], v[1], 1);
        break;
    case 90:
        SetJointScaling(v[0], s.y, 1);
        break;
    case 91:
        SetJointScaling(s.x, v[0], 1);
        break;
    case 92:
        SetJointPivotXY(v[0], v[1]);
        break;
    case 93:
        SetJointPivotXY(v[0], p.y);
        break;
    case 94:
        SetJointPivotXY(p.x, v[0]);
        break;
    case 376:
        SetJointScaling(v[0], v[1], v[2]);
        break;
    case 377:
        SetJointScaling(v[0], s.y, s.z);
        break;
    case 378:
        SetJointScaling(s.x, v[0], s.z);
        break;
    case 379:
        SetJointScaling(s.x, s.y, v[0]);
        break;
    case 380:
        SetJointRotation(v[0], v[1], v[2]);
        break;
    case 381:
        SetJointRotation(v[0], r.y, r.z);
        break;
    case 382:
        SetJointRotation(r.x, v[0], r.z);
        break;
    case 383:
        SetJointRotation(r.x, r.y, v[0]);
        break;
    case 384:
        SetJointTranslation(v[0], v[1], v[2]);
        break;
    case 385:
        SetJointTranslation(v[0], t.y, t.z);
        break;
    case 386:
        SetJointTranslation(t.x, v[0], t.z);
        break;
    case 387:
        SetJointTranslation(t.x, t.y, v[0]);
        break;
    case 388:
        // Follows the order Get uses for this id: three scalings, three angles, three
        // translations. The pivot is not part of it and stays as it was.
        SetJointScaling(v[0], v[1], v[2]);
        SetJointRotation(v[3], v[4], v[5]);
        SetJointTranslation(v[6], v[7], v[8]);
        break;
    }
    // Steps past the continuation entries as well, leaving the iterator on the next property or at
    // the end.
    it += static_cast<std::ptrdiff_t>(needed);
    return needed;
}
