/*
 * Checks a string-keyed tree of variants: key order, deep copying, the text form, and the
 * conversions and merges between trees and section maps. Most tests build their input with
 * dictionary(), run one operation and compare the result through shape(), which writes a whole
 * tree on one line in key order. Several then write to one side and look at the other, to tell a
 * copied nested dictionary from a shared one.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utils/Values/VDictionary.h"

namespace vdictionarytest {

using QX::Util::convertToVDDictionary;
using QX::Util::convertToVDictionary;
using QX::Util::mergeWithVDictionary;


// A compact picture of a dictionary tree for comparisons: the text form with dictionary values marked.
std::string shape(const VDictionary& d) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : d) {
        if (!first)
            out += ", ";
        first = false;
        out += key + ": ";
        if (value.type() == IVariant::kDictionary) {
            CountedPointer<VDictionary> nested = value.toVDictionary();
            out += nested ? shape(*nested) : "<none>";
        } else {
            out += value.toString();
        }
    }
    return out + "}";
}

// Entries are assigned in turn, so a key listed twice keeps its last value.
VDictionary dictionary(std::initializer_list<std::pair<const char*, IVariant>> entries) {
    VDictionary d;
    for (const auto& [key, value] : entries)
        d[key] = value;
    return d;
}

TEST(VDictionary, KeysAreOrderedByUnsignedBytes) {
    VDictionary d;
    // The last-sorting key starts with byte 0xC3, which is negative as a signed char; a signed
    // comparison would put it before the letters.
    for (const char* key : {"b", "B", "a", "ab", "", "\xC3\xA9", "A"})
        d[key] = IVariant(1);
    std::vector<std::string> keys;
    for (const auto& entry : d)
        keys.push_back(entry.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"", "A", "B", "a", "ab", "b", "\xC3\xA9"}));

    // operator[] inserts a null value for a missing key; a present key keeps its value.
    const size_t before = d.size();
    // Looking up a key is therefore a change to the dictionary: the size grows by one even if
    // nothing is assigned.
    IVariant& added = d["missing"];
    EXPECT_TRUE(added.isNull());
    EXPECT_EQ(d.size(), before + 1);
    d["a"] = IVariant("changed");
    EXPECT_EQ(d.size(), before + 1);
    EXPECT_EQ(d[QXString<char>("a")].toString(), "changed");
    // The empty key was inserted by the loop at the top, so neither lookup adds an entry.
    EXPECT_EQ(&d[nullptr], &d[""]); // a null key is the empty key
    EXPECT_EQ(d.size(), before + 1);
}

TEST(VDictionary, CopiesAreDeepAndUncounted) {
    CountedPointer<VDictionary> inner(new VDictionary(dictionary({{"x", IVariant(1)}})));
    CountedPointer<VDictionary> original(
        new VDictionary(dictionary({{"sub", IVariant(inner)}, {"n", IVariant(2)}})));
    CountedPointer<VDictionary> keep(original); // count 2

    VDictionary copy(*original);
    // The count belongs to the object and not to its contents: the copy starts at 1 although the
    // original stands at 2.
    EXPECT_EQ(copy.refCount(), 1);
    EXPECT_EQ(shape(copy), shape(*original));
    (*copy["sub"].toVDictionary())["y"] = IVariant(3);
    // The write through the copy added y to its own nested dictionary; a shared one would now have
    // two entries here.
    EXPECT_EQ(inner->size(), 1u); // the nested dictionary was copied too

    VDictionary assigned;
    // This entry has to disappear, as assignment replaces the contents and does not merge them.
    assigned["old"] = IVariant(0);
    assigned = *original;
    EXPECT_EQ(assigned.refCount(), 1);
    // Assignment leaves the counts on both sides as they were; taking over the source's 2 would
    // keep the target from being deleted at its last release.
    EXPECT_EQ(original->refCount(), 2);
    EXPECT_EQ(shape(assigned), "{n: 2, sub: {x: 1}}");
    // Clearing the target before copying would lose everything here, source and target being the
    // same object.
    assigned = assigned;
    EXPECT_EQ(shape(assigned), "{n: 2, sub: {x: 1}}");
}

TEST(VDictionary, TextForm) {
    VDictionary d = dictionary({{"name", IVariant("Ann")}});
    d["sub"] =
        IVariant(dictionary({{"x", IVariant(1)}, {"deeper", IVariant(dictionary({{"k", IVariant(true)}}))}}));
    // A dictionary value with no dictionary behind it prints just its key and colon.
    d["none"] = IVariant(CountedPointer<VDictionary>());
    d["list"] = IVariant(IVariant::VArray{IVariant(1), IVariant("a")});

    QXString<char> out;
    d.toString(out, 0);
    // Nested entries follow their key on lines of their own, one space deeper per level, so k, two
    // levels down, has two spaces.
    EXPECT_EQ(out, "list:(1, a)\n"
                   "name:Ann\n"
                   "none:\n"
                   "sub:\n"
                   " deeper:\n"
                   "  k:true\n"
                   " x:1\n");

    // Appends; indentation applies to every line of the level.
    QXString<char> indented("head\n");
    dictionary({{"a", IVariant(1)}, {"b", IVariant(2)}}).toString(indented, 2);
    EXPECT_EQ(indented, "head\n  a:1\n  b:2\n");

    QXString<char> empty("kept");
    // An empty dictionary adds nothing, not even a line break.
    VDictionary().toString(empty, 0);
    EXPECT_EQ(empty, "kept");
    // The text form of a dictionary value is the same, unindented.
    EXPECT_EQ(
        IVariant(dictionary({{"name", IVariant("Ann")}, {"sub", IVariant(dictionary({{"x", IVariant(1)}}))}}))
            .toString(),
        "name:Ann\nsub:\n x:1\n");
}

TEST(VDictionary, SectionMapConversions) {
    VSectionMap sections;
    sections["b"] = dictionary({{"k", IVariant(2)}});
    sections["a"] = dictionary({{"k", IVariant(1)}});

    // Covers the three outcomes at once: a is replaced although it held plain text, b is inserted,
    // and other, which no section names, stays.
    VDictionary tree = dictionary({{"other", IVariant(5)}, {"a", IVariant("replaced")}});
    convertToVDictionary(tree, sections);
    EXPECT_EQ(shape(tree), "{a: {k: 1}, b: {k: 2}, other: 5}");
    // The values are copies: changing the section map changes nothing in the tree.
    sections["a"]["k"] = IVariant(100);
    EXPECT_EQ(shape(tree), "{a: {k: 1}, b: {k: 2}, other: 5}");

    // Back to sections: dictionary values give their entries, any other value an empty section; sections not
    // named are kept and named ones replaced.
    VSectionMap back;
    // The stale entry must not survive, since a named section is replaced whole and not merged.
    back["a"] = dictionary({{"stale", IVariant(0)}});
    back["z"] = dictionary({{"kept", IVariant(1)}});
    convertToVDDictionary(back, tree);
    // The four are a, b and other from the tree plus z from before. This is checked first because
    // the lookups below would insert a missing section and hide its absence.
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(shape(back["a"]), "{k: 1}");
    EXPECT_EQ(shape(back["b"]), "{k: 2}");
    EXPECT_EQ(shape(back["other"]), "{}");
    EXPECT_EQ(shape(back["z"]), "{kept: 1}");
}

TEST(VDictionary, MergingSectionsIntoATree) {
    struct Case {
        const char* name;
        VDictionary target;
        const char* expected;
    };
    VSectionMap sections;
    // In the first case below, this x overwrites the 0 already there while y stays, giving {x: 1,
    // y: 2}; section c is missing from every target and is inserted.
    sections["a"] = dictionary({{"x", IVariant(1)}});
    sections["c"] = dictionary({{"z", IVariant(3)}});
    const Case cases[] = {
        {"merged below a dictionary",
         dictionary({{"a", IVariant(dictionary({{"y", IVariant(2)}, {"x", IVariant(0)}}))}}),
         "{a: {x: 1, y: 2}, c: {z: 3}}"},
        {"a plain value is replaced", dictionary({{"a", IVariant(5)}}), "{a: {x: 1}, c: {z: 3}}"},
        {"a dictionary value holding nothing is replaced",
         dictionary({{"a", IVariant(CountedPointer<VDictionary>())}, {"b", IVariant(7)}}),
         "{a: {x: 1}, b: 7, c: {z: 3}}"},
        {"empty target", VDictionary(), "{a: {x: 1}, c: {z: 3}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases are const, so the merge works on a copy.
        VDictionary target = c.target;
        mergeWithVDictionary(target, sections);
        EXPECT_EQ(shape(target), c.expected);
    }

    // A merge below a shared dictionary changes that dictionary in place.
    CountedPointer<VDictionary> shared(new VDictionary(dictionary({{"y", IVariant(2)}})));
    VDictionary target;
    target["a"] = shared;
    mergeWithVDictionary(target, sections);
    EXPECT_EQ(shape(*shared), "{x: 1, y: 2}");
    // Same address as before: the merge wrote into the existing dictionary, so other holders of it
    // see the change, and did not put a new one in its place.
    EXPECT_EQ(target["a"].toVDictionary().get(), shared.get());
}

// Unlike the merge of sections, this one does not descend: a nested dictionary in the source
// replaces the target's whole value, so q is gone in the first case.
TEST(VDictionary, MergingDictionaries) {
    struct Case {
        const char* name;
        VDictionary target;
        VDictionary source;
        const char* expected;
    };
    const Case cases[] = {
        {"first level only", dictionary({{"k", IVariant(dictionary({{"q", IVariant(2)}}))}}),
         dictionary({{"k", IVariant(dictionary({{"p", IVariant(1)}}))}}), "{k: {p: 1}}"},
        {"inserts and overwrites", dictionary({{"a", IVariant(1)}, {"b", IVariant(2)}}),
         dictionary({{"b", IVariant("two")}, {"c", IVariant(3)}}), "{a: 1, b: two, c: 3}"},
        {"empty target", VDictionary(), dictionary({{"s", IVariant(dictionary({{"x", IVariant(1)}}))}}),
         "{s: {x: 1}}"},
        {"empty source", dictionary({{"a", IVariant(1)}}), VDictionary(), "{a: 1}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VDictionary target = c.target;
        mergeWithVDictionary(target, c.source);
        EXPECT_EQ(shape(target), c.expected);
    }

    // The merged values are copies.
    VDictionary source = dictionary({{"s", IVariant(dictionary({{"x", IVariant(1)}}))}});
    VDictionary target;
    mergeWithVDictionary(target, source);
    (*target["s"].toVDictionary())["x"] = IVariant(9);
    // The write above went through the target, so a shared nested dictionary would show 9 here.
    EXPECT_EQ(shape(source), "{s: {x: 1}}");

    // Merging a dictionary into itself changes nothing.
    mergeWithVDictionary(target, target);
    // The 9 comes from the earlier write; source and target being one object, each value is
    // overwritten with itself.
    EXPECT_EQ(shape(target), "{s: {x: 9}}");
}


} // namespace vdictionarytest
