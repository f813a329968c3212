// Pin connections: the stored entry record across format versions, entry lists (stored, in memory), Connect's
// result codes, what a send does to a value (scale, offset, relative base, numbers in strings, formats,
// filters, two-way), how connections are listed and broken, which pins a firing asks for their nodes, which
// connections hand a point over the short way, and wildcard expansion.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IPinConnection.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/PinTestNodes.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace pinconnectiontest {

using pintestnodes::addPin;
using pintestnodes::U;
using pintestnodes::ValueNode;

class ConnectionScripts : public NodeRuntimeHost {
public:
    ConnectionScripts() { NodeRuntimeHost::install(this); }
    ~ConnectionScripts() override { NodeRuntimeHost::install(nullptr); }
    bool HasMethod(const QXString<char>*, const FileBase*) override { return true; }
    IVariant InvokeMethod(const QXString<char>*, const FileBase*, const char*, IVariant, bool) override {
        return IVariant();
    }
    IVariant InvokeMethod(const QXString<char>* name, const FileBase* scene,
                          const std::vector<IVariant>& arguments, bool) override {
        m_calls.push_back(name);
        if (!arguments.empty() && arguments[0].type() == IVariant::kPointer)
            m_firstValue = *static_cast<const IVariant*>(arguments[0].toIPtr());
        m_scenes.push_back(scene);
        m_arguments = arguments;
        if (name == U("double"))
            return IVariant(arguments[0].toFloat32() * 2);
        return m_answer;
    }
    void NodeInputDisabled(ISceneGNode*) override {}

    IVariant m_answer;
    IVariant m_firstValue; // what a pointer first argument pointed to during the call
    std::vector<const QXString<char>*> m_calls;
    std::vector<const FileBase*> m_scenes;
    std::vector<IVariant> m_arguments;
};

IPinConnectionLink makeEntry(const char* from, const char* fromPin, const char* to, const char* toPin,
                             uint32_t flags = 0) {
    IPinConnectionLink entry;
    entry.SetOutput(from, fromPin);
    entry.SetInput(to, toPin);
    entry.m_connFlags = flags;
    return entry;
}

// Files: a file base with the names registered, at a given format version.
class SpecRecords : public ::testing::Test {
protected:
    ByteString write(const IPinConnectionLink& entry) {
        IPinConnectionLinkList list;
        list.Add(new IPinConnectionLink(entry));
        list.RegisterSharedResources(m_file);
        MemStorage out(true);
        entry.Write(&m_file, out);
        return out.m_buffer;
    }
    IPinConnectionLink read(const ByteString& bytes) {
        MemStorage in(bytes, false);
        IPinConnectionLink entry;
        entry.Read(&m_file, in);
        EXPECT_EQ(in.Remaining(), 0u);
        return entry;
    }
    uint32_t index(const char* name) { return m_file.GetStringTable().GetID(U(name)); }

    ISceneGraphFactory m_factory;
    FileBase m_file{"Scene"};
};

TEST_F(SpecRecords, CurrentFormRoundTrips) {
    IPinConnectionLink code;
    code.SetOutput("Old", "Pos");
    code.FromCode("P Ball");
    EXPECT_EQ(code.m_fromNodeName, nullptr); // a code clears the name
    code.SetInput("Target", "Turn");
    const unsigned int f = code.GetInternalFlags();
    EXPECT_TRUE(f & IPinConnectionLink::kHasFromCode);
    EXPECT_FALSE(f & IPinConnectionLink::kHasFromName);
    EXPECT_FALSE(f & IPinConnectionLink::kHasScaleOffset);
    const ByteString plain = write(code);
    // An entry read back keeps the presence bits of the stored word in its flags.
    auto same = [](IPinConnectionLink got, const IPinConnectionLink& want) {
        EXPECT_EQ(got.m_connFlags & ~0xF00u, want.m_connFlags);
        EXPECT_EQ(got.m_connFlags & 0xF00u, want.GetInternalFlags() & 0xF00u);
        got.m_connFlags = want.m_connFlags;
        return got == want;
    };
    EXPECT_TRUE(same(read(plain), code));

    IPinConnectionLink full = makeEntry("A", "Pos.X", "B", "Turn", 0xC01F);
    full.m_scaleBy = 2.0f;
    full.m_expression = "double";
    full.m_filterScene = 2;
    full.m_valueScene = 1;
    full.m_formatSpecifier = "%.2f";
    full.ToCode("P X");
    full.SetInput("B", "Turn"); // a name set after the code: both kept
    EXPECT_TRUE(full.GetInternalFlags() & IPinConnectionLink::kHasScaleOffset);
    EXPECT_TRUE(same(read(write(full)), full));

    IPinConnectionLink scaled = code;
    scaled.m_scaleBy = 2.0f;
    EXPECT_EQ(write(scaled).size(), plain.size() + 8); // scale and offset, both floats
}

TEST_F(SpecRecords, OlderFormatVersions) {
    for (const char* name : {"A", "a", "B", "b"})
        m_file.GetStringTable().RegisterString(U(name));
    auto oldRecord = [&](unsigned char flags, bool floats) {
        MemStorage out(true);
        out << index("A") << index("a") << index("B") << index("b") << flags;
        if (floats)
            out << 3.0f << 4.0f;
        return out.m_buffer;
    };
    struct Case {
        uint32_t version;
        unsigned char stored;
        uint32_t flags;
    };
    const Case cases[] = {
        {0x90012, 0x0B, 0x03}, // relative kept, coordinates dropped
        {0x90011, 0x0B, 0x01}, // relative dropped too
        {0x90005, 0x1F, 0x15},
    };
    for (const Case& c : cases) {
        m_file.SetFormatVersion(c.version);
        const IPinConnectionLink entry = read(oldRecord(c.stored, false));
        EXPECT_EQ(entry.m_connFlags, c.flags) << std::hex << c.version;
        EXPECT_EQ(entry.m_toPinPropName, U("b"));
    }
    m_file.SetFormatVersion(0x90004); // four names, the flags byte and always the two floats
    IPinConnectionLink oldest = read(oldRecord(0x02, true));
    EXPECT_EQ(oldest.m_scaleBy, 3.0f);
    EXPECT_EQ(oldest.m_offsetBy, 4.0f);
    EXPECT_EQ(oldest.m_connFlags, 0u);

    // Current form: 0x90025 and below drop the coordinates flag; before 0x90038 an expression has no scene
    // bytes and runs its filter in the manager's scene and its values in the source's.
    IPinConnectionLink withExpression = makeEntry("A", "a", "B", "b", 0x08);
    withExpression.m_expression = "f";
    m_file.SetFormatVersion(0x90044);
    const ByteString current = write(withExpression);
    MemStorage cut(true);
    cut.Write(current.data(), static_cast<unsigned>(current.size() - 2)); // the two scene bytes
    m_file.SetFormatVersion(0x90037);
    const IPinConnectionLink older = read(cut.m_buffer);
    EXPECT_EQ(older.m_filterScene, 3u);
    EXPECT_EQ(older.m_valueScene, 1u);
    EXPECT_EQ(older.m_connFlags & 0xFF, 0x08u);
    m_file.SetFormatVersion(0x90025);
    EXPECT_EQ(read(cut.m_buffer).m_connFlags & 0xFF, 0u);
}

