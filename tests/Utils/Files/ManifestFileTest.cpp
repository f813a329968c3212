#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "TestSupport/FileContents.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Files/IFile.h"
#include "Utils/Files/ManifestFile.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace manifestfiletest {

using namespace std::string_literals;

using Entry = ManifestFileEntry;
using EntryMap = ManifestFile::EntryMap;

ManifestFile parsed(const std::string& text) {
    ManifestFile manifest;
    manifest.parse(text);
    return manifest;
}

template <class Set> std::string listOf(const Set& values) {
    std::string out;
    for (const auto value : values)
        out += (out.empty() ? "" : ",") + std::to_string(static_cast<unsigned>(value));
    return out;
}

// Every field of an entry but the name and the path cache, in a form a table can hold.
std::string describe(const Entry& e) {
    std::ostringstream out;
    out << "v" << e.m_version << " crc" << std::hex << e.m_crc << std::dec << " class" << e.m_fileClass
        << " lock" << e.m_lock << " status" << e.m_status << " loc" << e.m_location << " plat" << e.m_platform
        << " sys[" << listOf(e.m_systems) << "] arch[" << listOf(e.m_archs) << "] rel'" << e.m_relativePath
        << "'" << (e.m_compress ? " compress" : "") << (e.m_computeCRC ? " computeCRC" : "") << " sec'"
        << e.m_section << "'";
    return out.str();
}

// The keys of a map, and for each the version of the entry held, as "name:version,...".
std::string keys(const EntryMap& map) {
    std::string out;
    for (const auto& [name, entry] : map)
        out += (out.empty() ? "" : ",") + std::string(name) + ":" + std::to_string(entry.m_version);
    return out;
}

using testsupport::writeFile;

// Restores the class-wide location directories that a test changes.
class ScopedManifestDirectories {
public:
    ScopedManifestDirectories()
        : m_app(Entry::sm_appDir), m_data(Entry::sm_dataDir), m_resource(Entry::sm_resourceDir),
          m_cache(Entry::sm_cacheDir) {}
    ~ScopedManifestDirectories() { Entry::setDirectories(m_app, m_data, m_resource, m_cache); }

private:
    QXString<char> m_app, m_data, m_resource, m_cache;
};

Entry makeEntry(const char* name, uint32_t version, int32_t fileClass = Entry::kNormalFile,
                int32_t lock = 0) {
    Entry e;
    e.m_name = name;
    e.m_version = version;
    e.m_fileClass = fileClass;
    e.m_lock = lock;
    return e;
}

ManifestFile manifestOf(uint32_t version, const std::vector<Entry>& entries) {
    ManifestFile m;
    m.m_format = 2;
    m.m_version = version;
    for (const Entry& e : entries)
        m.m_files.emplace(e.m_name, e);
    return m;
}

struct Outputs {
    EntryMap added, updated, skipped, pruned, orphaned;
    int compare(const ManifestFile& installed, const ManifestFile& newer) {
        return installed.compareWith(newer, added, updated, skipped, pruned, orphaned);
    }
    std::string shape() const {
        return "added[" + keys(added) + "] updated[" + keys(updated) + "] skipped[" + keys(skipped) +
               "] pruned[" + keys(pruned) + "] orphaned[" + keys(orphaned) + "]";
    }
};

TEST(ManifestFile, NewObjectsAreEmpty) {
    const ManifestFile manifest;
    EXPECT_TRUE(manifest.m_files.empty());
    EXPECT_TRUE(manifest.m_product.empty());
    EXPECT_EQ(manifest.m_format, 0u);
    EXPECT_EQ(manifest.m_version, 0u);
    EXPECT_FALSE(manifest.m_parseError);
    for (const IDate* date : {&manifest.m_maxEffectiveDate, &manifest.m_minEffectiveDate}) {
        EXPECT_EQ(date->dayNumber(), 2440588); // 1970-01-01
        EXPECT_EQ(date->seconds(), 0);
    }
    const Entry entry;
    EXPECT_EQ(describe(entry), "v0 crc0 class0 lock0 status0 loc0 plat0 sys[] arch[] rel'' sec''");
    EXPECT_TRUE(entry.m_name.empty());
    EXPECT_TRUE(entry.m_fullPath.empty());
}

