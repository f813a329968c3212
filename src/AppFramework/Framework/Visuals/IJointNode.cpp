/*
 * Ties the joint's values to the group's change reporting. Each joint setter runs through
 * changeJoint, which applies the change and then reports what differs as one bounds change and one
 * property report. The matrix is refreshed from the joint both at the update traversal and
 * whenever it is asked for. Property lookups try the joint half first and the group half second,
 * while records store the group half first. TransformRect stands apart from the class and uses
 * only its arguments.
 */
#include "AppFramework/Framework/Visuals/IJointNode.h"

#include <algorithm>
#include <cfloat>

#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"

namespace {

constexpr uint32_t kJointFoldsLocationUpTo = 0x90020;

} // namespace

const ISceneGNodeClassDescription& IJointNode::GetClassInfoS() {
    return NodeClasses::IJointNode;
}

ISceneGNode* IJointNode::Clone() const {
    auto* copy = new IJointNode(*this);
    cloneChildren(copy);
    return copy;
}

void IJointNode::Write(Storage& out) {
    MGroup::Write(out);
    MJoint::Write(out);
}

void IJointNode::Read(FileBase* file, Storage& in) {
    MGroup::Read(file, in);
    MJoint::Read(file, in);
    if (NodeProps::formatVersionOf(file) > kJointFoldsLocationUpTo)
        return;
    if (m_pivot.x != 0.0f && m_pivot.y != 0.0f)
        return;
    // The location is scaled before it joins the translation: scaling 2, location 10 and
    // translation 5 give 25. It is then zeroed so that it does not count twice, and the matrix is
    // marked for rebuilding.
    m_translation.x += m_scaling.x * m_groupLocation.x;
    m_translation.y += m_scaling.y * m_groupLocation.y;
    m_groupLocation = tPoint<float>(0.0f, 0.0f);
    m_bMatrixDirty = true;
}

void IJointNode::UpdateTraversal(const IUpdateContext& ctx) {
    // Refreshed before the group's own update passes on to the children.
    UpdateTransformMatrix();
    MGroup::UpdateTraversal(ctx);
}

void IJointNode::Visit(IVisitor& visitor) {
    visitor.Visit_IJointNode(*this);
}

int IJointNode::GetInterface(tSGInterfaceID id, void** out) {
    if (id == kJointInterface) {
        *out = static_cast<MJoint*>(this);
        return 0;
    }
    return MGroup::GetInterface(id, out);
}

ITransform2d IJointNode::GetTransformMatrix() const {
    UpdateTransformMatrix();
    return GetJointTransform2d();
}

// Runs one joint setter between two snapshots. When `apply` answers false, nothing is reported;
// otherwise the joint is compared with its earlier copy to find the changed properties.
template <class Apply> bool IJointNode::changeJoint(Apply apply) {
    const MJoint before(*this);
    if (!apply())
        return false;
    std::vector<const _data_member_info*> changed;
    CalcJointPropChanges(before, *this, changed);
    OnBoundsChanged();
    onPropertiesChanged(changed);
    return true;
}

bool IJointNode::SetJointTranslation(float x, float y, float z) {
    // The qualified call reaches the base setter; an unqualified one would come back to this
    // override and recurse.
    return changeJoint([&] { return MJoint::SetJointTranslation(x, y, z); });
}

bool IJointNode::SetJointRotation(float x, float y, float z) {
    return changeJoint([&] { return MJoint::SetJointRotation(x, y, z); });
}

bool IJointNode::SetJointScaling(float x, float y, float z) {
    return changeJoint([&] { return MJoint::SetJointScaling(x, y, z); });
}

bool IJointNode::SetJointPivotXY(float x, float y) {
    return changeJoint([&] { return MJoint::SetJointPivotXY(x, y); });
}

unsigned int IJointNode::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (const unsigned int n = MJoint::Get(info, out))
        return n;
    return MGroup::Get(info, out, as);
}

unsigned int IJointNode::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    if (const unsigned int n = MJoint::Set(it, end))
        return n;
    return MGroup::Set(it, end);
}

bool IJointNode::Get(VDictionary& out, bool all) {
    GetProp(GetClassInfoS().m_props, out, all);
    return MGroup::Get(out, all);
}

bool IJointNode::Set(const VDictionary& in) {
    SetProp(GetClassInfoS().m_props, in);
    return MGroup::Set(in);
}

bool TransformRect(const tRect<float>& r, const ITransform2d& T, tRect<float>& out, tPoint<float>* corners) {
    // `corners` is left untouched on this path, so a caller may read it only after a false answer.
    if (T.m_bAxisAligned) {
        tPoint<float> p0(r.left, r.top), p1(r.right, r.bottom);
        T.Transform(p0);
        T.Transform(p1);
        out.left = p0.x;
        out.top = p0.y;
        out.right = (p0.x + p1.x) - p0.x;
        out.bottom = (p0.y + p1.y) - p0.y;
        return true;
    }
    tPoint<float> pts[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
    // The inverted start values make the first corner set all four limits. A 10 by 10 square at
    // the origin turned by 45 degrees ends about 14.14 wide and high.
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    for (int i = 0; i < 4; ++i) {
        T.Transform(pts[i]);
        if (corners != nullptr)
            corners[i] = pts[i];
        minX = std::min(minX, pts[i].x);
        minY = std::min(minY, pts[i].y);
        maxX = std::max(maxX, pts[i].x);
        maxY = std::max(maxY, pts[i].y);
    }
    out = tRect<float>(minX, minY, maxX, maxY);
    return false;
}