TEST_F(SpecRecords, ListsStoredAndInMemory) {
    IPinConnectionLinkList list;
    list.Add(new IPinConnectionLink(makeEntry("A", "a", "B", "b")));
    list.Add(new IPinConnectionLink(makeEntry("A", "a", "B", "b"))); // equal: deleted
    IPinConnectionLink selector = makeEntry("A", "a", "B", "b");
    selector.m_valueScene = 2;
    list.Add(new IPinConnectionLink(selector));
    EXPECT_EQ(list.size(), 2u);
    list.DeleteEntry(7); // beyond the end: ignored
    EXPECT_EQ(list.size(), 2u);

    IPinConnectionLinkList many;
    for (int i = 0; i < 300; ++i) {
        IPinConnectionLink entry = makeEntry("A", "a", "B", "b");
        entry.m_offsetBy = static_cast<float>(i);
        many.Add(new IPinConnectionLink(entry));
    }
    many.RegisterSharedResources(m_file);
    MemStorage out(true);
    many.Write(&m_file, out);
    MemStorage in(out.m_buffer, false);
    int count;
    in >> count;
    EXPECT_EQ(count, 255);
    IPinConnectionLinkList read;
    read.Read(count, &m_file, in);
    ASSERT_EQ(read.size(), 255u);
    EXPECT_EQ(read[254]->m_offsetBy, 254.0f);

    // The in-memory form carries names as text; the selectors read back as 0.
    IPinConnectionLink rich = makeEntry("From", "Pos.X", "To", "Turn", 0x4013);
    rich.m_fromNodeName = nullptr;
    rich.FromCode("P From");
    rich.m_scaleBy = 0.5f;
    rich.m_expression = "filter";
    rich.m_formatSpecifier = "%g";
    rich.m_filterScene = 2;
    IPinConnectionLinkList memory;
    memory.Add(new IPinConnectionLink(rich));
    MemStorage bytes(true);
    IPinConnectionLinkList::WritePinConnectionSpecList(memory, bytes);
    MemStorage back(bytes.m_buffer, false);
    IPinConnectionLinkList copy;
    copy.Add(new IPinConnectionLink(makeEntry("stale", "x", "y", "z")));
    IPinConnectionLinkList::ReadPinConnectionSpecList(back, copy);
    ASSERT_EQ(copy.size(), 1u);
    rich.m_filterScene = 0;
    EXPECT_TRUE(*copy[0] == rich);

    // Damaged bytes: a count beyond the data and a bad name marker are refused before anything is made.
    MemStorage huge(true);
    huge << 0x7FFFFFFFu;
    MemStorage hugeIn(huge.m_buffer, false);
    EXPECT_THROW(IPinConnectionLinkList::ReadPinConnectionSpecList(hugeIn, copy), IException);
    MemStorage marker(true);
    marker << 1u << 0ull << static_cast<unsigned char>(7); // a name marker other than 0 or 1
    MemStorage markerIn(marker.m_buffer, false);
    EXPECT_THROW(IPinConnectionLinkList::ReadPinConnectionSpecList(markerIn, copy), IException);
}

// A list laid out byte by byte by a script (the fuzz seed): names as text after a presence byte.
TEST(ConnectionListBytes, ScriptWrittenListReads) {
    const std::string bytes = testsupport::readFile(
        testsupport::dataPath("AppFramework/Framework/scene_reader_fuzz_seeds/connection_list.bin"));
    ASSERT_GT(bytes.size(), 1u);
    MemStorage in(ByteString(reinterpret_cast<const unsigned char*>(bytes.data()) + 1, bytes.size() - 1),
                  false);
    IPinConnectionLinkList list;
    IPinConnectionLinkList::ReadPinConnectionSpecList(in, list);
    EXPECT_EQ(in.Remaining(), 0u);
    ASSERT_EQ(list.size(), 2u);
    IPinConnectionLink first = makeEntry("A", "Pos.X", "B", "Turn", 0x4013);
    first.m_scaleBy = 2;
    first.m_offsetBy = 1;
    first.m_expression = "allow";
    first.m_formatSpecifier = "%.1f";
    EXPECT_TRUE(*list[0] == first);
    EXPECT_EQ(list[1]->m_fromNodeName, nullptr);
    EXPECT_EQ(list[1]->m_toNodeName, nullptr);
    EXPECT_EQ(list[1]->m_fromNodeCode, "P A");
    EXPECT_EQ(list[1]->m_toNodeCode, "P B");
}

TEST(ConnectionValues, NumbersInStrings) {
    struct Case {
        IVariant value;
        bool number;
        float x;
    };
    const Case cases[] = {
        {IVariant("12.5"), true, 12.5f},          {IVariant(" 12"), true, 12.0f},
        {IVariant("\t\n-3"), true, -3.0f},        {IVariant("12 "), false, 0.0f},
        {IVariant("   "), false, 0.0f},           {IVariant("1e5"), false, 0.0f},
        {IVariant(U("7")), true, 7.0f},           {IVariant(true), true, 1.0f},
        {IVariant(IVariant::VArray{}), false, 0},
    };
    for (const Case& c : cases) {
        float x = -1;
        EXPECT_EQ(convertToNumber(c.value, x), c.number) << c.value.toString();
        EXPECT_EQ(x, c.x) << c.value.toString();
    }
}

TEST(ConnectionValues, FormatsAgreeWithTheCLibrary) {
    const char* numberFormats[] = {"%f",     "%.1f", "%10.3f", "%-8.2e|",  "%+g",     "%#.0f",
                                   "%05.1f", "%G",   "%a",     "x=%.3E%%", "%% %.0f", "% f"};
    const double values[] = {3.0, -0.125, 123456.789, 1e-7};
    for (const char* format : numberFormats) {
        for (double v : values) {
            char expected[200];
            std::snprintf(expected, sizeof expected, format, v);
            QXString<char> got;
            ASSERT_TRUE(FormatConnectionValue(format, true, v, QXString<char>(), 100, got)) << format;
            EXPECT_EQ(got, expected) << format;
        }
    }
    QXString<char> text;
    ASSERT_TRUE(FormatConnectionValue("[%-6s]", false, 0, "ab", 10000, text));
    EXPECT_EQ(text, "[ab    ]");
    const char* refused[] = {"%d", "%n",  "%*f", "%.*f", "%f %f",   "%lf",
                             "%s", "%Lf", "%p",  "%",    "%12345f", "plain"};
    for (const char* format : refused) {
        QXString<char> out;
        EXPECT_FALSE(FormatConnectionValue(format, true, 1.0, QXString<char>(), 100, out)) << format;
    }
    QXString<char> out;
    EXPECT_FALSE(FormatConnectionValue("%f", false, 0, "text", 10000, out));             // a string needs %s
    EXPECT_FALSE(FormatConnectionValue("%200f", true, 1.0, QXString<char>(), 100, out)); // does not fit
}

