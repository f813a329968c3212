// Fuzz target for the two stores that keep their data in an SQLite database file: the asset file store (its
// catalogue, directory listings and each file's bytes) and the asset-project cache (each project's row and
// its dependency rows). The input is a database file as a damaged disk or another writer may have left it;
// it is written into a folder of this run and opened by the store as at start-up, then read through, and a
// new entry is written and removed again. Nothing may crash or raise; a file the store opens never gives more
// bytes than its size; only IException may come out.
//
// Input: one byte (bit 0: the project cache, else the asset store), then the database file. Seeds: databases
// the stores themselves wrote (ORRINDAL_FUZZ_WRITE_SEEDS=<folder> sqlite_store_fuzz writes them).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Res/Projects/SQLiteAssetProjectStore.h"
#include "Res/Stores/ASSQLite.h"
#include "Support/FuzzSupport.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Log/AppLog.h"
#include "Utils/SQLite/SQLiteDB.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace {

const std::string& sqliteFuzzFolder() {
    static const std::string folder = fuzzsupport::makeTempFolder("sqlite_store_fuzz_");
    return folder;
}

SmartPointer<SQLiteConnectionInfo> sqliteFuzzInfo(const char* name, const std::string& file) {
    SmartPointer<SQLiteConnectionInfo> info(new SQLiteConnectionInfo);
    info->name(name);
    info->fileName(file.c_str());
    return info;
}

void sqliteFuzzWrite(const std::string& file, const uint8_t* data, size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

ByteString sqliteFuzzRead(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ByteString(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

void sqliteFuzzAssets(const std::string& file) {
    CountedPointer<ASSQLite> store(new ASSQLite(sqliteFuzzInfo("fuzzassets", file)));
    FileVerRegistry catalogue;
    store->allFiles(catalogue);
    std::vector<FileVer> entries;
    catalogue.copyTo(entries);
    unsigned char buffer[4096];
    for (const FileVer& entry : entries) {
        std::vector<QXString<char>> names;
        store->files(ASFileTable::getDirPart(entry.name), names);
        for (bool partial : {false, true}) {
            CountedPointer<AssetFileHandle> handle = store->open(FileVer(entry.name, 0, 0), partial);
            if (!handle)
                continue;
            const uint32_t size = handle->size();
            for (int32_t offset = 0; offset < 1 << 16 && static_cast<uint32_t>(offset) < size;
                 offset += sizeof buffer) {
                unsigned char* into = buffer;
                const int32_t got = handle->read(into, sizeof buffer, offset);
                if (got > static_cast<int32_t>(sizeof buffer) || (got > 0 && uint64_t(offset) + got > size))
                    __builtin_trap();
            }
        }
    }
    const FileVer added("fuzz/added.bin", 2, 6);
    if (CountedPointer<AssetFileHandle> handle = store->create(added)) {
        handle->FileSeekWrite(reinterpret_cast<const unsigned char*>("ABCDEF"), 6, 0);
        handle->MarkEOF();
    }
    store->remove(added);
    store = CountedPointer<ASSQLite>();
    SQLiteDB::unregisterDB("fuzzassets");
}

void sqliteFuzzProjects(const std::string& file) {
    SmartPointer<SQLiteAssetProjectStore> store(
        new SQLiteAssetProjectStore(sqliteFuzzInfo("fuzzprojects", file)));
    if (store->Init()) {
        QXString<char> name;
        uint32_t crc = 0, version = 0, oid = 0;
        OidSet dependencies;
        for (uint32_t candidate : {0u, 1u, 2u, 3u, 5u, 7u, 0x80000007u}) {
            MemStorage data(true);
            store->loadProj(candidate, name, crc, version, data, dependencies);
            store->loadProjInfo(candidate, name, crc, version, dependencies, true);
            store->dataExists(candidate);
        }
        for (const char* known : {"/", "lessons", "Lesson"})
            store->loadProjOid(known, oid);
        MemStorage data(ByteString(4, 'd'), false);
        OidSet depends;
        depends.insert(3);
        store->updateProj(9, "added", 1, 1, data, depends);
        store->updateProjOid("added", 11);
        store->eraseProj(11);
        store->eraseProj(9);
    }
    store = SmartPointer<SQLiteAssetProjectStore>();
    SQLiteDB::unregisterDB("fuzzprojects");
}

fuzzsupport::Seeds sqliteFuzzSeeds() {
    fuzzsupport::Seeds seeds;
    const std::string folder = sqliteFuzzFolder();
    {
        const std::string file = folder + "/assets_seed.db";
        CountedPointer<ASSQLite> store(new ASSQLite(sqliteFuzzInfo("seedassets", file)));
        const std::string text = "one two three four";
        for (const FileVer& ver : {FileVer("sounds/a1.wav", 3, 18), FileVer("b.png", 1, 18)}) {
            CountedPointer<AssetFileHandle> handle = store->create(ver);
            handle->FileSeekWrite(reinterpret_cast<const unsigned char*>(text.data()), 18, 0);
        }
        // A download that stopped half-way.
        store->create(FileVer("scenes/c.scn", 2, 40))
            ->FileSeekWrite(reinterpret_cast<const unsigned char*>(text.data()), 10, 0);
        store = CountedPointer<ASSQLite>();
        SQLiteDB::unregisterDB("seedassets");
        seeds.emplace_back("assets", ByteString(1, 0) + sqliteFuzzRead(file));
    }
    {
        const std::string file = folder + "/projects_seed.db";
        SmartPointer<SQLiteAssetProjectStore> store(
            new SQLiteAssetProjectStore(sqliteFuzzInfo("seedprojects", file)));
        store->Init();
        OidSet depends;
        depends.insert(5);
        depends.insert(7);
        MemStorage root(ByteString(30, 'r'), false), lesson(ByteString(12, 'l'), false);
        store->updateProj(3, "/", 0x1234, 2, root, depends);
        store->updateProj(0x80000007u, "lessons", 0xFFFFFFFFu, 4, lesson, OidSet());
        store->updateProjOid("Lesson", 5);
        store = SmartPointer<SQLiteAssetProjectStore>();
        SQLiteDB::unregisterDB("seedprojects");
        seeds.emplace_back("projects", ByteString(1, 1) + sqliteFuzzRead(file));
    }
    return seeds;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    AppLog::setMaxLogLevel(-1);
    fuzzsupport::writeSeedsIfAsked(sqliteFuzzSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1 << 20))
        return 0;
    const std::string file = sqliteFuzzFolder() + "/store.db";
    sqliteFuzzWrite(file, data + 1, size - 1);
    // Journals a previous input may have left would be rolled into this one.
    std::remove((file + "-journal").c_str());
    std::remove((file + "-wal").c_str());
    std::remove((file + "-shm").c_str());
    try {
        if (data[0] & 1)
            sqliteFuzzProjects(file);
        else
            sqliteFuzzAssets(file);
    } catch (const IException&) {
    }
    return 0;
}
