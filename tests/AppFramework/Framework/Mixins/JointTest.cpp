// The joint mix-in: matrices against Cairo (2-D) and numpy (4x4), setters and the rebuild flag, the lists of
// changed properties, the properties it answers and sets, and its record in both modes.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Mixins/MJoint.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"

namespace jointtest {

// A host that counts the setter calls that reach it through the virtual slots.
class CountingJoint : public MJoint {
public:
    // Each override notes its letter before passing the call on, so the list holds the order of
    // the calls as well as their number. The result of the base class is returned unchanged.
    bool SetJointTranslation(float x, float y, float z) override {
        calls.push_back("T");
        return MJoint::SetJointTranslation(x, y, z);
    }
    bool SetJointRotation(float x, float y, float z) override {
        calls.push_back("R");
        return MJoint::SetJointRotation(x, y, z);
    }
    bool SetJointScaling(float x, float y, float z) override {
        calls.push_back("S");
        return MJoint::SetJointScaling(x, y, z);
    }
    bool SetJointPivotXY(float x, float y) override {
        calls.push_back("P");
        return MJoint::SetJointPivotXY(x, y);
    }
    // Filled by the test's own setup calls too, so it has to be cleared before the calls of
    // interest.
    std::vector<std::string> calls;
};

// The tolerance is relative for large values and absolute for small ones: an expected 250 allows
// an error of 0.025, an expected 0 allows 0.0001. A purely relative limit would leave no room
// around zero.
void expectClose(float got, double expected, const std::string& where) {
    EXPECT_NEAR(got, expected, 1e-4 * std::max(1.0, std::fabs(expected))) << where;
}

TEST(Joint, MatricesAgreeWithIndependentComputations) {
    // The script prints one case per line: the kind, the inputs, then the expected matrix entries.
    // The loop below has to read them in exactly that order.
    std::istringstream table(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AppFramework/Framework/joint_reference.py")}));
    std::string line;
    int cases2 = 0, cases3 = 0;
    while (std::getline(table, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        // A new joint for each line keeps the mode and values of one case out of the next.
        MJoint joint;
        if (kind == "j2") {
            float tx, ty, rz, sx, sy, px, py;
            in >> tx >> ty >> rz >> sx >> sy >> px >> py;
            joint.SetJointTranslation(tx, ty, 0);
            joint.SetJointRotation(0, 0, rz);
            joint.SetJointScaling(sx, sy, 1);
            joint.SetJointPivotXY(px, py);
            const ITransform2d& m = joint.GetJointTransform2d();
            // The reference lists the matrix column by column, so c comes before b here. A point
            // maps to x' = a*x + b*y + tx and y' = c*x + d*y + ty.
            const float values[6] = {m.a, m.c, m.b, m.d, m.tx, m.ty}; // xx yx xy yy x0 y0
            for (int i = 0; i < 6; ++i) {
                double e;
                in >> e;
                expectClose(values[i], e, line + " [" + std::to_string(i) + "]");
            }
            // The pivot maps to the translation.
            const tPoint<float> pivot = m(tPoint<float>(px, py));
            // The pivot is subtracted before scaling and rotation, so the pivot itself becomes the
            // origin and only the translation is left, whatever the angle and scale.
            expectClose(pivot.x, tx, line + " pivot x");
            expectClose(pivot.y, ty, line + " pivot y");
            ++cases2;
        } else if (kind == "j3") {
            float s[3], r[3], t[3];
            in >> s[0] >> s[1] >> s[2] >> r[0] >> r[1] >> r[2] >> t[0] >> t[1] >> t[2];
            // The joint starts in 2-D mode, so it has to be switched before its 4x4 matrix can use
            // all three components of each setter.
            joint.Set3D(true);
            joint.SetJointScaling(s[0], s[1], s[2]);
            joint.SetJointRotation(r[0], r[1], r[2]);
            joint.SetJointTranslation(t[0], t[1], t[2]);
            const ITransform3d& m = joint.GetJointTransform3d();
            for (int i = 0; i < 16; ++i) {
                double e;
                in >> e;
                expectClose(m.Values()[i], e, line + " [" + std::to_string(i) + "]");
            }
            ++cases3;
        }
    }
    // If the script failed or printed nothing, the loop would not run and the test would pass
    // without comparing anything. These two checks prevent that, one for each kind.
    EXPECT_GT(cases2, 0);
    EXPECT_GT(cases3, 0);
}

TEST(Joint, RotationAboutYMapsXToZ) {
    MJoint joint;
    joint.Set3D(true);
    // This pins down the sense of the rotation: +90 degrees about Y takes +X to +Z, where the
    // usual right-handed column-vector matrix would give -Z.
    joint.SetJointRotation(0, 90, 0);
    float x = 1, y = 0, z = 0;
    joint.GetJointTransform3d().Transform(x, y, z);
    EXPECT_NEAR(x, 0, 1e-6);
    EXPECT_NEAR(y, 0, 1e-6);
    EXPECT_NEAR(z, 1, 1e-6);
}

TEST(Joint, SettersReportChangesAndMarkTheMatrix) {
    MJoint joint;
    EXPECT_FALSE(joint.IsMatrixDirty());
    EXPECT_TRUE(joint.SetJointTranslation(1, 2, 3));
    EXPECT_TRUE(joint.IsMatrixDirty());
    // The rebuild clears the flag, so the next checks can tell whether a setter that changes
    // nothing leaves it clear.
    joint.UpdateTransformMatrix();
    EXPECT_FALSE(joint.IsMatrixDirty());
    EXPECT_FALSE(joint.SetJointTranslation(1, 2, 3));
    EXPECT_FALSE(joint.IsMatrixDirty()) << "an unchanged value leaves the flag as it was";
    // Scaling 1 and pivot 0 are the values of a new joint, so setting them reports no change.
    EXPECT_FALSE(joint.SetJointScaling(1, 1, 1));
    EXPECT_FALSE(joint.SetJointPivotXY(0, 0));
    // The setters compare with the stored value, and NaN compares unequal even to itself. Setting
    // it twice therefore reports a change both times.
    EXPECT_TRUE(joint.SetJointRotation(0, 0, NAN));
    EXPECT_TRUE(joint.SetJointRotation(0, 0, NAN)) << "a NaN never equals";
    // The matrix is a cache: a 2-D build without a pivot and one with.
    MJoint a, b;
    a.SetJointTranslation(4, 5, 0);
    a.SetJointRotation(0, 0, 90);
    // The copy takes over the translation and rotation, so the pivot is the only difference
    // between the two matrices compared below.
    b = a;
    b.SetJointPivotXY(0, 1);
    // UpdateTransformMatrix is not called on either joint, so the getter itself has to bring the
    // outdated matrix up to date.
    EXPECT_NEAR(a.GetJointTransform2d().tx, 4, 1e-5);
    // The pivot offset (0, -1) turned by 90 degrees becomes (1, 0), and adding the translation x
    // of 4 gives 5.
    EXPECT_NEAR(b.GetJointTransform2d().tx, 5, 1e-5); // 4 - (-1 * 1)
    // Copies carry the cached matrix and the flag; SetToDefault clears all but the mode.
    MJoint copy(b);
    EXPECT_EQ(copy.GetJointTransform2d(), b.GetJointTransform2d());
    b.Set3D(true);
    b.SetJointScaling(2, 2, 2);
    b.SetToDefault();
    EXPECT_TRUE(b.Is3D());
    // The matrices are reset together with the values, so no rebuild is pending although the
    // scaling was changed just before.
    EXPECT_FALSE(b.IsMatrixDirty());
    EXPECT_EQ(b.GetJointTransform3d(), ITransform3d());
    EXPECT_EQ(b.GetJointTransform2d(), ITransform2d());
    EXPECT_EQ(b.GetJointPivot().y, 0.0f);
}

// The joint asked is passed apart from the two that are compared, because its mode decides which
// set of entries is listed. That allows cases where the modes of the three differ. The ids are
// turned into text in the order they were listed, so the comparisons also check the order.
std::vector<std::string> changeNames(const MJoint& on, const MJoint& old, const MJoint& current) {
    std::vector<const _data_member_info*> changed;
    on.CalcJointPropChanges(old, current, changed);
    std::vector<std::string> names;
    for (const _data_member_info* info : changed)
        names.push_back(std::to_string(info->id));
    return names;
}

TEST(Joint, ChangeListsNameExactlyWhatChanged) {
    using Names = std::vector<std::string>;
    MJoint old2;
    MJoint moved = old2;
    moved.SetJointTranslation(3, 0, 0);
    moved.SetJointRotation(0, 0, 10);
    EXPECT_EQ(changeNames(old2, old2, moved),
              (Names{"87", "86", "10", "22"})); // LocationX, Location, Angle, Joint
    EXPECT_EQ(changeNames(old2, old2, old2), Names{});
    MJoint all = old2;
    // In 2-D the list runs location, pivot, scale, with each changed component before its group.
    // Here y gives 88 then 86, both pivot components give 93 and 94 then 92, and the one changed
    // scale component gives 91 then 89. Entry 22 closes the list.
    all.SetJointTranslation(0, 1, 7);
    all.SetJointPivotXY(2, 2);
    all.SetJointScaling(1, 3, 5);
    all.SetJointRotation(9, 9, 0);
    // Translation z alone lists Location; rotation x and y are not listed in 2-D.
    EXPECT_EQ(changeNames(old2, old2, all), (Names{"88", "86", "93", "94", "92", "91", "89", "22"}));
    MJoint zOnly = old2;
    // Tested alone because in the case above the changed y would have listed 86 anyway.
    zOnly.SetJointTranslation(0, 0, 1);
    EXPECT_EQ(changeNames(old2, old2, zOnly), (Names{"86", "22"}));

    MJoint old3;
    old3.Set3D(true);
    MJoint changed3 = old3;
    // In 3-D the order is scaling, rotation, translation. One scaling component gives 378 then
    // 376, rotation x and z give 381 and 383 then 380, translation z gives 387 then 384, and 388
    // closes the list.
    changed3.SetJointScaling(1, 2, 1);
    changed3.SetJointRotation(1, 0, 1);
    changed3.SetJointTranslation(0, 0, 4);
    EXPECT_EQ(changeNames(old3, old3, changed3),
              (Names{"378", "376", "381", "383", "380", "387", "384", "388"}));
    // Modes differ, nothing else: only the final entry of the asking joint's mode.
    EXPECT_EQ(changeNames(old3, old2, old3), Names{"388"});
    EXPECT_EQ(changeNames(old2, old2, old3), Names{"22"});
    MJoint nan = old2;
    // The joint is compared with itself, so the NaN is the only thing that can make an entry
    // appear.
    nan.SetJointPivotXY(NAN, 0);
    EXPECT_EQ(changeNames(nan, nan, nan), (Names{"93", "92", "22"})) << "a NaN component counts as changed";
}

TEST(Joint, TranslationListingMatchesTheListingAgainstACopy) {
    // The pivot is part of each case because CalcTranslationPropChanges gets only the old
    // translation. With a NaN pivot the full comparison lists the pivot as changed even when
    // nothing moved, and the shorter way must do the same.
    struct Case {
        const char* what;
        bool is3D;
        float pivotX;
        MJoint::Vec3 from, to;
    };
    const Case cases[] = {
        {"2-D, x and y", false, 0, {1, 2, 0}, {4, 5, 0}},
        {"2-D, y only", false, 0, {1, 2, 0}, {1, 7, 0}},
        {"2-D, z back to 0", false, 0, {1, 2, 3}, {1, 2, 0}},
        {"2-D, unchanged", false, 0, {1, 2, 0}, {1, 2, 0}},
        {"3-D, x and z", true, 0, {1, 2, 3}, {6, 2, 0}},
        {"2-D, NaN pivot, unchanged", false, NAN, {1, 2, 0}, {1, 2, 0}},
        {"3-D, NaN pivot, moved", true, NAN, {1, 2, 0}, {1, 9, 0}},
    };
    for (const Case& c : cases) {
        MJoint joint;
        joint.Set3D(c.is3D);
        joint.SetJointPivotXY(c.pivotX, 0);
        // The rotation is the same before and after the move, so neither list may mention it.
        joint.SetJointRotation(0, 0, 30);
        joint.SetJointTranslation(c.from.x, c.from.y, c.from.z);
        // The copy has to be taken before the second move, since the full comparison needs the
        // whole earlier state.
        const MJoint before = joint;
        joint.SetJointTranslation(c.to.x, c.to.y, c.to.z);
        std::vector<const _data_member_info*> expected, listed;
        joint.CalcJointPropChanges(before, joint, expected);
        joint.CalcTranslationPropChanges(before.GetJointTranslation(), listed);
        // The vectors hold pointers to the property descriptions, so this demands the same entries
        // in the same order.
        EXPECT_EQ(listed, expected) << c.what;
    }
}

// A property with several components fills several list entries: the first carries the property's
// own description, the rest carry g_PropDef_Cont. The return value has to equal the number of
// entries added.
std::vector<float> getValues(const MJoint& joint, const _data_member_info& info) {
    IPropertyList list;
    const unsigned int n = joint.Get(&info, list);
    EXPECT_EQ(n, list.size());
    std::vector<float> values;
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].info, i == 0 ? &info : &g_PropDef_Cont);
        values.push_back(list[i].value.toFloat32());
    }
    return values;
}