// Live connections between children of a root.
class Connections : public ::testing::Test {
protected:
    Connections() {
        m_root->InsertChild(m_a, -1);
        m_root->InsertChild(m_b, -1);
        addPin(*m_a, "Pos", &g_PropDef_Location);
        addPin(*m_a, "Turn", &g_PropDef_Angle);
        addPin(*m_a, "Words", &g_PropDef_Text);
        addPin(*m_b, "Pivot", &g_PropDef_PivotPt);
        addPin(*m_b, "Turn", &g_PropDef_Angle);
        addPin(*m_b, "Words", &g_PropDef_Text);
    }
    ~Connections() override {
        for (IPinConnection* c : m_made)
            SmartBody::release(c);
        delete m_root;
    }
    IPinConnection* connect(const IPinConnectionLink& entry, int expected = 0) {
        auto* connection = new IPinConnection(nullptr, nullptr, entry);
        m_made.push_back(connection);
        EXPECT_EQ(connection->Connect(m_root, m_root), expected);
        return connection;
    }
    void setAngle(ValueNode* node, const IVariant& value) {
        IPropertyList list{IProperty(nullptr, &g_PropDef_Angle, value)};
        auto it = list.begin();
        auto end = list.end();
        node->Set(it, end);
    }

    ISceneGraphFactory m_factory;
    ConnectionScripts m_scripts;
    FileBase* m_root = new FileBase("Scene");
    ValueNode* m_a = new ValueNode("A");
    ValueNode* m_b = new ValueNode("B");
    std::vector<IPinConnection*> m_made;
};

TEST_F(Connections, ConnectResultCodes) {
    struct Case {
        IPinConnectionLink entry;
        int result;
        int state;
    };
    const Case cases[] = {
        {makeEntry("Nobody", "Turn", "B", "Turn"), 2, IPinConnection::kFailed},
        {makeEntry("A", "Nope", "B", "Turn"), 3, IPinConnection::kFailed},
        {makeEntry("A", "Turn", "Nobody", "Turn"), 4, IPinConnection::kFailed},
        {makeEntry("A", "Turn", "B", "Nope"), 5, IPinConnection::kFailed},
        {makeEntry("A", "Pos", "B", "Turn"), 6, IPinConnection::kConnecting},
        {makeEntry("A", "Pos.Z", "B", "Turn"), 6, IPinConnection::kConnecting},
        {makeEntry("A", "Pos", "B", "Pivot"), 0, IPinConnection::kConnected},
        {makeEntry("A", "Pos.X", "B", "Turn"), 0, IPinConnection::kConnected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.entry.m_fromPinPropName + " " + *c.entry.m_toPinPropName);
        IPinConnection* connection = connect(c.entry, c.result);
        EXPECT_EQ(connection->GetState(), c.state);
        if (c.result == 0) {
            EXPECT_EQ(connection->Connect(m_root, m_root), 7);
        }
    }
    // Nodes by node-finder code; a code that does not parse finds nothing.
    IPinConnectionLink byCode = makeEntry("", "Turn", "B", "Turn");
    byCode.FromCode("P A");
    EXPECT_EQ(connect(byCode, 0)->GetFromNode(), m_a);
    IPinConnectionLink badCode = makeEntry("", "Turn", "B", "Turn");
    badCode.FromCode("AND { C COND");
    connect(badCode, 2);
    // Without roots or a manager nothing is found.
    IPinConnection loose(nullptr, nullptr, makeEntry("A", "Turn", "B", "Turn"));
    EXPECT_EQ(loose.Connect(nullptr, nullptr), 2);
}

TEST_F(Connections, ValuesAreScaledOffsetAndMadeRelative) {
    struct Case {
        uint32_t flags;
        float scale, offset;
        float expected;
    };
    const Case cases[] = {
        {0, 1, 0, 5},
        {0, 2, 1, 11},
        {IPinConnectionLink::kRelative, 1, 0, 105},
        {IPinConnectionLink::kRelative, 2, 1, 111},
    };
    for (const Case& c : cases) {
        m_b->m_angle = IVariant(100.0f);
        IPinConnectionLink entry = makeEntry("A", "Turn", "B", "Turn", c.flags);
        entry.m_scaleBy = c.scale;
        entry.m_offsetBy = c.offset;
        IPinConnection* connection = connect(entry);
        setAngle(m_a, IVariant(5.0f));
        EXPECT_EQ(m_b->m_angle.type(), IVariant::kFloat32);
        EXPECT_EQ(m_b->m_angle.toFloat32(), c.expected) << c.flags << " " << c.scale;
        connection->Disconnect();
    }
    // A point goes member by member onto another point; "send once" sends at connect time.
    m_a->m_location[0] = 3;
    m_a->m_location[1] = 4;
    connect(makeEntry("A", "Pos", "B", "Pivot", IPinConnectionLink::kSendOnConnect));
    EXPECT_EQ(m_b->m_pivot[0], 3.0f);
    EXPECT_EQ(m_b->m_pivot[1], 4.0f);
}

TEST_F(Connections, StringsNumbersAndFormats) {
    struct Case {
        IVariant value;
        uint32_t flags;
        const char* format;
        IVariant expected;
    };
    const Case cases[] = {
        {IVariant("12.5"), 0, "", IVariant(12.5f)},
        {IVariant("12.5"), IPinConnectionLink::kNoStringNumbers, "", IVariant("12.5")},
        {IVariant(3.0f), 0, "%.1f", IVariant("3.0")},
        {IVariant("word"), 0, "<%s>", IVariant("<word>")},
        {IVariant(3.0f), 0, "%n", IVariant("Format Conversion Error")},
        {IVariant(3.0f), 0, "%d", IVariant("Format Conversion Error")},
        {IVariant("word"), 0, "%f", IVariant("Format Conversion Error")},
    };
    for (const Case& c : cases) {
        IPinConnectionLink entry = makeEntry("A", "Turn", "B", "Turn", c.flags);
        entry.m_formatSpecifier = c.format;
        IPinConnection* connection = connect(entry);
        setAngle(m_a, c.value);
        EXPECT_EQ(m_b->m_angle.type(), c.expected.type()) << c.format;
        EXPECT_EQ(m_b->m_angle.toString(), c.expected.toString()) << c.format;
        connection->Disconnect();
    }
}

// A number arrives as the float it converts to, bit for bit, whatever its kind and whether or not the send
// had to change it; random values of every numeric kind, NaN and both zeros included.
TEST_F(Connections, NumbersArriveAsTheirFloatBitForBit) {
    std::mt19937 random(54);
    std::uniform_real_distribution<double> spread(-1e6, 1e6);
    std::vector<IVariant> values = {
        IVariant(std::nanf("")), IVariant(-0.0f),           IVariant(0.0f), IVariant(-0.0), IVariant(1e300),
        IVariant(int16_t(-7)),   IVariant(int64_t(1) << 40)};
    for (int i = 0; i < 200; ++i) {
        const double d = spread(random);
        values.push_back(IVariant(static_cast<float>(d)));
        values.push_back(IVariant(d));
        values.push_back(IVariant(static_cast<int32_t>(d)));
    }
    struct Route {
        float scale, offset;
    };
    for (const Route route : {Route{1, 0}, Route{2, 0.5f}}) {
        IPinConnectionLink entry = makeEntry("A", "Turn", "B", "Turn");
        entry.m_scaleBy = route.scale;
        entry.m_offsetBy = route.offset;
        IPinConnection* connection = connect(entry);
        for (const IVariant& value : values) {
            m_b->m_angle = IVariant("before");
            setAngle(m_a, value);
            const bool identity = route.scale == 1.0f && route.offset == 0.0f; // then -0 stays -0
            const float expected =
                identity ? value.toFloat32() : route.scale * value.toFloat32() + route.offset;
            ASSERT_EQ(m_b->m_angle.type(), IVariant::kFloat32) << value.toString();
            EXPECT_EQ(std::bit_cast<uint32_t>(m_b->m_angle.toFloat32()), std::bit_cast<uint32_t>(expected))
                << value.toString() << " scaled by " << route.scale;
        }
        connection->Disconnect();
    }
}