// Version 1: a "filelist" of names and versions; the first rule that matches a name gives its class, lock,
// platform and location.
TEST(ManifestFile, VersionOneRules) {
    const ManifestFile m = parsed("[Other]\nignored.txt = 9\n"
                                  "[filelist]\n"
                                  "bin/ORRINDAL.EXE = 12\n"
                                  "orrindal.exe.manifest = 3\n"
                                  "orrindal.man = 41\n"
                                  "Orrindal.man = 5\n"
                                  "tool.Exe = 6\n"
                                  "SVcore.dll = 7\n"
                                  "svcore.dll = 8\n"
                                  "Other.DLL = 9\n"
                                  "qx.qxc = 10\n"
                                  "QX.qxc.bak = 11\n"
                                  "Font.TTF = 13\n"
                                  "readme.txt = 0x10\n"
                                  "garbage = many\n");
    EXPECT_FALSE(m.m_parseError);
    EXPECT_EQ(m.m_format, 1u);
    EXPECT_EQ(m.m_version, 41u); // from "orrindal.man"
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"bin/ORRINDAL.EXE", "v12 crc0 class2 lock1 status0 loc0 plat1 sys[] arch[] rel'' sec''"},
        {"orrindal.exe.manifest", "v3 crc0 class2 lock1 status0 loc0 plat1 sys[] arch[] rel'' sec''"},
        {"orrindal.man", "v41 crc0 class1 lock0 status0 loc0 plat0 sys[] arch[] rel'' sec''"},
        // Pairs that differ in letter case only are one name: the later key in byte order wins.
        {"Orrindal.man", "v41 crc0 class1 lock0 status0 loc0 plat0 sys[] arch[] rel'' sec''"},
        {"tool.Exe", "v6 crc0 class0 lock0 status0 loc0 plat1 sys[] arch[] rel'' sec''"},
        {"SVcore.dll", "v8 crc0 class0 lock0 status0 loc0 plat1 sys[] arch[] rel'' sec''"},
        {"Other.DLL", "v9 crc0 class0 lock0 status0 loc0 plat1 sys[] arch[] rel'' sec''"},
        {"qx.qxc", "v10 crc0 class0 lock1 status0 loc1 plat0 sys[] arch[] rel'' sec''"},
        {"QX.qxc.bak", "v11 crc0 class0 lock0 status0 loc0 plat0 sys[] arch[] rel'' sec''"},
        {"Font.TTF", "v13 crc0 class0 lock1 status0 loc0 plat0 sys[] arch[] rel'' sec''"},
        {"readme.txt", "v16 crc0 class0 lock0 status0 loc0 plat0 sys[] arch[] rel'' sec''"},
        {"garbage", "v0 crc0 class0 lock0 status0 loc0 plat0 sys[] arch[] rel'' sec''"},
    };
    for (const auto& [name, shape] : expected) {
        const auto it = m.m_files.find(name);
        ASSERT_NE(it, m.m_files.end()) << name;
        EXPECT_EQ(describe(it->second), shape) << name;
    }
    EXPECT_EQ(m.m_files.size(), 11u);
    EXPECT_EQ(m.m_files.count("ignored.txt"), 0u);

    // Each spelling on its own: the upper-case manifest name is an ordinary file, a lower-case "sv" library
    // is not locked.
    const ManifestFile upper = parsed("[filelist]\nOrrindal.man = 5\nsvcore.dll = 8\n");
    EXPECT_EQ(describe(upper.m_files.at("Orrindal.man")),
              "v5 crc0 class0 lock0 status0 loc0 plat0 sys[] arch[] rel'' sec''");
    EXPECT_EQ(upper.m_version, 0u);
    EXPECT_EQ(upper.m_files.at("svcore.dll").m_lock, 0);
    const ManifestFile sv = parsed("[filelist]\nSVcore.dll = 7\n");
    EXPECT_EQ(sv.m_files.at("SVcore.dll").m_lock, 1);
    EXPECT_EQ(sv.m_files.at("SVcore.dll").m_platform, OS::kPlatformWindows);
}

