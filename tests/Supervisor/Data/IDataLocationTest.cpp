/*
 * Checks data locations, which name a module, a key and a kind, and through them read and write
 * the store AGData. The kind decides where the data goes: the knowledge base is written and marked
 * changed, transient data is written unmarked, and configuration can just be read. The last test
 * streams locations through a Request and back with the help of finalBytes and readBack, including
 * the null form and a kind that must be refused.
 */
#include <gtest/gtest.h>

#include "Net/Transport/Connection.h"
#include "Net/Wire/Request.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/SupervisorTestSupport.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace idatalocationtest {

using namespace supervisortest;


using Path = AGData::KeyPath;

TEST(IDataLocation, KeyPathsAndKinds) {
    struct Case {
        const char* key;
        // A key counts as simple when it holds no dot. Its path is then empty, which is also the
        // path of ".", so the two have to be told apart by this flag.
        bool simple;
        Path path;
    } cases[] = {
        {"a", true, {}},
        {"a.b", false, {"a", "b"}},
        {"a..b", false, {"a", "b"}},
        {".a.b.", false, {"a", "b"}},
        {".", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        IDataLocation loc("M", c.key, 'T');
        EXPECT_EQ(loc.isSimpleKey(), c.simple);
        EXPECT_EQ(loc.keyPath(), c.path);
        EXPECT_EQ(loc.kind(), IDataLocation::kTransient);
    }
    EXPECT_EQ(IDataLocation("M", "k", 'K').kind(), IDataLocation::kKnowledgeBase);
    EXPECT_EQ(IDataLocation("M", "k", 'C').kind(), IDataLocation::kConfig);
    // The letters are case sensitive, and anything but K, T or C must throw from the constructor.
    for (char letter : {'k', 'X', '\0', 'c'}) {
        try {
            IDataLocation("M", "k", letter);
            // Printed as a number because the zero character would not show up in the message.
            ADD_FAILURE() << "letter " << int(letter) << " accepted";
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), IException::kCurriculumData);
        }
    }
}

TEST(IDataLocation, ReadsAndWritesThroughTheStore) {
    AGData data(5);
    data.getTransientData("M", "a") = dictOf({{"b", IVariant(1)}});
    const IDataLocation nested("M", "a.b", IDataLocation::kTransient);
    const IDataLocation direct("M", "a", IDataLocation::kTransient);
    EXPECT_EQ(nested.GetData(data).toInt32(), 1);
    IVariant two(2);
    // The write goes into the dictionary under "a" and replaces the entry "b", 1 becoming 2; it
    // must not replace the dictionary itself.
    nested.SetData(data, two);
    EXPECT_EQ((*data.getTransientData("M", "a").toVDictionary())["b"].toInt32(), 2);
    EXPECT_EQ(direct.GetData(data).type(), IVariant::kDictionary);

    // Knowledge base: written and marked changed.
    const IDataLocation score("Lesson", "Score", IDataLocation::kKnowledgeBase);
    IVariant seven(7);
    score.SetData(data, seven);
    EXPECT_EQ(data.getData("Lesson", "Score").toInt32(), 7);
    EXPECT_EQ(data.dirtyModules(), std::set<QXString<char>>{"Lesson"});

    // Configuration: a simple key reads with the fallback, a dotted key reads the transient module.
    data.getConfigData_NP("Course", "Level") = IVariant("A");
    data.getTransientData("Course", "x") = dictOf({{"y", IVariant("T")}});
    EXPECT_EQ(IDataLocation("Course", "Level", 'C').GetData(data).toString(), "A");
    EXPECT_EQ(IDataLocation("Course", "x.y", 'C').GetData(data).toString(), "T");
    // A configuration read that finds nothing still leaves an entry in the transient module
    // "Config", under the module and key joined without a dot.
    IDataLocation("Course", "Missing", 'C').GetData(data);
    EXPECT_EQ(data.getTransientData("Config")->count("CourseMissing"), 1u);
}