TEST_F(Connections, FiltersValueMethodsAndScenes) {
    IPinConnectionLink filtered = makeEntry("A", "Turn", "B", "Turn", IPinConnectionLink::kFilterMethod);
    filtered.m_expression = "allow";
    filtered.m_filterScene = 1; // the source's scene
    IPinConnection* connection = connect(filtered);
    m_scripts.m_answer = IVariant(false);
    setAngle(m_a, IVariant(4.0f));
    EXPECT_EQ(m_b->m_angle.toFloat32(), 0.0f);
    ASSERT_EQ(m_scripts.m_arguments.size(), 5u);
    EXPECT_EQ(m_scripts.m_scenes.back(), m_root);
    EXPECT_EQ(m_scripts.m_arguments[1].toIPtr(), static_cast<IPtr>(m_a));
    EXPECT_EQ(m_scripts.m_arguments[2].toUnstr(), U("Turn"));
    EXPECT_EQ(m_scripts.m_arguments[3].toIPtr(), static_cast<IPtr>(m_b));
    EXPECT_EQ(m_scripts.m_firstValue.toFloat32(), 4.0f);
    m_scripts.m_answer = IVariant(true);
    EXPECT_EQ(connection->SendData(true), 0);
    EXPECT_EQ(m_b->m_angle.toFloat32(), 4.0f);
    connection->Disconnect();
    EXPECT_EQ(connection->SendData(true), 1);

    // The connection's own scene is null here: a method there cannot run and nothing is sent.
    IPinConnectionLink valued = makeEntry("A", "Turn", "B", "Turn");
    valued.m_expression = "double";
    IPinConnection* noScene = connect(valued);
    EXPECT_EQ(noScene->SendData(true), 6);
    EXPECT_TRUE(noScene->IsConnected());
    valued.m_valueScene = 2; // the destination owner's scene
    connect(valued);
    setAngle(m_a, IVariant(6.0f));
    EXPECT_EQ(m_b->m_angle.toFloat32(), 12.0f);
}

TEST_F(Connections, TwoWayAndListings) {
    IPinConnection* oneWay = connect(makeEntry("A", "Words", "B", "Words"));
    setAngle(m_b, IVariant(1.0f));
    IPinConnection* twoWay = connect(makeEntry("A", "Turn", "B", "Turn", IPinConnectionLink::kTwoWay));
    EXPECT_EQ(m_a->GetPinPackage()->GetConnections().size(), 2u);
    EXPECT_EQ(m_b->GetPinPackage()->GetConnections().size(), 2u);
    EXPECT_EQ(twoWay->refCount(), 3); // the maker and two listings
    setAngle(m_b, IVariant(9.0f));    // sent back, and not bounced again
    EXPECT_EQ(m_a->m_angle.toFloat32(), 9.0f);
    EXPECT_EQ(m_a->m_sets, 1);
    IPropertyList text{IProperty(nullptr, &g_PropDef_Text, IVariant("hi"))};
    auto it = text.begin();
    auto end = text.end();
    m_b->Set(it, end);
    EXPECT_EQ(m_a->m_text, ""); // one-way: nothing back

    // Replacing B's pin "Turn" breaks the connections to it and to the pins after it.
    addPin(*m_b, "Turn", &g_PropDef_Angle);
    EXPECT_FALSE(twoWay->IsConnected());
    EXPECT_FALSE(oneWay->IsConnected());
    EXPECT_EQ(twoWay->refCount(), 1);
    EXPECT_TRUE(m_a->GetPinPackage()->GetConnections().empty());
    EXPECT_FALSE(m_a->GetFlags() & ISceneGNode::kPinListeners);

    // Going inactive spares the connections kept while inactive.
    IPinConnection* kept =
        connect(makeEntry("A", "Turn", "B", "Turn", IPinConnectionLink::kKeepWhileInactive));
    IPinConnection* dropped = connect(makeEntry("A", "Words", "B", "Words"));
    m_a->GetPinPackage()->DisconnectAll(false);
    EXPECT_TRUE(kept->IsConnected());
    EXPECT_FALSE(dropped->IsConnected());

    // Deleting a node breaks the connections listed in its package.
    m_root->RemoveAndDeleteChild(m_b);
    EXPECT_FALSE(kept->IsConnected());
    EXPECT_TRUE(m_a->GetPinPackage()->GetConnections().empty());
}

TEST_F(Connections, WhichChangeIsSentAndWhichWay) {
    IPinConnection* oneWay = connect(makeEntry("A", "Pos", "B", "Pivot"));
    IPinConnection* twoWay = connect(makeEntry("A", "Turn", "B", "Turn", IPinConnectionLink::kTwoWay));
    struct Case {
        IPinConnection* connection;
        ISceneGNode* node;
        const _data_member_info* property;
        bool sent;
        bool forward;
    };
    const Case cases[] = {
        {oneWay, m_a, &g_PropDef_Location, true, true},
        {oneWay, m_a, &g_PropDef_Joint, true, true},       // a compound holding the pin's property
        {oneWay, m_a, &g_PropDef_LocationX, false, false}, // one member of it is not the property
        {oneWay, m_b, &g_PropDef_PivotPt, false, false},   // the receiving end of a one-way connection
        {oneWay, m_a, nullptr, false, false},
        {twoWay, m_a, &g_PropDef_Angle, true, true},
        {twoWay, m_b, &g_PropDef_Angle, true, false},
        {twoWay, m_b, &g_PropDef_Location, false, false},
    };
    for (const Case& c : cases) {
        bool forward = !c.forward;
        EXPECT_EQ(c.connection->DoesSendFrom(c.node, c.property, forward), c.sent)
            << c.node->GetName()->c_str() << " "
            << (c.property != nullptr ? c.property->name->c_str() : "(none)");
        if (c.sent) {
            EXPECT_EQ(forward, c.forward) << c.node->GetName()->c_str();
        }
    }
    oneWay->Disconnect();
    bool forward = false;
    EXPECT_FALSE(oneWay->DoesSendFrom(m_a, &g_PropDef_Location, forward))
        << "a broken connection sends nothing";
}

// A filter that breaks another connection of the same package while it runs.
class BreakingScripts : public ConnectionScripts {
public:
    IVariant InvokeMethod(const QXString<char>*, const FileBase*, const std::vector<IVariant>&,
                          bool) override {
        if (m_victim != nullptr)
            m_victim->Disconnect();
        return IVariant(true);
    }
    IPinConnection* m_victim = nullptr;
};