// Version 2: a file section's keys fill the entry; unknown words take the first meaning.
TEST(ManifestFile, VersionTwoFields) {
    const ManifestFile m =
        parsed("[Header]\nformat = 2\nversion = 0x20\n"
               "maxEffectiveDate = 12/31/2030 23:59:58\nminEffectiveDate = 1/2/2001\n"
               "[Product]\nName = Orrindal\nBuild = 4711\n"
               "[all]\n"
               "name = sub name.bin\nversion = 17\ncompress = true\ncomputeCRC = Yes\n"
               "lock = 1\nCRC = 0x11223344\ntype = exe\nstatus = Prune\nlocation = data\n"
               "platform = macosx\nsystems = OSX4, OSX5 XP\n"
               "architectures = x86_64,ppc  arm64\nrelativePath = Contents/Sub\n"
               "[bare]\n"
               "[defaults]\nNAME = ignored, key names are case-sensitive\n"
               "[emptyname]\nname =\ntype = DIR\nstatus = gone\nlocation = elsewhere\n"
               "platform = Amiga\nsystems = OSX4\narchitectures = vax\n"
               "[words]\ntype = man\nstatus = ORPHAN\nlocation = Resource\nplatform = Linux\n"
               "compress = no\ncomputeCRC = 0\nlock = false\nCRC = 4294967295\n"
               "[cache]\ntype = pkg\nlocation = CACHE\nCRC = 0x80000001\ntype = Pkg\n"
               "[filelist]\nnot.a.file = 1\n");
    EXPECT_FALSE(m.m_parseError);
    EXPECT_EQ(m.m_format, 2u);
    EXPECT_EQ(m.m_version, 32u); // the header's, not the manifest entry's
    m.m_maxEffectiveDate.breakOut();
    EXPECT_EQ(m.m_maxEffectiveDate.year() * 10000 + m.m_maxEffectiveDate.month() * 100 +
                  m.m_maxEffectiveDate.day(),
              20301231);
    EXPECT_EQ(m.m_maxEffectiveDate.seconds(), 23 * 3600 + 59 * 60 + 58);
    m.m_minEffectiveDate.breakOut();
    EXPECT_EQ(m.m_minEffectiveDate.year() * 10000 + m.m_minEffectiveDate.month() * 100 +
                  m.m_minEffectiveDate.day(),
              20010102);
    ASSERT_EQ(m.m_product.size(), 2u);
    EXPECT_EQ(m.m_product.at("Name").toString(), "Orrindal");
    EXPECT_EQ(m.m_product.at("Build").toString(), "4711");

    // The bytes of the CRC are swapped on this (little-endian) host.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"sub name.bin", "v17 crc44332211 class2 lock1 status2 loc1 plat4 sys[15,16] arch[2,3,8] "
                         "rel'Contents/Sub' compress computeCRC sec'all'"},
        {"defaults", "v0 crc0 class0 lock0 status0 loc0 plat0 sys[] arch[] rel'' sec'defaults'"},
        {"emptyname", "v0 crc0 class4 lock0 status0 loc0 plat0 sys[15] arch[] rel'' sec'emptyname'"},
        {"words", "v0 crcffffffff class1 lock0 status1 loc2 plat2 sys[] arch[] rel'' sec'words'"},
        {"cache", "v0 crc1000080 class3 lock0 status0 loc3 plat0 sys[] arch[] rel'' sec'cache'"},
    };
    for (const auto& [name, shape] : expected) {
        const auto it = m.m_files.find(name);
        ASSERT_NE(it, m.m_files.end()) << name;
        EXPECT_EQ(describe(it->second), shape) << name;
        EXPECT_EQ(it->second.m_name, name);
    }
    EXPECT_EQ(m.m_files.size(), expected.size()); // "bare" has no keys, so no section; no "filelist" entry

    // A manifest entry gives the manifest's version while the header gives none; sections whose names
    // differ in case only are one entry, the later section in byte order winning with its own spelling.
    const ManifestFile own = parsed("[Header]\nformat=2\n[B.man]\ntype=MAN\nversion=9\n[c.man]\ntype=MAN\n"
                                    "version=4\n[Readme]\nversion=1\n[readme]\nversion=2\n");
    EXPECT_EQ(own.m_version, 9u);
    ASSERT_EQ(own.m_files.count("README"), 1u);
    EXPECT_EQ(own.m_files.find("README")->first, "readme");
    EXPECT_EQ(own.m_files.find("README")->second.m_version, 2u);
}

// A damaged or foreign text sets the error flag and reads no files; entries of an earlier parse stay.
// "sha256" is kept only as 64 lower-case hexadecimal digits; entries whose path could leave their folder are
// counted as skipped.
TEST(ManifestFile, DigestsAndSkippedEntries) {
    const std::string good(64, 'a');
    const ManifestFile m = parsed("[Header]\nformat=2\nversion=2\n[a]\nsha256=" + good +
                                  "\n[b]\nsha256=" + std::string(64, 'A') +
                                  "\n[c]\nsha256=" + good.substr(1) + "\n[d]\nsha256=" + good.substr(1) +
                                  "g\n[e]\nversion=1\n[f]\nname=../x\n[g]\n"
                                  "relativePath=/abs\n");
    EXPECT_EQ(std::string(m.m_files.at("a").m_sha256.c_str()), good);
    for (const char* name : {"b", "c", "d", "e"})
        EXPECT_TRUE(m.m_files.at(name).m_sha256.empty()) << name;
    EXPECT_EQ(m.m_skippedEntries, 2u);
    EXPECT_FALSE(m.m_parseError);
}

TEST(ManifestFile, ParseErrors) {
    struct Case {
        const char* name;
        std::string text;
        uint32_t format;
        uint32_t version;
    } cases[] = {
        {"neither Header nor filelist", "[Files]\na=1\n", 0, 0},
        {"empty text", "", 0, 0},
        {"binary garbage", "\0\xff[\n]=\x01\r\r=\0"s, 0, 0},
        {"Header without format", "[Header]\nversion=3\n[f]\nversion=1\n", 0, 0},
        {"format 1 under a Header", "[Header]\nformat=1\nversion=3\n[f]\nversion=1\n[filelist]\ng=1\n", 1, 0},
        {"format 3", "[Header]\nformat=3\nversion=3\n[f]\nversion=1\n", 3, 3},
        {"format not a number", "[Header]\nformat=two\n[f]\nversion=1\n", 0, 0},
        {"format -1", "[Header]\nformat=-1\n[f]\nversion=1\n", 0xFFFFFFFFu, 0},
    };
    for (const Case& c : cases) {
        ManifestFile fresh;
        fresh.parse(c.text);
        EXPECT_TRUE(fresh.m_parseError) << c.name;
        EXPECT_EQ(fresh.m_format, c.format) << c.name;
        EXPECT_EQ(fresh.m_version, c.version) << c.name;
        EXPECT_TRUE(fresh.m_files.empty()) << c.name;

        ManifestFile earlier = parsed("[filelist]\nkept.txt=3\n");
        earlier.parse(c.text);
        EXPECT_TRUE(earlier.m_parseError) << c.name;
        EXPECT_EQ(keys(earlier.m_files), "kept.txt:3") << c.name;
    }

    // A later good parse clears the flag and adds to what is there.
    ManifestFile m;
    m.parse("nothing");
    m.parse("[Header]\nformat=2\nversion=5\n[new.txt]\nversion=2\n");
    EXPECT_FALSE(m.m_parseError);
    m.parse("[filelist]\nold.txt=1\nnew.txt=1\n");
    EXPECT_FALSE(m.m_parseError);
    EXPECT_EQ(m.m_format, 1u);
    EXPECT_EQ(m.m_version, 0u);
    EXPECT_EQ(keys(m.m_files), "new.txt:1,old.txt:1");

    // A byte-order mark before the first section is skipped, as the settings reader skips it; one anywhere
    // else is part of the text.
    ManifestFile marked;
    marked.parse("\xEF\xBB\xBF[Header]\nformat=2\nversion=5\n[new.txt]\nversion=2\n");
    EXPECT_FALSE(marked.m_parseError);
    EXPECT_EQ(marked.m_version, 5u);
    EXPECT_EQ(keys(marked.m_files), "new.txt:2");
    ManifestFile late;
    late.parse("\n\xEF\xBB\xBF[Header]\nformat=2\nversion=5\n");
    EXPECT_TRUE(late.m_parseError);
}