TEST(IDataLocation, ConfigurationIsNeverWritten) {
    AGData data(5);
    CapturedLog log;
    IVariant value(1);
    IDataLocation("Course", "Level", 'C').SetData(data, value);
    // Neither the configuration nor the transient "Config" module may hold anything afterwards:
    // the write is dropped with a log line, not sent elsewhere.
    EXPECT_TRUE(data.isConfigDataNull("Course", "Level"));
    EXPECT_TRUE(data.isTransientDataNull("Config"));
    EXPECT_EQ(log.linesWith("Attempting to write config data. Do not allow this for: Course.Level").size(),
              1u);
}

TEST(IDataLocation, ASingleDotIsAnEmptyPath) {
    AGData data(5);
    // A single dot is not a simple key, yet its path has no parts. Reading it throws, whereas
    // writing does nothing, without an exception or a change mark.
    const IDataLocation dot("Lesson", ".", IDataLocation::kKnowledgeBase);
    try {
        dot.GetData(data);
        ADD_FAILURE() << "no exception";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), IException::kCurriculumData);
    }
    IVariant value(1);
    dot.SetData(data, value);
    EXPECT_TRUE(data.isDataNull("Lesson"));
    EXPECT_TRUE(data.dirtyModules().empty());
}

TEST(IDataLocation, MarkDirtyOnlyForTheKnowledgeBase) {
    AGData data(5);
    IDataLocation("T", "k", 'T').markDirty(data);
    IDataLocation("C", "k", 'C').markDirty(data);
    EXPECT_TRUE(data.dirtyModules().empty());
    IDataLocation("K", "k", 'K').markDirty(data);
    EXPECT_EQ(data.dirtyModules(), std::set<QXString<char>>{"K"});
}

// Completes the header before taking the buffer, so that the bytes form a whole request that
// readBack can take apart.
ByteString finalBytes(Request& r) {
    r.makeHeaderFinal(false);
    return r.buffer().m_buffer;
}

// Builds a request from stored bytes and reads one location from it. The pointer starts on an
// existing location, so a null result proves that the read cleared it. An exception from a bad
// kind passes through to the caller.
CountedPointer<IDataLocation> readBack(const ByteString& bytes) {
    Request back(static_cast<Connection*>(nullptr));
    MemStorage stored(bytes, false);
    back.construct(stored, ByteOrder(ByteOrder::sm_hostByteOrder));
    CountedPointer<IDataLocation> loc(new IDataLocation("old", "old", IDataLocation::kTransient));
    back >> loc;
    return loc;
}

TEST(IDataLocation, StreamsInRequests) {
    for (auto kind : {IDataLocation::kKnowledgeBase, IDataLocation::kTransient, IDataLocation::kConfig}) {
        Request r("I", "c");
        r << location("Lesson", "Unit.Score", kind);
        CountedPointer<IDataLocation> loc = readBack(finalBytes(r));
        ASSERT_TRUE(loc);
        EXPECT_EQ(loc->module(), "Lesson");
        EXPECT_EQ(loc->key(), "Unit.Score");
        EXPECT_EQ(loc->kind(), kind);
        EXPECT_FALSE(loc->isSimpleKey());
    }
    Request none("I", "c");
    none << CountedPointer<IDataLocation>();
    Request single("I", "c");
    single << false;
    EXPECT_EQ(finalBytes(none), finalBytes(single)); // a null location is the single boolean false
    EXPECT_FALSE(readBack(finalBytes(none)));

    Request bad("I", "c");
    // Written by hand in the stream's order: the flag for "not null", the module, the key and the
    // kind as one byte. The value 3 belongs to no kind, so the read must throw.
    bad << true << QXString<char>("M") << QXString<char>("k") << static_cast<unsigned char>(3);
    try {
        readBack(finalBytes(bad));
        ADD_FAILURE() << "kind 3 accepted";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), IException::kCurriculumData);
    }
}

} // namespace idatalocationtest