TEST_F(Connections, ABrokenLaterConnectionSendsNothing) {
    BreakingScripts scripts; // installed over the fixture's
    IPinConnectionLink filtered = makeEntry("A", "Turn", "B", "Turn", IPinConnectionLink::kFilterMethod);
    filtered.m_expression = "breaker";
    filtered.m_filterScene = 1;
    connect(filtered);
    IPinConnectionLink later = makeEntry("A", "Turn", "B", "Words");
    IPinConnection* victim = connect(later);
    scripts.m_victim = victim;
    setAngle(m_a, IVariant(2.0f));
    EXPECT_EQ(m_b->m_angle.toFloat32(), 2.0f);
    EXPECT_EQ(m_b->m_text, ""); // the victim was broken before its turn
    EXPECT_FALSE(victim->IsConnected());
}

// One report of several changes: each connection sends for every listed property it sends from, in list
// order, whichever pair sends first; a connection that breaks itself in its send and has no holder left but
// the firing stays alive until the firing ends (a use after its deletion shows under AddressSanitizer or
// memcheck).
TEST_F(Connections, ChangeListsSendInOrderAndKeepSelfBreakingConnectionsAlive) {
    BreakingScripts scripts; // installed over the fixture's
    connect(makeEntry("A", "Words", "B", "Words"));
    connect(makeEntry("A", "Turn", "B", "Turn"));
    m_a->m_angle = IVariant(3.0f);
    m_a->m_text = "moved";
    const int setsBefore = m_b->m_sets;
    m_a->onPropertiesChanged({&g_PropDef_Angle, &g_PropDef_Text, &g_PropDef_Angle});
    EXPECT_EQ(m_b->m_angle.toFloat32(), 3.0f);
    EXPECT_EQ(m_b->m_text, "moved");
    EXPECT_EQ(m_b->m_sets - setsBefore, 3); // Turn, Words, Turn again

    IPinConnectionLink filtered = makeEntry("A", "Pos", "B", "Pivot", IPinConnectionLink::kFilterMethod);
    filtered.m_expression = "breaker";
    filtered.m_filterScene = 1;
    auto* self = new IPinConnection(nullptr, nullptr, filtered);
    ASSERT_EQ(self->Connect(m_root, m_root), 0);
    SmartBody::release(self); // only the packages hold it now
    scripts.m_victim = self;
    m_a->m_location[0] = 4.0f;
    m_a->onPropertiesChanged({&g_PropDef_Location, &g_PropDef_Text});
    EXPECT_EQ(m_b->m_pivot[0], 0.0f); // broken by its own filter before it set anything
    EXPECT_EQ(m_a->GetPinPackage()->GetConnections().size(), 2u);
}

// The packages' references on connections broken during a firing are given back when the outermost firing
// ends, not before (the firing visits them) and not later (nothing is kept).
TEST_F(Connections, ReferencesDroppedWhileFiringGoBackWhenTheFiringEnds) {
    class CountingBreaker : public ConnectionScripts {
    public:
        IVariant InvokeMethod(const QXString<char>*, const FileBase*, const std::vector<IVariant>&,
                              bool) override {
            if (m_victim != nullptr) {
                m_victim->Disconnect();
                m_countInside = m_victim->refCount();
                // A firing inside this one (the victim's own ends now send nothing): the drop above still
                // waits.
                m_outer->onPropertiesChanged({&g_PropDef_Text});
                m_countAfterInner = m_victim->refCount();
            }
            return IVariant(true);
        }
        IPinConnection* m_victim = nullptr;
        ValueNode* m_outer = nullptr;
        int m_countInside = 0, m_countAfterInner = 0;
    } scripts;
    IPinConnectionLink filtered = makeEntry("A", "Turn", "B", "Turn", IPinConnectionLink::kFilterMethod);
    filtered.m_expression = "breaker";
    filtered.m_filterScene = 1;
    connect(filtered);
    IPinConnection* victim = connect(makeEntry("A", "Turn", "B", "Words")); // held here and by both packages
    connect(makeEntry("B", "Words", "A", "Words"));
    ASSERT_EQ(victim->refCount(), 3);
    scripts.m_victim = victim;
    scripts.m_outer = m_b;
    setAngle(m_a, IVariant(2.0f));
    EXPECT_FALSE(victim->IsConnected());
    EXPECT_EQ(scripts.m_countInside, 3);
    EXPECT_EQ(scripts.m_countAfterInner, 3);
    EXPECT_EQ(victim->refCount(), 1); // only this test's reference is left
    EXPECT_EQ(m_b->m_text, "");
    // With no firing under way a drop is at once.
    scripts.m_victim = nullptr;
    IPinConnection* other = connect(makeEntry("A", "Pos", "B", "Pivot"));
    other->Disconnect();
    EXPECT_EQ(other->refCount(), 1);
}

// Connections made and broken in a random order, one, two or more at a time on a node: after each step a
// change reaches the other node exactly through the connections then listed (a package keeps its lone
// connection apart from the list; see IPinPackage::m_onlyConnection).
TEST_F(Connections, ChangesReachExactlyTheListedConnectionsAsTheyComeAndGo) {
    std::mt19937 rng(54);
    std::vector<IPinConnection*> live[2]; // Turn to Turn, Words to Words
    for (int step = 0; step < 300; ++step) {
        const int kind = static_cast<int>(rng() % 2);
        std::vector<IPinConnection*>& those = live[kind];
        if (!those.empty() && rng() % 2 == 0) {
            const size_t victim = rng() % those.size();
            those[victim]->Disconnect();
            those.erase(those.begin() + static_cast<std::ptrdiff_t>(victim));
        } else {
            those.push_back(kind == 0 ? connect(makeEntry("A", "Turn", "B", "Turn"))
                                      : connect(makeEntry("A", "Words", "B", "Words")));
        }
        ASSERT_EQ(m_a->GetPinPackage()->GetConnections().size(), live[0].size() + live[1].size());
        const float angle = static_cast<float>(step + 1);
        const QXString<char> text = ("t" + std::to_string(step)).c_str();
        const float angleBefore = m_b->m_angle.toFloat32();
        const QXString<char> textBefore = m_b->m_text;
        const int setsBefore = m_b->m_sets;
        m_a->m_angle = IVariant(angle);
        m_a->m_text = text;
        m_a->onPropertiesChanged({&g_PropDef_Angle, &g_PropDef_Text});
        EXPECT_EQ(m_b->m_angle.toFloat32(), live[0].empty() ? angleBefore : angle) << "step " << step;
        EXPECT_EQ(m_b->m_text, live[1].empty() ? textBefore : text) << "step " << step;
        EXPECT_EQ(m_b->m_sets - setsBefore, static_cast<int>(live[0].size() + live[1].size()))
            << "step " << step;
    }
}

// The rule the lone-connection tests check against: a change of `property` reaches a connection end carrying
// `end` when it is that end or holds it.
bool changeCarries(const _data_member_info* property, const _data_member_info* end) {
    return property == end || (property->subProps != nullptr && property->IsSubProperty(end));
}