TEST(Joint, AnswersAndSetsItsProperties) {
    using V = std::vector<float>;
    // The eleven components get the values 1 to 11, so each number in an answer tells which
    // component it came from.
    CountingJoint joint;
    joint.SetJointTranslation(1, 2, 3);
    joint.SetJointRotation(4, 5, 6);
    joint.SetJointScaling(7, 8, 9);
    joint.SetJointPivotXY(10, 11);
    // The 2-D property leaves out scaling z, rotation x and y and translation z: scale 7 and 8,
    // angle 6, location 1 and 2, pivot 10 and 11. The transform property below has all nine 3-D
    // components but no pivot.
    EXPECT_EQ(getValues(joint, g_PropDef_Joint), (V{7, 8, 6, 1, 2, 10, 11}));
    EXPECT_EQ(getValues(joint, g_PropDef_Transform), (V{7, 8, 9, 4, 5, 6, 1, 2, 3}));
    EXPECT_EQ(getValues(joint, g_PropDef_Angle), V{6});
    EXPECT_EQ(getValues(joint, g_PropDef_Location), (V{1, 2}));
    EXPECT_EQ(getValues(joint, g_PropDef_PivotPtY), V{11});
    EXPECT_EQ(getValues(joint, g_PropDef_ScaleH), V{8});
    EXPECT_EQ(getValues(joint, g_PropDef_RotationX), V{4});
    EXPECT_EQ(getValues(joint, g_PropDef_TranslationZ), V{3});
    // A property the joint does not know adds no entry and returns 0.
    EXPECT_EQ(getValues(joint, g_PropDef_Visible), V{});

    struct Case {
        const _data_member_info* info;
        V values;
        V translation, rotation, scaling, pivot; // after the set
        std::vector<std::string> calls;
    };
    // Every case starts from the same joint. The 2-D properties also reset what they do not carry:
    // Angle 30 turns rotation (4, 5, 6) into (0, 0, 30), and ScaleW 2 turns scaling (7, 8, 9) into
    // (2, 8, 1). The 3-D ones keep the other components, so ScalingZ 0.5 gives (7, 8, 0.5).
    const Case cases[] = {
        {&g_PropDef_LocationX, {20}, {20, 2, 0}, {4, 5, 6}, {7, 8, 9}, {10, 11}, {"T"}},    // z becomes 0
        {&g_PropDef_TranslationX, {20}, {20, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11}, {"T"}}, // z kept
        {&g_PropDef_Angle, {30}, {1, 2, 3}, {0, 0, 30}, {7, 8, 9}, {10, 11}, {"R"}},
        {&g_PropDef_Joint,
         {1, 2, 3, 4, 5, 6, 7},
         {4, 5, 0},
         {0, 0, 3},
         {1, 2, 1},
         {6, 7},
         {"S", "T", "R", "P"}},
        {&g_PropDef_Scale, {2, 3}, {1, 2, 3}, {4, 5, 6}, {2, 3, 1}, {10, 11}, {"S"}},
        {&g_PropDef_ScaleW, {2}, {1, 2, 3}, {4, 5, 6}, {2, 8, 1}, {10, 11}, {"S"}},
        {&g_PropDef_PivotPtX, {0}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {0, 11}, {"P"}},
        {&g_PropDef_ScalingZ, {0.5}, {1, 2, 3}, {4, 5, 6}, {7, 8, 0.5}, {10, 11}, {"S"}},
        {&g_PropDef_Rotation, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {7, 8, 9}, {10, 11}, {"R"}},
        {&g_PropDef_Transform,
         {1, 1, 1, 0, 0, 0, 9, 9, 9},
         {9, 9, 9},
         {0, 0, 0},
         {1, 1, 1},
         {10, 11},
         {"S", "R", "T"}},
    };
    for (const Case& c : cases) {
        CountingJoint j;
        j.SetJointTranslation(1, 2, 3);
        j.SetJointRotation(4, 5, 6);
        j.SetJointScaling(7, 8, 9);
        j.SetJointPivotXY(10, 11);
        // Drops the four setup calls, so that only those made by Set are compared.
        j.calls.clear();
        std::vector<IProperty> run;
        for (size_t i = 0; i < c.values.size(); ++i)
            run.emplace_back(nullptr, i == 0 ? c.info : &g_PropDef_Cont, IVariant(c.values[i]));
        run.emplace_back(nullptr, &g_PropDef_Visible, IVariant(true)); // the next property, not used
        auto it = run.begin();
        const auto end = run.end();
        EXPECT_EQ(j.Set(it, end), c.values.size()) << c.info->id;
        // Set moves the caller's iterator past what it used. It has to stop on the Visible entry,
        // so that the caller can offer that one elsewhere.
        EXPECT_EQ(it - run.begin(), static_cast<std::ptrdiff_t>(c.values.size()));
        const MJoint::Vec3 &t = j.GetJointTranslation(), &r = j.GetJointRotation(), &s = j.GetJointScaling();
        EXPECT_EQ((V{t.x, t.y, t.z}), c.translation) << c.info->id;
        EXPECT_EQ((V{r.x, r.y, r.z}), c.rotation) << c.info->id;
        EXPECT_EQ((V{s.x, s.y, s.z}), c.scaling) << c.info->id;
        EXPECT_EQ((V{j.GetJointPivot().x, j.GetJointPivot().y}), c.pivot) << c.info->id;
        EXPECT_EQ(j.calls, c.calls) << c.info->id;
    }
    // Another property, or a run cut short, uses nothing.
    std::vector<IProperty> other{{nullptr, &g_PropDef_Visible, IVariant(true)}};
    auto it = other.begin();
    EXPECT_EQ(joint.Set(it, other.end()), 0u);
    EXPECT_EQ(it, other.begin());
    // Location needs two entries and the run holds one, so Set must use nothing and leave the
    // iterator where it was.
    std::vector<IProperty> cut{{nullptr, &g_PropDef_Location, IVariant(1.0f)}};
    it = cut.begin();
    EXPECT_EQ(joint.Set(it, cut.end()), 0u);
    EXPECT_EQ(joint.GetJointTranslation().x, 1.0f);
}