// Names and folders from a manifest never reach outside their location's directory: such entries are
// dropped with a warning, whichever version of manifest lists them.
TEST(ManifestFile, EntriesThatLeaveTheirFolderAreDropped) {
    struct Case {
        const char* name;
        std::string section; // the keys of one version 2 file section
    } refused[] = {
        {"absolute name", "name = /etc/passwd"},
        {"parent component", "name = ../outside.txt"},
        {"parent component deeper down", "name = a/b/../../../outside.txt"},
        {"parent component with backslashes", "name = a\\..\\..\\outside.txt"},
        {"doubled separator", "name = a//b.txt"},
        {"trailing separator", "name = folder/"},
        {"zero byte", std::string("name = a\0/../../b", 17)},
        {"absolute folder", "name = ok.txt\nrelativePath = /etc"},
        {"parent folder", "name = ok.txt\nrelativePath = .."},
        {"parent folder deeper down", "name = ok.txt\nrelativePath = a/../.."},
        {"empty folder component", "name = ok.txt\nrelativePath = a//b"},
        {"separator as folder", "name = ok.txt\nrelativePath = /"},
    };
    for (const Case& c : refused) {
        testsupport::LogCapture log;
        const ManifestFile m = parsed("[Header]\nformat=2\n[kept]\nversion=1\n[file]\n" + c.section + "\n");
        EXPECT_FALSE(m.m_parseError) << c.name;
        EXPECT_EQ(keys(m.m_files), "kept:1") << c.name;
        const auto lines = log.matching("Skipping entry whose path leaves its folder");
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0].level, AppLog::kWarning);
        EXPECT_EQ(lines[0].text.find("Utils: From (ManifestFile::parse): "), 0u) << lines[0].text;
    }

    // Folders below the location, with or without a trailing separator, and names with folders of their own.
    const ManifestFile good = parsed("[Header]\nformat=2\n[a]\nname = fonts/a.ttf\n[b]\nrelativePath = x/y/\n"
                                     "[c]\nname = .hidden\nrelativePath = ./z\n");
    EXPECT_EQ(keys(good.m_files), ".hidden:0,b:0,fonts/a.ttf:0");

    // Version 1 names follow the same rule.
    testsupport::LogCapture log;
    const ManifestFile v1 = parsed("[filelist]\n../../evil.exe = 1\n/abs = 1\nsub/ok.txt = 2\n==3\n");
    EXPECT_EQ(keys(v1.m_files), "sub/ok.txt:2");
    EXPECT_EQ(log.matching("Skipping entry whose path leaves its folder").size(), 3u);

    // A refused manifest entry does not give the manifest its version.
    EXPECT_EQ(parsed("[Header]\nformat=2\n[x]\nname=../x.man\ntype=MAN\nversion=8\n").m_version, 0u);
}

// The checksums of a manifest written by an independent tool (Python's zlib) are the CRC-32 of the files,
// and the entries' paths lead to the files themselves.
TEST(ManifestFile, ChecksumsAgreeWithZlib) {
    ScopedManifestDirectories restore;
    testsupport::ScopedTempDir dir;
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir / "sub/deeper").c_str(), 0700), 0);
    std::string blob;
    uint32_t state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 1103515245u + 12345u;
        blob.push_back(static_cast<char>(state >> 24));
    }
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty.bin", ""},
        {"check.txt", "123456789"},
        {"sub/blob.bin", blob},
        {"sub/deeper/zeros.bin", std::string(70000, '\0')},
        {"sub/deeper/text.txt", "The quick brown fox jumps over the lazy dog\n"},
    };
    std::vector<std::string> args = {"python3", testsupport::dataPath("Utils/manifest_crc_reference.py"), "",
                                     dir.path()};
    for (const auto& [name, content] : files) {
        writeFile(dir / name, content);
        args.push_back(name);
    }
    args[2] = "manifest";
    const std::string text = testsupport::runProgram(args);
    args[2] = "crc";
    std::istringstream reference(testsupport::runProgram(args));

    ManifestFile m;
    m.parse(text);
    ASSERT_FALSE(m.m_parseError) << text;
    EXPECT_EQ(m.m_version, 7u);
    Entry::setDirectories("/nowhere/app", dir.path(), "/nowhere/res", "/nowhere/cache");
    size_t compared = 0;
    std::string name;
    uint32_t crc = 0;
    while (reference >> name >> crc) {
        const std::string base = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
        const auto it = m.m_files.find(base);
        ASSERT_NE(it, m.m_files.end()) << name;
        Entry entry = it->second;
        EXPECT_EQ(entry.m_crc, crc) << name;
        EXPECT_EQ(entry.fullPath(), dir / name);
        EXPECT_TRUE(IFile::exists(entry.fullPath())) << name;
        ++compared;
    }
    EXPECT_EQ(compared, files.size());
    EXPECT_EQ(m.m_files.at("check.txt").m_crc, 0xCBF43926u); // the published check value
}