// A node's lone connection sends once for each listed change it carries, in list order, whatever else the
// list holds (changes it does not carry, members of a point, null entries, repeats); a two-way one also sends
// back the to-node's changes. Random lists against that rule.
TEST_F(Connections, ALoneConnectionSendsForEachListedChangeItCarries) {
    struct Kind {
        const char *fromPin, *toPin;
        const _data_member_info *fromCarried, *toCarried;
        uint32_t flags;
    };
    const Kind kinds[] = {
        {"Turn", "Turn", &g_PropDef_Angle, &g_PropDef_Angle, 0},
        {"Turn", "Turn", &g_PropDef_Angle, &g_PropDef_Angle, IPinConnectionLink::kTwoWay},
        {"Pos", "Pivot", &g_PropDef_Location, &g_PropDef_PivotPt, 0},
        {"Pos.X", "Turn", &g_PropDef_LocationX, &g_PropDef_Angle, 0},
        {"Pos.X", "Turn", &g_PropDef_LocationX, &g_PropDef_Angle, IPinConnectionLink::kTwoWay},
    };
    const _data_member_info* pool[] = {&g_PropDef_Location,
                                       &g_PropDef_LocationX,
                                       &g_PropDef_LocationY,
                                       &g_PropDef_Angle,
                                       &g_PropDef_Text,
                                       &g_PropDef_PivotPt,
                                       nullptr};
    auto carried = [](const std::vector<const _data_member_info*>& changed, const _data_member_info* end) {
        int n = 0;
        for (const _data_member_info* property : changed)
            if (property != nullptr && changeCarries(property, end))
                ++n;
        return n;
    };
    std::mt19937 rng(5454);
    for (int round = 0; round < 400; ++round) {
        const Kind& kind = kinds[rng() % std::size(kinds)];
        IPinConnection* connection = connect(makeEntry("A", kind.fromPin, "B", kind.toPin, kind.flags));
        ASSERT_EQ(m_a->GetPinPackage()->GetConnections().size(), 1u);
        const bool twoWay = (kind.flags & IPinConnectionLink::kTwoWay) != 0;
        for (int change = 0; change < 4; ++change) {
            std::vector<const _data_member_info*> changed(rng() % 7);
            for (const _data_member_info*& property : changed)
                property = pool[rng() % std::size(pool)];
            const bool fromB = twoWay && rng() % 2 == 0;
            const int setsA = m_a->m_sets, setsB = m_b->m_sets;
            (fromB ? m_b : m_a)->onPropertiesChanged(changed);
            // Each value sent to the far end is set there, which sends it back once when the connection goes
            // both ways (and no further).
            const int sent = carried(changed, fromB ? kind.toCarried : kind.fromCarried);
            const int echoed = twoWay ? sent : 0;
            EXPECT_EQ((fromB ? m_a : m_b)->m_sets - (fromB ? setsA : setsB), sent) << "round " << round;
            EXPECT_EQ((fromB ? m_b : m_a)->m_sets - (fromB ? setsB : setsA), echoed) << "round " << round;
        }
        connection->Disconnect();
    }
}

// Asking whether a lone connection sends a change asks its pins for their nodes, which resolves a pin whose
// cache was cleared and takes up a parked one (both happen when a node's package is fetched): the from-pin
// for every listed change, the to-pin (two-way only) for every change not sent forward, both pins for a send.
// Random lists and single changes, reported by either end, some after the ends' packages were fetched,
// against that rule and the sends it gives; a from-pin may also target a child of its node (a change of the
// node itself is then not sent forward).
TEST_F(Connections, ALoneConnectionAsksItsPinsForEachChangeAsItWouldSendIt) {
    auto* child = new ValueNode("C");
    m_a->InsertChild(child, -1);
    addPin(*m_a, "Kid", &g_PropDef_Angle, IPin::kOutput, "C");
    struct Kind {
        const char *fromPin, *toPin;
        const _data_member_info *fromCarried, *toCarried;
        uint32_t flags;
        bool fromChild;
    };
    const Kind kinds[] = {
        {"Turn", "Turn", &g_PropDef_Angle, &g_PropDef_Angle, 0, false},
        {"Turn", "Turn", &g_PropDef_Angle, &g_PropDef_Angle, IPinConnectionLink::kTwoWay, false},
        {"Pos", "Pivot", &g_PropDef_Location, &g_PropDef_PivotPt, IPinConnectionLink::kTwoWay, false},
        {"Pos.X", "Turn", &g_PropDef_LocationX, &g_PropDef_Angle, 0, false},
        {"Pos.X", "Turn", &g_PropDef_LocationX, &g_PropDef_Angle, IPinConnectionLink::kTwoWay, false},
        {"Kid", "Turn", &g_PropDef_Angle, &g_PropDef_Angle, 0, true},
        {"Kid", "Turn", &g_PropDef_Angle, &g_PropDef_Angle, IPinConnectionLink::kTwoWay, true},
    };
    const _data_member_info* pool[] = {&g_PropDef_Location, &g_PropDef_LocationX, &g_PropDef_Angle,
                                       &g_PropDef_Text,     &g_PropDef_PivotPt,   nullptr};
    std::mt19937 rng(5455);
    for (int round = 0; round < 300; ++round) {
        const Kind& kind = kinds[rng() % std::size(kinds)];
        IPinConnection* connection = connect(makeEntry("A", kind.fromPin, "B", kind.toPin, kind.flags));
        ASSERT_EQ(m_a->GetPinPackage()->GetConnections().size(), 1u);
        const bool twoWay = (kind.flags & IPinConnectionLink::kTwoWay) != 0;
        ValueNode* fromNode = kind.fromChild ? child : m_a;
        IPin* fromPin = connection->GetFromPin();
        IPin* toPin = connection->GetToPin();
        for (int change = 0; change < 4; ++change) {
            for (ValueNode* node : {m_a, m_b})
                if (rng() % 2 == 0)
                    node->GetPinPackage(); // parks the pins on the node itself, clears those on its child
            ValueNode* reporter = rng() % 2 == 0 ? m_a : m_b;
            std::vector<const _data_member_info*> changed(rng() % 6);
            for (const _data_member_info*& property : changed)
                property = pool[rng() % std::size(pool)];
            const bool single = changed.size() == 1 && rng() % 2 == 0;
            // The rule.
            int forward = 0, back = 0;
            bool fromAsked = false, toAsked = false;
            for (const _data_member_info* property : changed) {
                if (property == nullptr)
                    continue;
                fromAsked = true;
                if (reporter == fromNode && changeCarries(property, kind.fromCarried)) {
                    ++forward;
                    continue;
                }
                if (!twoWay)
                    continue;
                toAsked = true;
                if (reporter == m_b && changeCarries(property, kind.toCarried))
                    ++back;
            }
            if (forward + back > 0)
                fromAsked = toAsked = true;
            const ISceneGNode* fromCached = fromAsked ? fromNode : fromPin->GetCachedNode();
            const ISceneGNode* toCached = toAsked ? m_b : toPin->GetCachedNode();
            // A value set at the far end comes back once when the connection goes both ways and that end's
            // package lists it (the from-pin's child does not).
            const int setsB = m_b->m_sets, setsFrom = fromNode->m_sets;
            if (single)
                reporter->onPropertyChanged(changed.front());
            else
                reporter->onPropertiesChanged(changed);
            const int toB = forward + (kind.fromChild ? 0 : back);
            const int toFrom = back + (twoWay ? forward : 0);
            EXPECT_EQ(m_b->m_sets - setsB, toB) << "round " << round;
            EXPECT_EQ(fromNode->m_sets - setsFrom, toFrom) << "round " << round;
            EXPECT_EQ(fromPin->GetCachedNode(), fromCached) << "round " << round;
            EXPECT_EQ(toPin->GetCachedNode(), toCached) << "round " << round;
        }
        connection->Disconnect();
    }
}

