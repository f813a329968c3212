// IJointNode: a group whose children are placed by a joint (translation, rotation, scale, pivot). The joint's
// 2-D matrix is the group's transform, so the children's bounds, drawing and hit tests follow it; joint
// changes are reported as property and bounds changes. TransformRect gives the rectangle enclosing a
// transformed rectangle.
#pragma once

#include "AppFramework/Framework/Mixins/MJoint.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"

class IJointNode : public MGroup, public MJoint {
public:
    static constexpr tSGInterfaceID kJointInterface = 4;

    explicit IJointNode(const char* name = nullptr) : MGroup(name) {}
    IJointNode(const IJointNode& other) : MGroup(other), MJoint(other) {}
    IJointNode& operator=(const IJointNode&) = delete;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new IJointNode()); }
    ISceneGNode* Clone() const override;

    void Write(Storage& out) override;
    // Files of format 0x90020 or older fold the group location into the joint unless both pivot
    // coordinates are set.
    void Read(FileBase* file, Storage& in) override;
    void UpdateTraversal(const IUpdateContext& ctx) override;
    void Visit(IVisitor& visitor) override;
    int GetInterface(tSGInterfaceID id, void** out) override;
    ITransform2d GetTransformMatrix() const override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    using MGroup::Get;
    using MGroup::Set;

    bool SetJointTranslation(float x, float y, float z) override;
    bool SetJointRotation(float x, float y, float z) override;
    bool SetJointScaling(float x, float y, float z) override;
    bool SetJointPivotXY(float x, float y) override;

private:
    template <class Apply> bool changeJoint(Apply apply);
};

// The rectangle enclosing `r` mapped by `T`. An axis-aligned T maps two corners (a mirror gives right < left
// or bottom < top, not normalised) and answers true; otherwise the four corners are mapped (written to
// `corners`, top-left, top-right, bottom-right, bottom-left, when given) and the answer is false.
bool TransformRect(const tRect<float>& r, const ITransform2d& T, tRect<float>& out, tPoint<float>* corners);