TEST(ManifestFile, ReadsFiles) {
    testsupport::ScopedTempDir dir;
    const std::string path = dir / "orrindal.man";
    writeFile(path, "[Header]\r\nformat = 2\r\nversion = 3\r\n[a.txt]\r\nversion = 1\r\n");
    ManifestFile m;
    m.parseFile(path);
    EXPECT_FALSE(m.m_parseError);
    EXPECT_EQ(m.m_version, 3u);
    EXPECT_EQ(keys(m.m_files), "a.txt:1");

    // A path that is missing, a folder or a FIFO leaves everything but the flag as it was.
    ASSERT_EQ(mkfifo((dir / "fifo.man").c_str(), 0600), 0);
    for (const std::string& bad : {dir / "missing.man", dir.path(), dir / "fifo.man"}) {
        ManifestFile again = m;
        again.parseFile(bad);
        EXPECT_TRUE(again.m_parseError) << bad;
        EXPECT_EQ(again.m_version, 3u) << bad;
        EXPECT_EQ(keys(again.m_files), "a.txt:1") << bad;
    }

    // An empty file parses as a text without sections.
    writeFile(dir / "empty.man", "");
    ManifestFile empty;
    empty.parseFile(dir / "empty.man");
    EXPECT_TRUE(empty.m_parseError);
    EXPECT_EQ(empty.m_format, 0u);
}

// A file that delivers fewer bytes than its size promises (sysfs files claim a page) is not parsed.
TEST(ManifestFile, ShortReadLogsAndSetsTheError) {
    const std::string path = testsupport::shortReadFile();
    if (path.empty())
        GTEST_SKIP() << "sysfs is not mounted: no file here delivers fewer bytes than its size";
    testsupport::LogCapture log;
    ManifestFile m = parsed("[filelist]\nkept=1\n");
    m.parseFile(path);
    EXPECT_TRUE(m.m_parseError);
    EXPECT_EQ(m.m_format, 1u);
    EXPECT_EQ(keys(m.m_files), "kept:1");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, AppLog::kError);
    EXPECT_EQ(lines[0].text.find(
                  "Utils: From (ManifestFile::parseFile): We tried to read 4096 characters but got "),
              0u)
        << lines[0].text;
    EXPECT_NE(lines[0].text.find(" characters for " + path), std::string::npos) << lines[0].text;
    EXPECT_EQ(lines[1].level, AppLog::kWarning);
    EXPECT_EQ(lines[1].text.find("Utils: From (ManifestFile::parseFile): Error state is: ("), 0u)
        << lines[1].text;
}

// This platform is Linux with no release code; the architecture is the one the program was built for.
TEST(ManifestFileEntry, IsForThisSystemOnLinux) {
    OS::ePlatform platform;
    OS::eSystem system;
    OS::GetInfo(platform, system);
    ASSERT_EQ(platform, OS::kPlatformLinux);
    ASSERT_EQ(system, OS::kSystemUnknown);
    const OS::eArch running = OS::GetArch();
    ASSERT_NE(running, OS::kArchUnknown);
    const OS::eArch other = running == OS::kArchPPC ? OS::kArchMIPS : OS::kArchPPC;

    struct Case {
        const char* name;
        OS::ePlatform platform;
        std::set<OS::eSystem> systems;
        std::set<OS::eArch> archs;
        bool expected;
    } cases[] = {
        {"no restriction", OS::kPlatformUnknown, {}, {}, true},
        {"this platform", OS::kPlatformLinux, {}, {}, true},
        {"another platform", OS::kPlatformMacOSX, {}, {}, false},
        {"Windows", OS::kPlatformWindows, {}, {}, false},
        {"releases of any platform, release unknown here", OS::kPlatformUnknown, {OS::kWinXP}, {}, false},
        {"releases with this platform, release unknown here", OS::kPlatformLinux, {OS::kWinXP}, {}, true},
        {"releases of another platform", OS::kPlatformMacOSX, {OS::kOSX10_4, OS::kOSX10_5}, {}, false},
        {"this architecture", OS::kPlatformUnknown, {}, {running}, true},
        {"another architecture", OS::kPlatformUnknown, {}, {other}, false},
        {"this platform, architecture among several", OS::kPlatformLinux, {}, {other, running}, true},
        {"this platform, another architecture", OS::kPlatformLinux, {}, {other}, false},
        {"another platform, this architecture", OS::kPlatformMacOSX, {}, {running}, false},
    };
    for (const Case& c : cases) {
        Entry e;
        e.m_platform = c.platform;
        e.m_systems = c.systems;
        e.m_archs = c.archs;
        EXPECT_EQ(e.isForThisSystem(), c.expected) << c.name;
    }

    // The same through manifest text.
    QXString<char> arch;
    OS::MapArchToStr(running, arch);
    const ManifestFile m =
        parsed("[Header]\nformat=2\n[linux]\nplatform=linux\narchitectures=" + arch +
               "\n[mac]\nplatform=MacOSX\n[tiger]\nsystems=OSX4\n[vax]\narchitectures=ppc,mips\n"
               "[any]\nsystems=LNX\narchitectures=vax\n");
    EXPECT_TRUE(m.m_files.at("linux").isForThisSystem());
    EXPECT_FALSE(m.m_files.at("mac").isForThisSystem());
    EXPECT_FALSE(m.m_files.at("tiger").isForThisSystem());
    EXPECT_EQ(m.m_files.at("vax").isForThisSystem(), running == OS::kArchPPC || running == OS::kArchMIPS);
    EXPECT_TRUE(m.m_files.at("any").isForThisSystem()); // nothing known in the lists means no restriction
}