// A group that hands its location over the short way, as a path node hands its point outputs.
class PointSource : public MGroup {
public:
    explicit PointSource(const char* name) : MGroup(name) {}
    bool GetPointValue(const _data_member_info* info, tPoint<float>& out) override {
        if (info != &g_PropDef_GroupLocation)
            return false;
        out = GetGLocation();
        return true;
    }
};

// A group of another class than the group class: it takes a location through Set and its entries.
class EntriesGroup : public MGroup {
public:
    explicit EntriesGroup(const char* name) : MGroup(name) {}
};

// A point goes the short way (without entries) only through a connection that carries values as they are:
// through each kind of entry, a group taking the short way ends where a group taking the entries' way does,
// bit for bit, frame after frame.
TEST(PointConnections, TheShortWayOnlyCarriesValuesAsTheyAre) {
    ISceneGraphFactory factory;
    ConnectionScripts scripts;
    struct Case {
        const char* what;
        uint32_t flags;
        float scale, offset;
        const char *expression, *format;
        float (*rule)(float sent, float base);
    };
    const Case cases[] = {
        {"plain", 0, 1.0f, 0.0f, "", "", [](float x, float) { return x; }},
        {"scaled", 0, 2.0f, 0.0f, "", "", [](float x, float) { return 2.0f * x; }},
        {"offset", 0, 1.0f, 0.5f, "", "", [](float x, float) { return x + 0.5f; }},
        {"relative", IPinConnectionLink::kRelative, 1.0f, 0.0f, "", "",
         [](float x, float base) { return x + base; }},
        {"converted", IPinConnectionLink::kConvertCoordinates, 1.0f, 0.0f, "", "",
         [](float x, float) { return x; }},
        {"value method", 0, 1.0f, 0.0f, "double", "", [](float x, float) { return 2.0f * x; }},
        {"format", 0, 1.0f, 0.0f, "", "%.1f",
         [](float x, float) {
             char text[64];
             std::snprintf(text, sizeof text, "%.1f", static_cast<double>(x));
             return std::strtof(text, nullptr);
         }},
    };
    std::mt19937 rng(5456);
    std::uniform_real_distribution<float> coordinate(-300.0f, 300.0f);
    for (const Case& c : cases) {
        FileBase root("Scene");
        auto* source = new PointSource("source");
        auto* shifted = new MGroup("shifted");
        auto* shortWay = new MGroup("short");
        auto* entries = new EntriesGroup("entries");
        root.InsertChild(source, -1);
        root.InsertChild(shifted, -1);
        shifted->InsertChild(shortWay, -1);
        shifted->InsertChild(entries, -1);
        shifted->SetGLocation(10.0f, 20.0f);
        addPin(*source, "Pos", &g_PropDef_GroupLocation);
        std::vector<IPinConnection*> made;
        for (MGroup* target : {static_cast<MGroup*>(shortWay), static_cast<MGroup*>(entries)}) {
            target->SetGLocation(100.0f, 200.0f); // the relative connections' base
            addPin(*target, "Pos", &g_PropDef_GroupLocation);
            IPinConnectionLink entry = makeEntry(
                "source", "Pos", target == shortWay ? "shifted.short" : "shifted.entries", "Pos", c.flags);
            entry.m_scaleBy = c.scale;
            entry.m_offsetBy = c.offset;
            entry.m_expression = c.expression;
            entry.m_valueScene = 2;
            entry.m_formatSpecifier = c.format;
            made.push_back(new IPinConnection(nullptr, nullptr, entry));
            ASSERT_EQ(made.back()->Connect(&root, &root), 0) << c.what;
        }
        for (int frame = 0; frame < 8; ++frame) {
            source->SetGLocation(coordinate(rng), coordinate(rng));
            const tPoint<float> got = shortWay->GetGLocation(), want = entries->GetGLocation();
            EXPECT_EQ(std::bit_cast<uint32_t>(got.x), std::bit_cast<uint32_t>(want.x)) << c.what;
            EXPECT_EQ(std::bit_cast<uint32_t>(got.y), std::bit_cast<uint32_t>(want.y)) << c.what;
            // The entries' way itself, against each kind's own rule (the conversion maps nothing here: the
            // canvas transforms are not made before a canvas pass).
            const tPoint<float> sent = source->GetGLocation();
            for (const auto& [value, at, base] :
                 {std::tuple(want.x, sent.x, 100.0f), std::tuple(want.y, sent.y, 200.0f)})
                EXPECT_FLOAT_EQ(value, c.rule(at, base)) << c.what;
        }
        for (IPinConnection* connection : made) {
            connection->Disconnect();
            SmartBody::release(connection);
        }
    }
}

TEST_F(Connections, WildcardsExpandGroups) {
    auto* row = new MGroup("Row");
    auto* col = new MGroup("Col");
    auto* single = new MGroup("Single");
    auto* empty = new MGroup("Empty");
    for (MGroup* g : {row, col, single, empty})
        m_root->InsertChild(g, -1);
    for (const char* n : {"r0", "r1", "r2"})
        row->InsertChild(new ValueNode(n), -1);
    for (const char* n : {"c0", "c1"})
        col->InsertChild(new ValueNode(n), -1);
    single->InsertChild(new ValueNode("s0"), -1);

    auto pairs = [&](const char* from, const char* to) {
        IPinConnectionLink entry = makeEntry(from, "Turn", to, "Turn");
        ConnectionWildCardExpander expander(&entry, m_root, m_root);
        std::vector<std::pair<QXString<char>, QXString<char>>> out;
        while (expander.GetNext()) {
            auto name = [&](const QXString<char>* path) {
                ISceneGNode* node = m_root->GetNodeFromPath(*path);
                return node != nullptr ? *node->GetName() : "?" + *path;
            };
            out.emplace_back(name(expander.GetCurrent().m_fromNodeName),
                             name(expander.GetCurrent().m_toNodeName));
        }
        return out;
    };
    using P = std::vector<std::pair<QXString<char>, QXString<char>>>;
    EXPECT_EQ(pairs("Row.*", "A"), (P{{"r0", "A"}, {"r1", "A"}, {"r2", "A"}}));
    EXPECT_EQ(pairs("Row.*", "Col.*"),
              (P{{"r0", "c0"}, {"r0", "c1"}, {"r1", "c0"}, {"r1", "c1"}, {"r2", "c0"}, {"r2", "c1"}}));
    EXPECT_EQ(pairs("A", "Single.*"), (P{{"A", "s0"}}));
    EXPECT_TRUE(pairs("Empty.*", "A").empty());
    EXPECT_EQ(pairs("Missing.*", "A"), (P{{"?Missing.*", "A"}})); // unexpanded: the name keeps the asterisk
    EXPECT_EQ(pairs("A", "B"), (P{{"A", "B"}}));
}

