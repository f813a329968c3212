/*
 * Checks two kinds of version bookkeeping: a class list that is sorted and stripped of duplicates
 * before lookup, and project/bag entries that merge when the same bag is needed more than once.
 * Names are interned through UniqueString, so the containers hold pointers, and two spellings that
 * differ in case are different objects. Merging raises the version to the highest seen and joins
 * the key lists, where an empty key list stands for the whole bag.
 */
#include <gtest/gtest.h>

#include "Res/Assets/ClassVersion.h"
#include "Res/Assets/ProjBagVer.h"
#include "Utils/Text/UniqueString.h"

namespace classversiontest {

const QXString<char>* u(const char* text) {
    return UniqueString::Get(text);
}

std::string describe(const ClsVerList& list) {
    std::string out;
    for (const ClassVersion& c : list)
        out += std::string(c.name->c_str()) + "," + std::to_string(c.version) + "," +
               (c.isClass ? "t" : "f") + " ";
    return out;
}

std::string keysOf(const ProjBagVer& pbv) {
    std::string out;
    for (const QXString<char>& key : pbv.m_keys)
        out += std::string(key.c_str()) + " ";
    return out;
}

TEST(ClsVerList, SortsAndDropsDuplicatesWithoutRegardToCase) {
    ClsVerList list;
    list.emplace_back(u("b"), 2, true);
    list.emplace_back(u("A"), 5, true);
    list.emplace_back(u("a"), 3, true);
    list.emplace_back(u("a"), 9, false);
    // No entry is dropped here, since the three spellings of a differ in version or in the class
    // flag. The order ignores case in the name, then puts the non-class entry first, then goes by
    // rising version: 9,f before 3,t before 5,t.
    list.RemoveDuplicateClasses();
    EXPECT_EQ(describe(list), "a,9,f a,3,t A,5,t b,2,t ");

    ClsVerList dup;
    dup.emplace_back(u("Game.Main"), 4, true);
    dup.emplace_back(u("game.main"), 4, true);
    dup.emplace_back(u("GAME.MAIN"), 6, true);
    dup.emplace_back(u("Game.Main"), 4, true);
    dup.RemoveDuplicateClasses();
    ASSERT_EQ(dup.size(), 2u) << "case-only differences collapse; other versions stay";
    EXPECT_EQ(dup[0].version, 4u);
    EXPECT_EQ(dup[1].version, 6u);

    bool found = false;
    EXPECT_EQ(dup.LookupClassVersion(dup[0].name, found), 4u);
    EXPECT_TRUE(found);
    ClsVerList bags;
    bags.emplace_back(u("proj.bag"), 7, false);
    // A failed lookup reports version 1 and not 0, so callers must read found to tell a real
    // version 1 from a miss.
    EXPECT_EQ(bags.LookupClassVersion(u("proj.bag"), found), 1u) << "a bag dependency is not a class";
    EXPECT_FALSE(found);
    EXPECT_EQ(bags.LookupClassVersion(u("missing"), found), 1u);
    EXPECT_FALSE(found);
}

TEST(ProjBagVer, MergesUnderAKeyAndInAFlatList) {
    const QXString<char>* P = u("P");
    const QXString<char>* B = u("B");
    ProjBagVer first(P, B, 3);
    first.AddKey("k1");
    ProjBagVer second(P, B, 2);
    second.AddKey("k2");
    second.AddKey("k2");
    EXPECT_EQ(keysOf(second), "k2 ") << "no duplicate keys";

    PbvMap map;
    map.AddPbv(u("part"), first);
    map.AddPbv(u("part"), second);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->second.m_version, 3u) << "a smaller version never lowers it";
    EXPECT_EQ(keysOf(map.begin()->second), "k1 k2 ");
    // Merging in an entry without keys clears the stored k1 and k2, because a need for the whole
    // bag covers them.
    map.AddPbv(u("part"), ProjBagVer(P, B, 4));
    EXPECT_EQ(map.begin()->second.m_version, 4u);
    EXPECT_EQ(keysOf(map.begin()->second), "") << "no keys: the whole bag";
    ProjBagVer fourth(P, B, 1);
    fourth.AddKey("k3");
    map.AddPbv(u("part"), fourth);
    EXPECT_EQ(keysOf(map.begin()->second), "") << "the whole bag stays needed";
    EXPECT_EQ(map.begin()->second.m_version, 4u);

    PbvMap twoKeys;
    twoKeys.AddPbv(u("one"), first);
    twoKeys.AddPbv(u("two"), second);
    // The map separates entries by part and by project/bag: P/B and P/Other under one, and P/B
    // under two, make three.
    twoKeys.AddPbv(u("one"), ProjBagVer(P, u("Other"), 1));
    EXPECT_EQ(twoKeys.size(), 3u);
    ProjectBagVersionList underOne;
    twoKeys.GetProjList(underOne, u("one"));
    ASSERT_EQ(underOne.size(), 2u);
    EXPECT_EQ(underOne[0].m_bag, B) << "order of addition under a key";
    ProjectBagVersionList all;
    // The empty string as part selects the entries of both parts.
    twoKeys.GetProjList(all, UniqueString::GetEmpty());
    ASSERT_EQ(all.size(), 2u) << "the two P/B entries merge in the flat list";

    ProjectBagVersionList flat;
    flat.AddPbv(ProjBagVer(P, B, 3));
    ProjBagVer withKey(P, B, 1);
    withKey.AddKey("k1");
    // In the flat list the keyless entry takes over k1, unlike under a PbvMap key, where it stays
    // keyless. The version stays at the higher of 3 and 1.
    flat.AddPbv(withKey);
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_EQ(flat[0].m_version, 3u);
    EXPECT_EQ(keysOf(flat[0]), "k1 ");

    ProjBagVer v(P, B, 5);
    v.LatestVersion(2);
    EXPECT_EQ(v.m_version, 5u);
    EXPECT_FALSE(v.equals(ProjBagVer(u("p"), B, 5))) << "projects compare by object";
}

} // namespace classversiontest