TEST(ManifestFileEntry, FullPath) {
    ScopedManifestDirectories restore;
    EXPECT_EQ(Entry::sm_appDir, ".");
    Entry plain = makeEntry("a.txt", 1);
    EXPECT_EQ(plain.fullPath(), "./a.txt");

    Entry::setDirectories("/app", "/data/", "/res", "/cache");
    struct Case {
        int32_t location;
        const char* relative;
        const char* name;
        const char* expected;
    } cases[] = {
        {Entry::kDataDir, "", "file.txt", "/data/file.txt"},
        {Entry::kAppDir, "", "file.txt", "/app/file.txt"},
        {Entry::kResourceDir, "fonts", "a.ttf", "/res/fonts/a.ttf"},
        {Entry::kCacheDir, "x/y/", "sub/b.bin", "/cache/x/y/sub/b.bin"},
        {7, "", "odd.txt", "/app/odd.txt"},
        {-1, "", "odd.txt", "/app/odd.txt"},
    };
    for (const Case& c : cases) {
        Entry e = makeEntry(c.name, 1);
        e.m_location = c.location;
        e.m_relativePath = c.relative;
        EXPECT_EQ(e.fullPath(), c.expected);
    }

    // The path is built once; later directories do not change it, and copies carry it.
    Entry e = makeEntry("kept.txt", 1);
    e.m_location = Entry::kDataDir;
    EXPECT_EQ(e.fullPath(), "/data/kept.txt");
    Entry::setDirectories("/app2", "/data2", "/res2", "/cache2");
    EXPECT_EQ(e.fullPath(), "/data/kept.txt");
    Entry copy = e;
    EXPECT_EQ(copy.m_fullPath, "/data/kept.txt");
    EXPECT_EQ(plain.fullPath(), "./a.txt");

    // Entries built by hand with a name or folder that leaves the location give no path.
    for (const auto& [name, relative] : std::vector<std::pair<const char*, const char*>>{
             {"../x", ""}, {"/etc/passwd", ""}, {"", ""}, {"x", "../.."}, {"x", "/tmp"}, {"a//b", ""}}) {
        Entry bad = makeEntry(name, 1);
        bad.m_relativePath = relative;
        EXPECT_EQ(bad.fullPath(), "") << name << " in " << relative;
        bad.m_name = "fine.txt";
        bad.m_relativePath = "";
        EXPECT_EQ(bad.fullPath(), "/app2/fine.txt"); // nothing was kept from the refusal
    }
}

TEST(ManifestFileEntry, StrToFileClassAndDefaultManifestName) {
    const std::vector<std::pair<const char*, int32_t>> classes = {{"FILE", 0}, {"man", 1}, {"Exe", 2},
                                                                  {"pKg", 3},  {"DIR", 4}, {"", 0},
                                                                  {"DIRS", 0}, {"EX", 0},  {"folder", 0}};
    for (const auto& [text, expected] : classes)
        EXPECT_EQ(Entry::strToFileClass(text), expected) << text;

    QXString<char> name;
    EXPECT_EQ(ManifestFile::defaultManifestName(OS::kPlatformUnknown, name), "orrindal.man");
    QXString<char> mac;
    EXPECT_EQ(ManifestFile::defaultManifestName(OS::kPlatformMacOSX, mac), "orrindal-macosx.man");
    QXString<char> prefixed("Updates/");
    EXPECT_EQ(ManifestFile::defaultManifestName(OS::kPlatformLinux, prefixed), "updates/orrindal-linux.man");
    EXPECT_EQ(&ManifestFile::defaultManifestName(OS::kPlatformWindows, name), &name);
}

