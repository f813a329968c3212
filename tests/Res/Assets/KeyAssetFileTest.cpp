/*
 * Checks the header that precedes the body of scene and bag files: it is written from registered
 * tables, read back by the constructor, and refused when its signature, format version or counts
 * do not fit. One helper writes a full scene, which the read test inspects table by table and the
 * version test alters byte by byte. Further tests cover the mapping from asset names to paths and
 * the comparison with the format version the server publishes. A version mismatch is also
 * announced as a thread message, so a recorder drains the queue. The project directory and the
 * server version are static and must be put back.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include "Res/Assets/KeyAssetFile.h"
#include "Res/Client/IResSuper.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

namespace keyassetfiletest {

const QXString<char>* u(const char* text) {
    return UniqueString::Get(text);
}

// Records the "Runtime" thread messages delivered while it lives.
class MismatchRecorder {
public:
    // Subscribes on construction, so messages still waiting from earlier tests can arrive too;
    // tests drain and clear once before they count.
    MismatchRecorder() { m_handler.RegisterFor(u("Runtime")); }
    void onMessage(const CountedPointer<IThreadMessage>& message) {
        // Message names are interned, so comparing the pointers is enough.
        if (message->messageName() == u("VersionMismatch"))
            messages.push_back(message->argument());
    }
    // Delivers what is queued and returns the total since the list was last cleared, not just the
    // newly delivered messages.
    size_t drain() {
        IThreadMessage::ProcessQueue();
        return messages.size();
    }
    std::vector<IVariant> messages;

private:
    // The handler keeps a pointer to this object, so a recorder must not be copied or moved. Being
    // declared after messages, it is destroyed first and the list outlives it.
    IThreadMessageHandler<MismatchRecorder> m_handler{&MismatchRecorder::onMessage, this};
};

// A header written by our writer: a scene with every table filled.
ByteString writtenScene() {
    MemStorage out(true);
    KeyAssetFile writer(out, 12, KeyAssetFile::kSceneRuntime);
    writer.RegisterString(u("alpha"));
    ClsVerList classes;
    classes.emplace_back(u("ui.Button"), 3, true);
    // Same version and flag as the entry above and only the case differs, so one of the two is
    // dropped.
    classes.emplace_back(u("UI.button"), 3, true);
    // The false flag makes this a bag dependency, which the reader later splits into project
    // Lessons and bag menu.
    classes.emplace_back(u("Lessons.menu"), 1, false);
    writer.RegisterClasses(classes);
    // Both references share bit 1; the first bool adds 2 and the second adds 4, so nodeA reads
    // back as 3 and nodeB as 5.
    writer.RegisterNodeRef(u("nodeA"), true, false);
    writer.RegisterNodeRef(u("nodeB"), false, true);
    writer.RegisterSubkeys({"top", "side"});
    FileVerRegistry deps;
    deps.addOrUpdateEntry(FileVer("QX\\a.iab", 4, 0));
    deps.addOrUpdateEntry(FileVer("QX\\b.iab", 2, 0));
    writer.RegisterDependencies("projA", deps);
    // This file follows a.iab and b.iab in the table and so gets index 2, but it belongs to no
    // project.
    writer.RegisterFileVer(FileVer("QX\\c.irt", 9, 0));
    writer.RegisterProjBag(u("P"), u("B"), u("k1"), 3, u("part1"));
    // Same part, project and bag as the line above: the two merge into one entry with version 5
    // and keys k1 and k2.
    writer.RegisterProjBag(u("P"), u("B"), u("k2"), 5, u("part1"));
    writer.RegisterProjBag(u("Q"), u("C"), nullptr, 1, u("part2"));
    writer.RegisterProjBag(u(""), u("C"), nullptr, 1, u("part2")); // no project: ignored
    // The tables must be written before the body, because the reader expects the body right after
    // them.
    writer.WriteTables();
    const char body[] = "body";
    writer.Write(body, 4);
    return out.m_buffer;
}

TEST(KeyAssetFile, TablesWrittenReadBackEqual) {
    const ByteString bytes = writtenScene();
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "SCEN");
    MemStorage in(bytes, false);
    // The revision passed here is 0; the reader reports 12, which comes from the header.
    KeyAssetFile reader(in, 0, KeyAssetFile::kSceneRuntime);
    EXPECT_EQ(reader.formatVersion(), 0x90044u);
    EXPECT_EQ(reader.revision(), 12u);
    // Index 0 is reserved for the empty string, so the first registered string gets index 1.
    EXPECT_EQ(reader.GetString(0), UniqueString::GetEmpty());
    EXPECT_EQ(reader.GetString(1), u("alpha"));
    EXPECT_EQ(reader.GetString(reader.stringCount()), UniqueString::GetEmpty()) << "an index at the count";
    ASSERT_EQ(reader.classes().size(), 2u) << "sorted, case duplicates dropped";
    EXPECT_EQ(reader.classes()[0].name, u("Lessons.menu"));
    EXPECT_FALSE(reader.classes()[0].isClass);
    EXPECT_EQ(reader.classes()[1].version, 3u);
    ASSERT_EQ(reader.nodeRefs().size(), 2u);
    EXPECT_EQ(reader.nodeRefs()[0].flags, 3u);
    EXPECT_EQ(reader.nodeRefs()[1].flags, 5u);
    std::list<QXString<char>> subkeys;
    reader.GetSubkeys(subkeys);
    EXPECT_EQ(subkeys, (std::list<QXString<char>>{"top", "side"}));
    // The lookup goes by name: the query has revision 0 while the stored entry has 2.
    EXPECT_EQ(reader.GetFileVerID(FileVer("QX\\b.iab", 0, 0)), 1u);
    EXPECT_EQ(reader.GetFileVer(2).name, "QX\\c.irt");
    EXPECT_EQ(reader.GetFileVer(3).name, "") << "out of range: an empty FileVer";
    FileVerRegistry projA, all;
    reader.BuildDependencyList(projA, "projA");
    EXPECT_EQ(projA.size(), 2u);
    reader.BuildDependencyList(all, "");
    EXPECT_EQ(all.size(), 3u) << "a scene lists its whole table for the empty project";
    ProjectBagVersionList bags;
    reader.GetProjBags(bags, u("part1"));
    ASSERT_EQ(bags.size(), 2u) << "P/B under part1, and the bag dependency from the class list";
    EXPECT_EQ(bags[0].m_version, 5u);
    EXPECT_EQ(bags[0].m_keys, (std::list<QXString<char>>{"k1", "k2"}));
    EXPECT_EQ(bags[1].m_project, u("Lessons"));
    EXPECT_EQ(bags[1].m_bag, u("menu"));
    ProjectBagVersionList everything;
    reader.GetProjBags(everything, nullptr);
    // P/B, Q/C and Lessons/menu; the entry registered without a project is not among them.
    EXPECT_EQ(everything.size(), 3u);
    char body[4];
    // Construction leaves the position just after the tables, so reading starts at the body.
    reader.Read(body, 4);
    EXPECT_EQ(std::string(body, 4), "body");
    EXPECT_THROW(reader.Seek(0, IFile::SeekStart), IException);
}

TEST(KeyAssetFile, SignaturesAndFormatVersions) {
    const ByteString scene = writtenScene();
    MemStorage asBag(scene, false);
    try {
        KeyAssetFile reader(asBag, 0, KeyAssetFile::kAssetBagRuntime);
        ADD_FAILURE() << "no exception";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), IException::kFileSignature);
        // The second number holds the four bytes "SCEN" with the first byte highest.
        EXPECT_EQ(std::string(e.message().c_str()),
                  "File Signature is wrong version. Expected: 0x41534247, Got: 0x5343454e");
    }
    MemStorage any(scene, false);
    EXPECT_NO_THROW(KeyAssetFile(any, 0, static_cast<KeyAssetFile::supportedType>(9))) << "no check above 5";
    MemStorage zeroSig(true);
    // For a type without a known signature the writer puts four zero bytes in its place.
    KeyAssetFile(zeroSig, 0, static_cast<KeyAssetFile::supportedType>(9)).WriteTables();
    EXPECT_EQ(zeroSig.m_buffer.substr(0, 4), ByteString(4, 0));

    // Overwrites bytes 4 to 7, just after the signature, with the highest byte first: 0x9FFFF
    // becomes 00 09 FF FF. Each call works on its own copy of the scene.
    auto withVersion = [&](uint32_t version) {
        ByteString bytes = scene;
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = static_cast<unsigned char>(version >> (24 - 8 * i));
        return bytes;
    };
    MismatchRecorder recorder;
    // Discards messages from earlier activity so that the count below covers only the two files
    // opened here.
    recorder.drain();
    recorder.messages.clear();
    MemStorage highest(withVersion(0x9FFFF), false);
    EXPECT_EQ(KeyAssetFile(highest, 0, KeyAssetFile::kSceneRuntime).formatVersion(), 0x9FFFFu);
    // One above the highest accepted value. The low 16 bits may differ freely, but the part above
    // them has gone from 9 to 10.
    MemStorage tooNew(withVersion(0xA0000), false);
    try {
        KeyAssetFile reader(tooNew, 0, KeyAssetFile::kSceneRuntime);
        ADD_FAILURE() << "no exception";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), IException::kRuntimeVersion);
        EXPECT_EQ(std::string(e.message().c_str()), "Runtime is wrong version.");
    }
    // One message means that the refused file posted it and the accepted 0x9FFFF did not.
    ASSERT_EQ(recorder.drain(), 1u);
    CountedPointer<VDictionary> dict = recorder.messages[0].toVDictionary();
    EXPECT_EQ(dict->at("message").toString(), "Runtime is wrong version.");
    EXPECT_EQ(dict->at("priority").toInt32(), 0);
}

TEST(KeyAssetFile, OldFilesWithoutClassFlagsAndHostileCounts) {
    // A hand-made header of format 0x8FFFF: one class without a flag byte, a project/bag group of size 0.
    MemStorage out(true);
    // Signature, format 0x0008FFFF and revision 7, each four bytes. The format is what makes the
    // reader expect classes without a flag byte.
    const unsigned char fixed[] = {'S', 'C', 'E', 'N', 0x00, 0x08, 0xFF, 0xFF, 0, 0, 0, 7};
    out.Write(fixed, sizeof fixed);
    out << 2u << QXString<char>("") << QXString<char>("Cls"); // strings
    out << 0u;                                                // FileVers
    out << 1u << 1u << 4u;                                    // one class: name 1, version 4, no flag
    out << 0u << 0u;                                          // sub-keys, projects
    out << 1u << 0u << 0u;                   // N = 1: a group of size 0 (does not count), ...
    out << 1u << 1u << 1u << 1u << 2u << 0u; // ... then a group of one entry
    // The string table above has only two entries, so index 5 has no name to refer to.
    out << 1u << 5u << 1u;                   // a node reference with an index past the table
    MemStorage in(out.m_buffer, false);
    KeyAssetFile reader(in, 0, KeyAssetFile::kSceneRuntime);
    ASSERT_EQ(reader.classes().size(), 1u);
    EXPECT_TRUE(reader.classes()[0].isClass) << "old files have only script classes";
    ASSERT_EQ(reader.projBags().size(), 1u);
    EXPECT_EQ(reader.projBags().begin()->second.m_version, 2u);
    ASSERT_EQ(reader.nodeRefs().size(), 1u);
    EXPECT_EQ(reader.nodeRefs()[0].name, UniqueString::GetEmpty())
        << "an index past the table: the empty string";

    // A count larger than the bytes that remain is refused before anything is read for it.
    MemStorage hostile(true);
    hostile.Write(fixed, sizeof fixed);
    // The count of strings is huge and no bytes follow it, so it cannot be satisfied.
    hostile << 0x7FFFFFFFu;
    MemStorage hostileIn(hostile.m_buffer, false);
    EXPECT_THROW(KeyAssetFile(hostileIn, 0, KeyAssetFile::kSceneRuntime), IException);
}

TEST(KeyAssetFile, PathsNamesAndServerVersion) {
    struct Row {
        const char* name;
        int type;
        const char* path;
    } rows[] = {
        {"lessons.intro", 1, "QX\\lessons\\intro.irt"},
        {"lessons.intro", 0, "QX\\lessons\\intro"},
        {"lessons.intro", 2, "QX\\lessons\\intro.iab"},
        {"ui\\button", 5, "classes\\ui.button.qxcls"},
        {"lessons.intro", 9, "unchanged"},
    };
    for (const Row& row : rows) {
        // The path starts as "unchanged" so that the unknown type 9 can show that its path is left
        // alone, while the revision is still set to 7.
        FileVer ver("unchanged", 0, 0);
        KeyAssetFile::BuildFileVer(row.name, 7, static_cast<KeyAssetFile::supportedType>(row.type), ver);
        EXPECT_EQ(ver.name, row.path);
        EXPECT_EQ(ver.revision, 7u);
    }
    // Source files live under this directory and not under QX. The member is static, so it is
    // cleared again right after the check.
    KeyAssetFile::m_projDir = "proj";
    FileVer source;
    KeyAssetFile::BuildFileVer("a.b", 1, KeyAssetFile::kAssetBagSource, source);
    EXPECT_EQ(source.name, "proj\\a\\b.aab");
    KeyAssetFile::m_projDir.clear();

    FileVer audio("hello_22K.WAV.PCM", 1, 0);
    // The match ignores case: "_22K" is cut out and the name comes back in lower case. The second
    // call finds nothing to cut and returns false.
    EXPECT_TRUE(KeyAssetFile::convertFileVer(audio));
    EXPECT_EQ(audio.name, "hello.wav.pcm");
    EXPECT_FALSE(KeyAssetFile::convertFileVer(audio));
    // Nothing stands before the "_22k" part, so removing it would leave no file name and the
    // conversion is refused.
    FileVer bare("_22k.wav.pcm", 1, 0);
    EXPECT_FALSE(KeyAssetFile::convertFileVer(bare));
    // Stays open to the end of the test, because the failed server query further down is looked up
    // in it as well.
    CapturedLog log;
    FileVer empty;
    EXPECT_FALSE(KeyAssetFile::convertFileVer(empty));
    EXPECT_EQ(log.linesWith("There is an empty audio filename here.").size(), 1u);

    const QXString<char>* project = nullptr;
    const QXString<char>* asset = nullptr;
    // The bracketed number at the end of the asset is removed, whereas brackets before the dot
    // stay part of the project, as the next case shows.
    ASSERT_TRUE(KeyAssetFile::projNameFromString("Utils.menu(2)", project, asset));
    EXPECT_EQ(*project, "Utils");
    EXPECT_EQ(*asset, "menu");
    ASSERT_TRUE(KeyAssetFile::projNameFromString("a(b).c", project, asset));
    EXPECT_EQ(*project, "a(b)");
    EXPECT_EQ(*asset, "c");
    EXPECT_FALSE(KeyAssetFile::projNameFromString("nodot", project, asset));

    MismatchRecorder recorder;
    recorder.drain();
    recorder.messages.clear();
    // The installed query answers in place of a server with a version one above the 0x90044 that
    // files are written with.
    IResSuper::installPubRTFormatVersionQuery([] { return 0x90045u; });
    KeyAssetFile::checkServerRTFormatVersion(false, true);
    EXPECT_EQ(KeyAssetFile::getServerRTFormatVersion(), 0x90045u);
    KeyAssetFile::setServerRTFormatVersion(0x90045, true);
    EXPECT_EQ(recorder.drain(), 1u) << "posted once; the same value again posts nothing";
    IResSuper::installPubRTFormatVersionQuery(nullptr);
    // With the query gone the request fails, and a failure must keep the last known version,
    // 0x90045.
    KeyAssetFile::checkServerRTFormatVersion(false, true);
    // Without an installed query the server is asked, and networking is down here.
    const auto caught = log.linesWith("No server to ask for the runtime format it publishes");
    // The same text may be logged from other places, so only lines that also name
    // checkServerRTFormatVersion are counted.
    EXPECT_EQ(std::count_if(caught.begin(), caught.end(),
                            [](const auto& line) {
                                return std::string(line).find("checkServerRTFormatVersion") !=
                                       std::string::npos;
                            }),
              1)
        << "a failed query is logged";
    EXPECT_EQ(KeyAssetFile::getServerRTFormatVersion(), 0x90045u);
    // Puts the static version back to the program's own, so later tests do not see a mismatch.
    KeyAssetFile::setServerRTFormatVersion(KeyAssetFile::kRuntimeFormatVersion, false);
}

} // namespace keyassetfiletest
