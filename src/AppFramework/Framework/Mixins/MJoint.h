// MJoint: the joint transform mixed into joint groups, 3-D shapes and screen components: translation, pivot,
// rotation (degrees) and scaling, from which it builds a 2-D affine matrix or, in 3-D mode, a 4x4 matrix,
// rebuilt only after a parameter changed. It answers and sets the joint properties of its host and lists
// which of them differ between two states, so that a host reports exactly those as changed.
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/Framework/Properties/IProperty.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform3d.h"
#include "AppFramework/Utils/tPoint.h"

class FileBase;
class Storage;

class MJoint {
public:
    struct Vec3 {
        float x, y, z;
    };

    MJoint() = default;
    MJoint(const MJoint&) = default;
    MJoint& operator=(const MJoint&) = default;
    virtual ~MJoint() = default;

    // The setters answer false, changing nothing, when every given component equals the stored one (a NaN
    // never equals); otherwise they store the components and mark the matrix for rebuilding. Hosts override
    // them to report their bounds and the changed properties.
    virtual bool SetJointTranslation(float x, float y, float z);
    virtual bool SetJointRotation(float x, float y, float z);
    virtual bool SetJointScaling(float x, float y, float z);
    virtual bool SetJointPivotXY(float x, float y);

    // Translation, pivot and rotation 0, scaling 1, identity matrices, nothing to rebuild; the mode stays.
    void SetToDefault();
    // Rebuilds the matrix of the current mode when a parameter changed since the last build.
    void UpdateTransformMatrix() const;

    // Appends the joint properties in which `current` differs from `old`, as seen in this joint's mode.
    void CalcJointPropChanges(const MJoint& old, const MJoint& current,
                              std::vector<const _data_member_info*>& changed) const;
    // The same for a joint of which only the translation changed (it was `oldTranslation`): what
    // CalcJointPropChanges lists against a copy taken before the change, without the copy.
    void CalcTranslationPropChanges(const Vec3& oldTranslation,
                                    std::vector<const _data_member_info*>& changed) const;

    // The joint record: 9 floats in 3-D mode (scaling, rotation, translation), 7 in 2-D mode (translation x,
    // y, rotation z, scaling x, y, pivot x, y). Reading keeps what the record of the mode does not hold.
    void Read(FileBase* file, Storage& in);
    void Write(Storage& out) const;

    // Appends the entries of one joint property (the first under `info`, the rest continuation entries) and
    // returns their number; 0 for another property.
    unsigned int Get(const _data_member_info* info, IPropertyList& out) const;
    // Applies the joint property at `it` through the virtual setters, advancing past the entries used, and
    // returns their number; 0 (nothing used) for another property or a run cut short by `end`.
    unsigned int Set(std::vector<IProperty>::iterator& it, const std::vector<IProperty>::iterator& end);

    bool Is3D() const { return m_b3D; }
    void Set3D(bool is3D) { m_b3D = is3D; }
    bool IsMatrixDirty() const { return m_bMatrixDirty; }
    const Vec3& GetJointTranslation() const { return m_translation; }
    const Vec3& GetJointPivot() const { return m_pivot; }
    const Vec3& GetJointRotation() const { return m_rotation; }
    const Vec3& GetJointScaling() const { return m_scaling; }
    // Translation x and y.
    tPoint<float> GetTranslation() const { return tPoint<float>(m_translation.x, m_translation.y); }
    // The matrices, rebuilt first when needed.
    const ITransform2d& GetJointTransform2d() const;
    const ITransform3d& GetJointTransform3d() const;

protected:
    // The listing of CalcJointPropChanges over the parameters before (t0, p0, r0, s0) and after.
    void listJointChanges(bool sameMode, const Vec3& t0, const Vec3& t1, const Vec3& p0, const Vec3& p1,
                          const Vec3& r0, const Vec3& r1, const Vec3& s0, const Vec3& s1,
                          std::vector<const _data_member_info*>& changed) const;

    mutable ITransform3d m_transform3d;
    mutable ITransform2d m_transform2d;
    Vec3 m_pivot{0, 0, 0};
    Vec3 m_rotation{0, 0, 0};
    Vec3 m_scaling{1, 1, 1};
    bool m_b3D = false;
    // A move reads and writes only these: last, next to what a host declares after the joint (a screen
    // component's size-and-move part and rectangle).
    mutable bool m_bMatrixDirty = false;
    Vec3 m_translation{0, 0, 0};
};