TEST(ManifestFile, FilesByStatusAndTheManifestEntry) {
    const ManifestFile m =
        parsed("[Header]\nformat=2\n"
               "[b.man]\ntype=MAN\nversion=2\n[A.MAN]\ntype=man\nversion=1\n"
               "[c]\nstatus=prune\n[d]\nstatus=orphan\n[e]\nstatus=current\n[F]\nversion=0\n");
    ManifestFile::StatusMap byStatus;
    byStatus[Entry::kPrune].emplace("C", makeEntry("C", 99)); // already there: kept
    m.getFilesByStatus(byStatus);
    EXPECT_EQ(keys(byStatus[Entry::kCurrent]), "A.MAN:1,b.man:2,e:0,F:0");
    EXPECT_EQ(keys(byStatus[Entry::kOrphan]), "d:0");
    EXPECT_EQ(keys(byStatus[Entry::kPrune]), "C:99");

    Entry found;
    ASSERT_TRUE(m.findManifestFile(found));
    EXPECT_EQ(found.m_name, "A.MAN");
    Entry none = makeEntry("untouched", 5);
    EXPECT_FALSE(parsed("[filelist]\na=1\n").findManifestFile(none));
    EXPECT_EQ(none.m_name, "untouched");
}

// The example of an update: a changes, b is gone, c is new (and sorts after every installed name).
TEST(ManifestFile, CompareWithTheUpdateExample) {
    const ManifestFile installed = parsed("[Header]\nformat=2\nversion=1\n[a]\nversion=1\n[b]\nversion=1\n");
    const ManifestFile newer = parsed("[Header]\nformat=2\nversion=2\n[a]\nversion=2\n[c]\nversion=1\n");
    Outputs out;
    EXPECT_EQ(out.compare(installed, newer), 2);
    EXPECT_EQ(out.shape(), "added[c:1] updated[a:2] skipped[] pruned[] orphaned[b:1]");
    EXPECT_EQ(out.orphaned.at("b").m_section, "b");

    // Against itself or an older manifest: 0 and nothing touched.
    Outputs same;
    same.skipped.emplace("pre", makeEntry("pre", 1));
    EXPECT_EQ(same.compare(installed, installed), 0);
    EXPECT_EQ(same.compare(newer, installed), 0);
    EXPECT_EQ(same.shape(), "added[] updated[] skipped[pre:1] pruned[] orphaned[]");
}

// The result by the kind of change; each row compares an installed manifest (version 1) with a newer one
// (version 2).
TEST(ManifestFile, CompareWithResults) {
    const Entry file1 = makeEntry("f", 1);
    struct Case {
        const char* name;
        std::vector<Entry> installed;
        std::vector<Entry> newer;
        int result;
        std::string shape;
    } cases[] = {
        {"nothing changes", {file1}, {file1}, 1, "added[] updated[] skipped[f:1] pruned[] orphaned[]"},
        {"a lower version is not an update",
         {makeEntry("f", 5)},
         {makeEntry("f", 4)},
         1,
         "added[] updated[] skipped[f:4] pruned[] orphaned[]"},
        {"versions compare unsigned",
         {makeEntry("f", 0x7FFFFFFF)},
         {makeEntry("f", 0x80000000)},
         2,
         "added[] updated[f:2147483648] skipped[] pruned[] orphaned[]"},
        {"only a manifest changes",
         {makeEntry("m", 1, Entry::kManifest)},
         {makeEntry("m", 2, Entry::kManifest)},
         1,
         "added[] updated[m:2] skipped[] pruned[] orphaned[]"},
        {"a new file", {}, {file1}, 2, "added[f:1] updated[] skipped[] pruned[] orphaned[]"},
        {"a file changes",
         {file1},
         {makeEntry("F", 2)},
         2,
         "added[] updated[F:2] skipped[] pruned[] orphaned[]"},
        {"a locked file changes (new entry locked)",
         {file1},
         {makeEntry("f", 2, Entry::kNormalFile, 1)},
         3,
         "added[] updated[f:2] skipped[] pruned[] orphaned[]"},
        {"a locked file changes (installed entry locked)",
         {makeEntry("f", 1, Entry::kNormalFile, 1)},
         {makeEntry("f", 2)},
         3,
         "added[] updated[f:2] skipped[] pruned[] orphaned[]"},
        {"a locked manifest changes",
         {makeEntry("m", 1, Entry::kManifest, 1)},
         {makeEntry("m", 2, Entry::kManifest)},
         3,
         "added[] updated[m:2] skipped[] pruned[] orphaned[]"},
        {"an executable changes",
         {makeEntry("x", 1, Entry::kExecutable)},
         {makeEntry("x", 2, Entry::kExecutable)},
         3,
         "added[] updated[x:2] skipped[] pruned[] orphaned[]"},
        // A new entry weighs as a changed one: a program file or a locked file that the installed manifest
        // did not list needs the restart as much as one it listed.
        {"a new executable",
         {file1},
         {file1, makeEntry("x", 2, Entry::kExecutable)},
         3,
         "added[x:2] updated[] skipped[f:1] pruned[] orphaned[]"},
        {"a new locked file",
         {},
         {makeEntry("f", 2, Entry::kNormalFile, 1)},
         3,
         "added[f:2] updated[] skipped[] pruned[] orphaned[]"},
        {"a new manifest entry alone still fetches",
         {},
         {makeEntry("m", 2, Entry::kManifest)},
         2,
         "added[m:2] updated[] skipped[] pruned[] orphaned[]"},
        {"the largest weight wins",
         {makeEntry("a", 1, Entry::kExecutable), makeEntry("b", 1)},
         {makeEntry("a", 2, Entry::kExecutable), makeEntry("b", 2)},
         3,
         "added[] updated[a:2,b:2] skipped[] pruned[] orphaned[]"},
    };
    for (const Case& c : cases) {
        Outputs out;
        EXPECT_EQ(out.compare(manifestOf(1, c.installed), manifestOf(2, c.newer)), c.result) << c.name;
        EXPECT_EQ(out.shape(), c.shape) << c.name;
    }
}

