/*
 * Compares the text form of identifiers with an independent reader, Python's uuid module, and
 * checks clearing and generation. The texts go to a script as arguments, and its output is read
 * back into one record per identifier, in the same order, so results are matched by index.
 */
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/Hex.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Values/Uuid.h"

namespace uuidtest {


std::string hexBytes(const QX::Uuid& id) {
    return testsupport::hex(id.bytes(), QX::Uuid::kSize);
}

// The fields are in the order the script prints them for each text.
struct PythonView {
    std::string text, bytes;
    int version = 0;
    int rfcVariant = 0;
};

// What Python's uuid module makes of each of our texts (tests/data/Utils/uuid_reference.py).
std::vector<PythonView> parseWithPython(const std::vector<std::string>& texts) {
    std::vector<std::string> args = {"python3", testsupport::dataPath("Utils/uuid_reference.py")};
    args.insert(args.end(), texts.begin(), texts.end());
    std::istringstream out(testsupport::runProgram(args));
    std::vector<PythonView> views;
    PythonView v;
    // Reading stops at the first incomplete record, so a script that fails midway yields fewer
    // views, which the caller's size check catches.
    while (out >> v.text >> v.bytes >> v.version >> v.rfcVariant)
        views.push_back(v);
    return views;
}

TEST(Uuid, ClearedFormatsAsZeros) {
    QX::Uuid id;
    // The old content shows that toString replaces the text and does not append.
    QXString<char> text = "junk";
    EXPECT_TRUE(id.toString(text));
    EXPECT_EQ(text, "00000000-0000-0000-0000-000000000000");
    ASSERT_TRUE(id.generate());
    id.clear();
    EXPECT_EQ(id, QX::Uuid());
}

TEST(Uuid, TextFormMatchesPython) {
    std::vector<QX::Uuid> ids(8);
    // For example, index 7 gives 129, the first above 0x7f, and index 15 gives 265, which the cast
    // wraps to 9.
    for (int i = 0; i < QX::Uuid::kSize; ++i)
        ids[0].bytes()[i] = static_cast<uint8_t>(i * 17 + 10); // known bytes, some above 0x7f
    for (size_t i = 1; i < ids.size(); ++i)
        ASSERT_TRUE(ids[i].generate());

    std::vector<std::string> texts;
    for (const QX::Uuid& id : ids) {
        QXString<char> text;
        ASSERT_TRUE(id.toString(text));
        texts.push_back(text);
    }
    std::vector<PythonView> views = parseWithPython(texts);
    ASSERT_EQ(views.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(texts[i], views[i].text); // canonical: lower case, 8-4-4-4-12
        EXPECT_EQ(hexBytes(ids[i]), views[i].bytes);
        // The first identifier has hand-made bytes, so only the generated ones must carry version
        // 4 and the RFC variant.
        if (i > 0) {
            EXPECT_EQ(views[i].version, 4);
            EXPECT_EQ(views[i].rfcVariant, 1);
        }
    }
}

TEST(Uuid, GeneratedIdentifiersDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        QX::Uuid id;
        ASSERT_TRUE(id.generate());
        QXString<char> text;
        id.toString(text);
        // The second member is false if the text was already in the set, that is, on a duplicate.
        EXPECT_TRUE(seen.insert(text).second) << text;
    }
}


} // namespace uuidtest
