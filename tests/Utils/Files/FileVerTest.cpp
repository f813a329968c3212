/*
 * Checks a record of file name, revision and size, and the containers that keep one entry per name
 * and prefer the highest revision. Two notions of an equal name are in play: the record's own
 * ordering ignores case, while the list, the registry and the map of maxima compare names exactly.
 * The helpers turn any container into plain rows, so a test can compare all fields and the order
 * at once. Revisions are unsigned, and several tests use the largest value to show it.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utils/Files/FileVer.h"

namespace filevertest {


using Str = QXString<char>;

// Name, revision and size, for comparing whole entries.
struct Row {
    std::string name;
    unsigned int revision;
    unsigned int size;
    // Compares all three fields, with exact case. The ordering of FileVer ignores size and case,
    // so comparing through it would hide differences.
    bool operator==(const Row&) const = default;
};

// GoogleTest uses this to show rows when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << "(" << r.name << ", " << r.revision << ", " << r.size << ")";
}

template <class Container> std::vector<std::string> names(const Container& c) {
    std::vector<std::string> out;
    for (const FileVer& v : c)
        out.push_back(v.name);
    return out;
}

// Works for containers whose elements are FileVer. The two overloads below first bring other
// containers into that form.
template <class Container> std::vector<Row> rows(const Container& c) {
    std::vector<Row> out;
    for (const FileVer& v : c)
        out.push_back(Row{v.name, v.revision, v.size});
    return out;
}

// The elements here are key and value pairs, which the template cannot walk. As a non-template
// function this overload is preferred for the type. Rows come out in key order.
std::vector<Row> rows(const MaxFileVers& max) {
    std::vector<FileVer> v;
    for (const auto& entry : max)
        v.push_back(entry.second);
    return rows(v);
}

// Reads the registry through its own copyTo, so the rows show insertion order.
std::vector<Row> rows(const FileVerRegistry& reg) {
    std::vector<FileVer> v;
    reg.copyTo(v);
    return rows(v);
}

// The largest 32-bit revision. Taken as a signed number it would be -1 and rank below every
// ordinary revision, so a signed comparison fails the tests that use it.
constexpr unsigned int kTop = 0xFFFFFFFFu;

TEST(FileVer, DefaultIsEmpty) {
    FileVer v;
    EXPECT_TRUE(v.name.empty());
    EXPECT_EQ(v.revision, 0u);
    EXPECT_EQ(v.size, 0u);
}

TEST(FileVer, OrderIsCaseBlindNameThenRevision) {
    struct Case {
        FileVer a, b;
        bool aBeforeB, bBeforeA;
    } cases[] = {
        {{"abc", 9, 0}, {"ABD", 1, 0}, true, false},         // name decides before revision
        {{"a", 1, 0}, {"B", 0, 0}, true, false},             // bytewise "B" would come first
        {{"_x", 0, 0}, {"Ax", 0, 0}, true, false},           // letters fold to lower case: '_' < 'a'
        {{"Same", 1, 5}, {"sAME", 2, 5}, true, false},       // equal names: by revision
        {{"f", 1, 5}, {"F", 1, 99}, false, false},           // case and size take no part
        {{"f", kTop, 0}, {"f", 0x7FFFFFFF, 0}, false, true}, // revisions compare unsigned
        {{"", 0, 0}, {"a", 0, 0}, true, false},
    };
    // Each pair is compared both ways. Two false results mean the set and other ordered containers
    // treat the pair as the same key.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.name + " / " + c.b.name);
        EXPECT_EQ(c.a < c.b, c.aBeforeB);
        EXPECT_EQ(c.b < c.a, c.bBeforeA);
    }
}

TEST(FileVer, SetKeysIgnoreCaseAndSize) {
    // The set relies on the ordering alone: "a" and "A" at revision 3 are one key, and "A" at
    // revision 4 is another.
    std::set<FileVer> set;
    EXPECT_TRUE(set.insert(FileVer("a", 3, 1)).second);
    EXPECT_FALSE(set.insert(FileVer("A", 3, 2)).second);
    EXPECT_TRUE(set.insert(FileVer("A", 4, 2)).second);
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set.begin()->size, 1u); // the first inserted stays
}

// In the first case x stands at positions 0, 2 and 3 with revisions 1, 2 and 2. The row at 2
// survives where it stands, behind y; it does not move up to the place of the first x. The later
// row with an equal revision goes, and its size 30 with it.
TEST(FileVerList, RemoveDuplicatesKeepsHighestRevisionInPlace) {
    struct Case {
        const char* what;
        std::vector<Row> in, out;
    } cases[] = {
        {"earliest of equal highest stays",
         {{"x", 1, 10}, {"y", 4, 0}, {"x", 2, 20}, {"x", 2, 30}},
         {{"y", 4, 0}, {"x", 2, 20}}},
        {"earlier higher beats later lower",
         {{"x", 5, 1}, {"y", 1, 0}, {"x", 3, 2}},
         {{"x", 5, 1}, {"y", 1, 0}}},
        {"top revision is highest", {{"x", kTop, 1}, {"x", 7, 2}, {"x", 0, 3}}, {{"x", kTop, 1}}},
        {"names compare exactly", {{"a", 1, 0}, {"A", 2, 0}, {"a", 1, 1}}, {{"a", 1, 0}, {"A", 2, 0}}},
        {"survivors keep relative order",
         {{"c", 1, 0}, {"b", 1, 0}, {"a", 1, 0}, {"b", 2, 0}, {"c", 0, 0}},
         {{"c", 1, 0}, {"a", 1, 0}, {"b", 2, 0}}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileVerList list;
        for (const Row& r : c.in)
            list.emplace_back(r.name, r.revision, r.size);
        list.removeDuplicates();
        EXPECT_EQ(rows(list), c.out);
    }
}

TEST(FileVerList, RemoveByFilenameMatchesExactNamesEverywhere) {
    FileVerList list{{"a", 1, 0}, {"B", 1, 0}, {"a", 2, 0}, {"b", 1, 0}, {"A", 1, 0}};
    // Takes out both entries named "a" and the one named "b", but leaves "B" and "A". A name that
    // is not in the list is ignored.
    list.removeByFilename({"a", "b", "missing"});
    EXPECT_EQ(names(list), (std::vector<std::string>{"B", "A"}));
    // An empty set of names removes nothing.
    list.removeByFilename({});
    EXPECT_EQ(list.size(), 2u);
}

TEST(FileVerRegistry, AddOrUpdateKeepsHigherRevisionAtSamePosition) {
    FileVerRegistry reg;
    reg.addOrUpdateEntry(FileVer("z", 1, 1));
    reg.addOrUpdateEntry(FileVer("a", 3, 30));
    // A lower revision is ignored whole: the entry keeps size 30 as well as revision 3.
    reg.addOrUpdateEntry(FileVer("a", 2, 99));
    EXPECT_EQ(rows(reg), (std::vector<Row>{{"z", 1, 1}, {"a", 3, 30}}));
    reg.addOrUpdateEntry(FileVer("a", 3, 77)); // equal revision changes nothing
    // A higher revision replaces revision and size together, and the entry keeps its position.
    reg.addOrUpdateEntry(FileVer("a", 5, 7));
    EXPECT_EQ(rows(reg), (std::vector<Row>{{"z", 1, 1}, {"a", 5, 7}}));
    reg.addOrUpdateEntry(FileVer("a", kTop, 8));
    // 6 must lose against the top revision, which holds only if revisions compare unsigned.
    reg.addOrUpdateEntry(FileVer("a", 6, 9));
    EXPECT_EQ(rows(reg), (std::vector<Row>{{"z", 1, 1}, {"a", kTop, 8}}));

    // Starts at a value no lookup here returns, so the check below proves that index was set.
    unsigned int index = 99;
    EXPECT_TRUE(reg.findIndexOf("a", index));
    EXPECT_EQ(index, 1u);
    EXPECT_TRUE(reg.findIndexOf("z", index));
    EXPECT_EQ(index, 0u);
}

TEST(FileVerRegistry, NamesAreCaseSensitive) {
    FileVerRegistry reg;
    reg.addOrUpdateEntry(FileVer("a", 1, 0));
    reg.addOrUpdateEntry(FileVer("A", 1, 0));
    EXPECT_EQ(reg.size(), 2u);
    unsigned int index = 7;
    EXPECT_TRUE(reg.findIndexOf("A", index));
    EXPECT_EQ(index, 1u);
    index = 7;
    EXPECT_FALSE(reg.findIndexOf("b", index));
    // A miss sets the index to 0, which is also the position of a real entry. Callers have to look
    // at the returned bool.
    EXPECT_EQ(index, 0u);
}

TEST(FileVerRegistry, GetEntryByIndexBounds) {
    FileVerRegistry reg;
    FileVer out("keep", 4, 5);
    EXPECT_FALSE(reg.getEntryByIndex(0, out));
    reg.addOrUpdateEntry(FileVer("x", 1, 2));
    reg.addOrUpdateEntry(FileVer("y", 3, 4));
    // With two entries, index 2 is the first one out of range.
    EXPECT_FALSE(reg.getEntryByIndex(2, out));
    EXPECT_FALSE(reg.getEntryByIndex(static_cast<size_t>(-1), out));
    // None of the three refused calls touched the output argument.
    EXPECT_EQ(rows(std::vector<FileVer>{out}), (std::vector<Row>{{"keep", 4, 5}}));
    EXPECT_TRUE(reg.getEntryByIndex(1, out));
    EXPECT_EQ(rows(std::vector<FileVer>{out}), (std::vector<Row>{{"y", 3, 4}}));
}

TEST(FileVerRegistry, CopiesAppendInInsertionOrSortedOrder) {
    FileVerRegistry reg;
    // "b" and "B" are separate entries here, so four names go in.
    for (const char* n : {"b", "_c", "a", "B"})
        reg.addOrUpdateEntry(FileVer(n, 1, 0));

    FileVerList list{{"old", 0, 0}};
    reg.copyTo(list);
    EXPECT_EQ(names(list), (std::vector<std::string>{"old", "b", "_c", "a", "B"}));

    std::vector<FileVer> v{{"old", 0, 0}};
    reg.copyTo(v);
    EXPECT_EQ(names(v), (std::vector<std::string>{"old", "b", "_c", "a", "B"}));

    std::vector<FileVer> sorted{{"old", 0, 0}};
    reg.copySortedTo(sorted);
    // The sorted copy orders names by their bytes: 'B' is 0x42, '_' is 0x5f and 'a' is 0x61. Only
    // the appended part is sorted, so "old" stays in front.
    EXPECT_EQ(names(sorted), (std::vector<std::string>{"old", "B", "_c", "a", "b"}));

    // Must empty the name lookup along with the entries; otherwise "a" would still be found, and
    // adding it again would not start at index 0.
    reg.clear();
    EXPECT_TRUE(reg.empty());
    unsigned int index;
    EXPECT_FALSE(reg.findIndexOf("a", index));
    reg.addOrUpdateEntry(FileVer("a", 1, 0));
    EXPECT_TRUE(reg.findIndexOf("a", index));
    EXPECT_EQ(index, 0u);
}

TEST(FileVerRegistry, CopyToRegistryCopiesOrMerges) {
    FileVerRegistry src;
    src.addOrUpdateEntry(FileVer("a", 2, 20));
    src.addOrUpdateEntry(FileVer("b", 5, 50));
    src.addOrUpdateEntry(FileVer("c", 1, 10));

    FileVerRegistry empty;
    src.copyTo(empty);
    EXPECT_EQ(rows(empty), rows(src));
    unsigned int index = 0;
    EXPECT_TRUE(empty.findIndexOf("c", index)); // the index came along
    EXPECT_EQ(index, 2u);
    empty.addOrUpdateEntry(FileVer("d", 1, 0));
    EXPECT_TRUE(empty.findIndexOf("d", index));
    EXPECT_EQ(index, 3u);

    FileVerRegistry dst;
    dst.addOrUpdateEntry(FileVer("b", 9, 90));
    dst.addOrUpdateEntry(FileVer("a", 1, 11));
    // Merging into a filled registry follows the rules of a single add: b keeps its higher
    // revision 9, a rises from 1 to 2 in its old place, and c is appended.
    src.copyTo(dst);
    EXPECT_EQ(rows(dst), (std::vector<Row>{{"b", 9, 90}, {"a", 2, 20}, {"c", 1, 10}}));

    // Copying a registry onto itself must neither double the entries nor lose them.
    src.copyTo(src);
    EXPECT_EQ(rows(src), (std::vector<Row>{{"a", 2, 20}, {"b", 5, 50}, {"c", 1, 10}}));
}

TEST(MaxFileVers, AddKeepsHighestRevisionAndFirstSize) {
    MaxFileVers max;
    EXPECT_TRUE(max.add(FileVer("a", 2, 10)));
    // An equal revision also returns true, although the stored entry keeps its first size. Only a
    // lower revision returns false.
    EXPECT_TRUE(max.add(FileVer("a", 2, 20)));
    EXPECT_EQ(max["a"].size, 10u);
    EXPECT_FALSE(max.add(FileVer("a", 1, 30)));
    EXPECT_EQ(max["a"].revision, 2u);
    EXPECT_TRUE(max.add(FileVer("a", kTop, 40)));
    EXPECT_FALSE(max.add(FileVer("a", 0x80000000u, 50)));
    // The revision has risen to the top, but the size is still the 10 of the very first add.
    EXPECT_EQ(rows(max), (std::vector<Row>{{"a", kTop, 10}}));
}

TEST(MaxFileVers, ToListAddsInNameOrderAndMerges) {
    MaxFileVers max;
    max.add(FileVer("b", 3, 30));
    max.add(FileVer("a", 1, 10));
    max.add(FileVer("B", 2, 20));

    FileVerRegistry reg;
    reg.addOrUpdateEntry(FileVer("a", 4, 40));
    // Goes through the registry's merge rule: a stays at revision 4 in its place, then the new
    // names follow in key order, "B" before "b", not in the order they were added.
    max.toList(reg);
    EXPECT_EQ(rows(reg), (std::vector<Row>{{"a", 4, 40}, {"B", 2, 20}, {"b", 3, 30}}));
}


} // namespace filevertest