// Entries for other systems, and installed files that the newer manifest prunes or orphans.
TEST(ManifestFile, CompareWithSystemsPruneAndOrphan) {
    const ManifestFile installed = parsed("[Header]\nformat=2\nversion=1\n"
                                          "[gone]\nversion=3\n[old]\nversion=3\n[kept]\nversion=3\n"
                                          "[macOnly]\nplatform=MacOSX\nversion=1\n[both]\nversion=1\n");
    const ManifestFile newer = parsed("[Header]\nformat=2\nversion=2\n"
                                      "[gone]\nstatus=prune\nversion=4\n[old]\nstatus=orphan\nversion=5\n"
                                      "[macOnly]\nversion=1\n[both]\nplatform=Windows\nversion=2\n"
                                      "[winNew]\nplatform=Windows\nversion=1\n[prunedOnly]\nstatus=prune\n");
    Outputs out;
    EXPECT_EQ(out.compare(installed, newer), 2);
    // "kept" is current only in the installed manifest: its own entry becomes an orphan; "gone" and "old"
    // come with the newer manifest's entries; "macOnly" was not for this system before and is now.
    EXPECT_EQ(out.shape(), "added[macOnly:1] updated[] skipped[both:2,winNew:1] pruned[gone:4] "
                           "orphaned[kept:3,old:5]");
}

// An installed manifest that could not be read: everything current in the newer one is taken.
TEST(ManifestFile, CompareWithAnUnreadableInstalledManifest) {
    ManifestFile installed = parsed("[filelist]\na=1\n");
    installed.parse("garbage");
    ASSERT_TRUE(installed.m_parseError);
    const ManifestFile newer =
        parsed("[Header]\nformat=2\nversion=2\n[a]\nversion=1\n[mac]\nplatform=macosx\n"
               "[p]\nstatus=prune\n[o]\nstatus=orphan\n");
    Outputs out;
    out.pruned.emplace("earlier", makeEntry("earlier", 1));
    out.orphaned.emplace("earlier", makeEntry("earlier", 1));
    out.updated.emplace("A", makeEntry("A", 9));
    EXPECT_EQ(out.compare(installed, newer), 3);
    EXPECT_EQ(out.shape(), "added[] updated[A:9] skipped[mac:0] pruned[p:0] orphaned[o:0]");
}

// Kinds that cannot be updated throw; what was listed before stays, the failing entry is not listed.
TEST(ManifestFile, CompareWithUnsupportedKindsThrows) {
    struct Case {
        int32_t fileClass;
        const char* message;
    } cases[] = {
        {Entry::kMacOSXPackage, "ManifestFileEntry::kMacOSXPackage is not supported."},
        {Entry::kNormalDir, "ManifestFileEntry::kNormalDir is not supported."},
        {9, "rOther.fileClass() returned unknown/unsupported value."},
        {-1, "rOther.fileClass() returned unknown/unsupported value."},
    };
    for (const Case& c : cases) {
        const ManifestFile installed = manifestOf(1, {makeEntry("a", 1), makeEntry("b", 1, c.fileClass)});
        const ManifestFile newer = manifestOf(2, {makeEntry("a", 2), makeEntry("b", 2, c.fileClass)});
        Outputs out;
        try {
            out.compare(installed, newer);
            ADD_FAILURE() << c.message;
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), IException::kUnsupported);
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_EQ(out.shape(), "added[] updated[a:2] skipped[] pruned[] orphaned[]") << c.message;
    }
    // Unchanged entries of those kinds are only skipped.
    Outputs out;
    EXPECT_EQ(out.compare(manifestOf(1, {makeEntry("d", 1, Entry::kNormalDir)}),
                          manifestOf(2, {makeEntry("d", 1, Entry::kNormalDir)})),
              1);
}

// The outputs keep entries the caller put there; the result speaks of this comparison only.
TEST(ManifestFile, CompareWithKeepsWhatTheOutputsHold) {
    Outputs out;
    out.updated.emplace("F", makeEntry("F", 77));
    out.added.emplace("z", makeEntry("z", 1));
    EXPECT_EQ(out.compare(manifestOf(1, {makeEntry("f", 1), makeEntry("m", 1, Entry::kManifest)}),
                          manifestOf(2, {makeEntry("f", 1), makeEntry("m", 2, Entry::kManifest)})),
              1);
    EXPECT_EQ(out.shape(), "added[z:1] updated[F:77,m:2] skipped[f:1] pruned[] orphaned[]");
    EXPECT_EQ(out.compare(manifestOf(1, {makeEntry("f", 1)}), manifestOf(2, {makeEntry("f", 3)})), 2);
    EXPECT_EQ(keys(out.updated), "F:77,m:2");
}

} // namespace manifestfiletest