// A group that records the property changes its children report, then answers them as a group does.
class HearingGroup : public MGroup {
public:
    using MGroup::MGroup;
    void OnChildNotification(ChildNotification& n) override {
        if (n.m_code == ChildNotification::kPropertiesChanged)
            m_heard.push_back({n.m_node, n.m_sender, n.m_props});
        MGroup::OnChildNotification(n);
    }
    struct Heard {
        ISceneGNode* node;
        ISceneGNode* sender;
        std::vector<const _data_member_info*> props;
        bool operator==(const Heard&) const = default;
    };
    std::vector<Heard> m_heard;
};

// A change climbs through active groups up to the top; a group that answers as MGroup does ends a change of
// Finished, and one that listens to its pins may send it on. Random chains of plain groups (MGroup, a class
// node, a file base at the top), groups that hear (a class of their own), groups that are inactive or listen
// to pins with nothing attached, against that rule, for one property (onPropertyChanged) and for lists (as
// vectors and as arrays).
TEST(ChangeNotifications, ReachEveryGroupThatHearsThemOnTheWayUp) {
    ISceneGraphFactory factory;
    std::mt19937 rng(5412);
    for (int round = 0; round < 600; ++round) {
        const int depth = 1 + static_cast<int>(rng() % 4);
        // levels[0] is the leaf's parent, levels.back() the top.
        std::vector<MGroup*> levels;
        std::vector<HearingGroup*> hearing;
        for (int i = 0; i < depth; ++i) {
            const bool top = i == depth - 1;
            MGroup* group;
            switch (rng() % 4) {
            case 0:
                group = new MGroup("G");
                break;
            case 1:
                group = new IClassNode("C");
                break;
            case 2:
                group = top ? static_cast<MGroup*>(new FileBase("Scene")) : new MGroup("G");
                break;
            default:
                group = new HearingGroup("H");
                break;
            }
            hearing.push_back(dynamic_cast<HearingGroup*>(group));
            if (!levels.empty())
                group->InsertChild(levels.back(), -1);
            levels.push_back(group);
        }
        std::unique_ptr<MGroup> top(levels.back());
        auto* leaf = new ValueNode("Leaf");
        levels.front()->InsertChild(leaf, -1);
        top->onActiveTraversal(true);
        std::vector<bool> active(static_cast<size_t>(depth), true);
        for (int i = 0; i < depth; ++i) {
            if (rng() % 5 == 0) {
                levels[static_cast<size_t>(i)]->ISceneGNode::onActiveTraversal(false);
                active[static_cast<size_t>(i)] = false;
            }
            if (rng() % 5 == 0)
                levels[static_cast<size_t>(i)]->markPinListeners(true);
        }
        const bool leafActive = rng() % 6 != 0;
        if (!leafActive)
            leaf->ISceneGNode::onActiveTraversal(false);

        const _data_member_info* pool[] = {&g_PropDef_Angle, &g_PropDef_Finished, &g_PropDef_Text};
        std::vector<const _data_member_info*> changed(1 + rng() % 2);
        for (const _data_member_info*& property : changed)
            property = pool[rng() % std::size(pool)];
        for (HearingGroup* group : hearing)
            if (group != nullptr)
                group->m_heard.clear(); // (what building and activating the chain reported)
        // One property by its own call or as a list; a list as a vector or as an array and its count.
        const unsigned form = rng() % 3;
        if (changed.size() == 1 && form == 0)
            leaf->onPropertyChanged(changed[0]);
        else if (form == 2)
            leaf->onPropertiesChanged(changed.data(), changed.size());
        else
            leaf->onPropertiesChanged(changed);

        // The group at level i hears the change when the leaf is active and every group below it passed it
        // on: active, and the change not one of Finished.
        bool reaches = leafActive;
        for (int i = 0; i < depth; ++i) {
            const size_t at = static_cast<size_t>(i);
            if (HearingGroup* group = hearing[at]) {
                std::vector<HearingGroup::Heard> expected;
                if (reaches)
                    expected.push_back(
                        {leaf, i == 0 ? static_cast<ISceneGNode*>(leaf) : levels[at - 1], changed});
                EXPECT_EQ(group->m_heard, expected) << "round " << round << ", level " << i;
            }
            reaches = reaches && active[at] && changed.front() != &g_PropDef_Finished;
        }
    }
}

// A group whose pin watches a node below it (a child path) sends that node's changes on through the pin's
// connection, whatever the plain groups between them and above: the climb does not end before it.
TEST(ChangeNotifications, GroupsWatchingNodesBelowThemSendTheirChanges) {
    enum Form { kOne, kVector, kArray }; // the change as one property, as a list in a vector or in an array
    struct Case {
        int between; // plain groups between the watching group and the leaf
        Form form;
    };
    const Case cases[] = {{0, kOne},    {0, kVector}, {0, kArray}, {1, kOne},
                          {1, kVector}, {1, kArray},  {2, kOne}};
    for (const Case& c : cases) {
        ISceneGraphFactory factory;
        ConnectionScripts scripts;
        auto root = std::make_unique<FileBase>("Scene");
        auto* watcher = new MGroup("W");
        auto* sink = new ValueNode("Sink");
        root->InsertChild(watcher, -1);
        root->InsertChild(sink, -1);
        MGroup* bottom = watcher;
        std::string path;
        for (int i = 0; i < c.between; ++i) {
            const std::string name = "M" + std::to_string(i);
            auto* group = new MGroup(name.c_str());
            bottom->InsertChild(group, -1);
            bottom = group;
            path += name + ".";
        }
        auto* leaf = new ValueNode("Leaf");
        bottom->InsertChild(leaf, -1);
        path += "Leaf";
        addPin(*watcher, "Watch", &g_PropDef_Angle, IPin::kOutput, path.c_str());
        addPin(*sink, "Turn", &g_PropDef_Angle);
        root->onActiveTraversal(true);
        auto* connection = new IPinConnection(nullptr, nullptr, makeEntry("W", "Watch", "Sink", "Turn"));
        ASSERT_EQ(connection->Connect(root.get(), root.get()), 0);
        for (int step = 1; step <= 3; ++step) {
            leaf->m_angle = IVariant(static_cast<float>(step) * 1.5f);
            const _data_member_info* const list[] = {&g_PropDef_Angle, &g_PropDef_Text};
            if (c.form == kVector)
                leaf->onPropertiesChanged({list[0], list[1]});
            else if (c.form == kArray)
                leaf->onPropertiesChanged(list, std::size(list));
            else
                leaf->onPropertyChanged(&g_PropDef_Angle);
            EXPECT_EQ(sink->m_angle.toFloat32(), static_cast<float>(step) * 1.5f)
                << c.between << " between, form " << c.form;
            EXPECT_EQ(sink->m_sets, step);
        }
        connection->Disconnect();
        SmartBody::release(connection);
    }
}

} // namespace pinconnectiontest
