/*
 * Checks the keys that name an asset by a dotted name and a file type, and the variant that also
 * carries a sub-key. The tests cover how the name is joined and split, how keys compare and sort,
 * and whether they survive being written to a Request and read back. Sorting matters because
 * ordered containers of keys rely on it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Net/Wire/Request.h"
#include "Res/Assets/IAssetDescKey.h"
#include "Utils/Text/UniqueString.h"

namespace iassetdesckeytest {

// Turns a written request into a readable one. The header has to be made final before the buffer
// is taken, and the bytes are parsed in host byte order because they were written in this same
// process.
void reparseDescKeys(Request& r, Request& back) {
    r.makeHeaderFinal(false);
    MemStorage stored(r.buffer().m_buffer, false);
    back.construct(stored, ByteOrder(ByteOrder::sm_hostByteOrder));
}

TEST(IAssetDescKey, NamesAndProjectNames) {
    struct Case {
        const char* project;
        const char* asset;
        const char* name;
        const char* projectName;
    };
    const Case cases[] = {
        {"P", "A", "P.A", "P"},
        {nullptr, "A", "A", "A"},
        {"P", nullptr, "P.", "P"},
        {"a.b", "c", "a.b.c", "a.b"},
    };
    for (const Case& c : cases) {
        // A null project leaves out the dot, while a null asset keeps it, so the names become "A"
        // and "P.".
        IAssetDescKey key(c.project ? UniqueString::Get(c.project) : nullptr,
                          c.asset ? UniqueString::Get(c.asset) : nullptr, KeyAssetFile::kAssetBagRuntime);
        EXPECT_EQ(key.m_name, c.name);
        QXString<char> project;
        // The project is what stands before the last dot, so "a.b.c" gives "a.b"; a name without a
        // dot is returned whole.
        key.GetProjectName(project);
        EXPECT_EQ(project, c.projectName) << c.name;
    }
}

TEST(IAssetDescKey, EqualityAndOrder) {
    const IAssetDescKey pa1("P.A", KeyAssetFile::kSceneRuntime);
    const IAssetDescKey pa2("P.A", KeyAssetFile::kAssetBagRuntime);
    const IAssetDescKey pa4("P.A", KeyAssetFile::kAssetBagSource);
    // The names are equal, so the file type decides the order.
    EXPECT_TRUE(pa1 < pa2);
    EXPECT_FALSE(pa2 < pa1);
    EXPECT_NE(pa2, pa4);
    EXPECT_EQ(pa2, IAssetDescKey("P.A", KeyAssetFile::kAssetBagRuntime));
    EXPECT_NE(pa2, IAssetDescKey("p.a", KeyAssetFile::kAssetBagRuntime)) << "names compare exactly";

    // Byte order as unsigned characters, prefix first; a byte above 0x7F sorts after ASCII.
    std::vector<IAssetDescKey> keys = {IAssetDescKey("P.a", KeyAssetFile::kAssetBagRuntime),
                                       IAssetDescKey("\xC3\xA9", KeyAssetFile::kFileBase),
                                       IAssetDescKey("P-x.c", KeyAssetFile::kAssetBagRuntime),
                                       IAssetDescKey("P", KeyAssetFile::kAssetBagRuntime)};
    // "P" is a prefix of two others and comes first. Then '-' (0x2D) sorts below '.' (0x2E), which
    // puts "P-x.c" before "P.a".
    std::sort(keys.begin(), keys.end());
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].m_name, "P");
    EXPECT_EQ(keys[1].m_name, "P-x.c");
    EXPECT_EQ(keys[2].m_name, "P.a");
    EXPECT_EQ(keys[3].m_name, "\xC3\xA9");
}

TEST(IAssetDescKeySubset, ConstructorsAndEquality) {
    const IAssetDescKeySubset none;
    EXPECT_EQ(none.m_name, "");
    EXPECT_EQ(none.m_type, KeyAssetFile::kFileBase);
    EXPECT_EQ(none.m_subKey, "");
    // With two strings the second is the sub-key and the type becomes kAssetBagRuntime; passing a
    // type instead leaves the sub-key empty.
    const IAssetDescKeySubset part("P.Bag", "Sounds");
    EXPECT_EQ(part.m_type, KeyAssetFile::kAssetBagRuntime);
    EXPECT_EQ(part, IAssetDescKeySubset("P.Bag", "Sounds"));
    EXPECT_NE(part, IAssetDescKeySubset("P.Bag", "Images"));
    EXPECT_NE(part, IAssetDescKeySubset("P.Bag", KeyAssetFile::kAssetBagRuntime));
}

TEST(IAssetDescKey, RequestRoundTrip) {
    Request r("Assets", "keys");
    const IAssetDescKey key("Proj.Scene", KeyAssetFile::kSceneRuntime);
    const IAssetDescKeySubset part("Proj.Bag", "Images");
    const IAssetDescKeySubset empty;
    r << key << part << empty;
    Request back("Assets", "keys");
    reparseDescKeys(r, back);
    // The targets start with other values, so equality afterwards shows that reading replaces each
    // field, even with an empty string.
    IAssetDescKey keyBack("old", KeyAssetFile::kScriptClass);
    IAssetDescKeySubset partBack("x", "y"), emptyBack("z", "w");
    back >> keyBack >> partBack >> emptyBack;
    EXPECT_EQ(keyBack, key);
    EXPECT_EQ(partBack, part);
    EXPECT_EQ(emptyBack, empty);
}

} // namespace iassetdesckeytest