TEST(Joint, RecordsFollowTheMode) {
    MJoint two;
    two.SetJointTranslation(1, 2, 3);
    two.SetJointRotation(4, 5, 6);
    two.SetJointScaling(7, 8, 9);
    two.SetJointPivotXY(10, 11);
    MemStorage out(true);
    two.Write(out);
    // Seven floats of 4 bytes: scaling x and y, rotation z, translation x and y and the two pivot
    // components, 28 bytes in all.
    EXPECT_EQ(out.m_buffer.size(), 7 * 4u);
    MJoint back;
    back.SetJointTranslation(0, 0, 5);
    // Clears the flag set by the line above, so a set flag after Read can only come from Read.
    back.UpdateTransformMatrix();
    MemStorage in(out.m_buffer, false);
    back.Read(nullptr, in);
    EXPECT_TRUE(back.IsMatrixDirty());
    EXPECT_EQ(back.GetJointTranslation().x, 1.0f);
    EXPECT_EQ(back.GetJointTranslation().z, 5.0f) << "translation z is not in a 2-D record";
    EXPECT_EQ(back.GetJointRotation().z, 6.0f);
    // The 4 written to the other joint's rotation x is not in the record, so the new joint keeps
    // its 0. Scaling z likewise stays 1, not 9.
    EXPECT_EQ(back.GetJointRotation().x, 0.0f);
    EXPECT_EQ(back.GetJointScaling().z, 1.0f);
    EXPECT_EQ(back.GetJointPivot().y, 11.0f);

    MJoint three = two;
    three.Set3D(true);
    MemStorage out3(true);
    three.Write(out3);
    EXPECT_EQ(out3.m_buffer.size(), 9 * 4u);
    MJoint back3;
    // The record is exactly nine floats, with no room for a mark of its mode. The reading joint
    // must therefore be in the right mode before Read, or it would expect a different layout.
    back3.Set3D(true);
    MemStorage in3(out3.m_buffer, false);
    back3.Read(nullptr, in3);
    EXPECT_EQ(back3.GetJointTranslation().z, 3.0f);
    EXPECT_EQ(back3.GetJointRotation().x, 4.0f);
    EXPECT_EQ(back3.GetJointScaling().z, 9.0f);
    // The written joint still had the pivot (10, 11) from the copy, so a 0 here shows that it was
    // left out.
    EXPECT_EQ(back3.GetJointPivot().x, 0.0f) << "the pivot is not in a 3-D record";
}

} // namespace jointtest
