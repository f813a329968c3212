// Cached objects: the check value of a 1 MiB object against zlib's crc32 of the same encoded bytes, and
// writing 10,000 objects into the SQLite store against a raw SQLite loop running the same transaction per
// object (delete the rows of the type and name, insert the record) with the same record bytes and the same
// index on (type, name), in one run; and against the same loop enciphering each row as the store must (a fresh
// salt per record), with Crypto++'s own encryptor of the record format.
#include <cryptopp/default.h>
#include <cryptopp/filters.h>
#include <sqlite3.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"
#include "Support/BenchScratch.h"

#include "NetClient/ACOStore.h"
#include "NetClient/ACachedObjectProxy.h"
#include "NetClient/IAdmin.h"
#include "Utils/Config/MemoryConfigFile.h"
#include "Utils/Storage/MemStorage.h"

namespace {

constexpr int kObjectRows = 10000;

// A cache folder of this run, with the SQLite store open in it.
struct CachedObjectBenchSetup {
    CachedObjectBenchSetup() {
        std::string patternText = benchsupport::tmpDir() + "/cached_object_benchXXXXXX";
        char* pattern = patternText.data();
        folder = mkdtemp(pattern);
        IAdmin::sm_cacheRootDir = (folder + "/cache").c_str();
        std::filesystem::create_directories(folder + "/cache");
        MemoryConfigFile config(true);
        config.insert("CachedObject", "type", IVariant(QXString<char>("sqlite")));
        config.insert("CachedObject", "name", IVariant(QXString<char>("bench_objects")));
        config.insert("CachedObject", "filename", IVariant(QXString<char>(folder + "/cache/objects.db")));
        ACachedObjectProxy::initialize(config);
    }
    ~CachedObjectBenchSetup() {
        ACachedObjectProxy::deinitialize();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
};

CachedObjectBenchSetup& benchSetup() {
    static CachedObjectBenchSetup setup;
    return setup;
}

CountedPointer<CachedObjectProxy> megabyteProxy() {
    benchSetup();
    CountedPointer<CachedObjectProxy> p(
        new CachedObjectProxy(AuthToken(1, "t"), "AGData", "CachedObjectProxy"));
    (*p->m_modules)["Big"] = IVariant(QXString<char>(std::string(1 << 20, 'x')));
    return p;
}

void BM_CachedObjectCrc32OneMiB(benchmark::State& state) {
    CountedPointer<CachedObjectProxy> p = megabyteProxy();
    for (auto _ : state)
        benchmark::DoNotOptimize(p->crc32());
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}

void BM_ZlibCrc32OneMiB(benchmark::State& state) {
    CountedPointer<CachedObjectProxy> p = megabyteProxy();
    MemStorage encoded(true);
    for (const auto& [name, value] : *p->m_modules)
        encoded << name << value;
    const ByteString& bytes = encoded.m_buffer;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}

// A small learner's object: a few modules of values.
CountedPointer<CachedObjectProxy> rowProxy() {
    benchSetup();
    CountedPointer<CachedObjectProxy> p(
        new CachedObjectProxy(AuthToken(1, "t"), "AGData", "CachedObjectProxy"));
    for (int i = 0; i < 8; ++i)
        (*p->m_modules)["Module" + std::to_string(i)] = IVariant(i * 1000);
    return p;
}

void BM_WriteDataTenThousandRows(benchmark::State& state) {
    CountedPointer<CachedObjectProxy> p = rowProxy();
    for (auto _ : state) {
        for (uint32_t oid = 1; oid <= kObjectRows; ++oid) {
            p->m_header = ACachedObjectProxy::DataHeader{oid, 1, 0, 0};
            QX::MutexLock hold(ACachedObjectProxy::sm_copLock);
            if (!ACachedObjectProxy::sm_coStoreImpl->writeData(p.get()))
                state.SkipWithError("writeData failed");
        }
    }
}

// The raw SQLite loop; with `encipher`, each row's body is enciphered in the loop by Crypto++'s own
// DefaultEncryptorWithMAC (the record format's cipher: a fresh salt and its key derivation per message), as
// the store does, instead of once before the loop.
void rawSQLiteRows(benchmark::State& state, bool encipher) {
    CountedPointer<CachedObjectProxy> p = rowProxy();
    // The same record bytes the store writes (enciphered once here, outside the loop).
    std::vector<ByteString> records;
    for (uint32_t oid = 1; oid <= kObjectRows; ++oid) {
        p->m_header = ACachedObjectProxy::DataHeader{oid, 1, 0, 0};
        records.push_back(ACOStore::encodeRecord(*p));
    }
    const ByteString body = ACOStore::encodeBody(*p->m_modules, {});
    const std::string passphrase(16, 'k');
    ByteString enciphered;
    sqlite3* db = nullptr;
    const std::string file = benchSetup().folder + (encipher ? "/raw_enciphered.db" : "/raw.db");
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA cache_size = 2000; PRAGMA "
                 "temp_store = 2;",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE cached_objects ( type text,name text,data blob ); CREATE INDEX "
                 "cached_objects_type_name ON cached_objects (type, name);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "DELETE FROM cached_objects WHERE name = ? AND type = ?", -1, &remove, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO cached_objects (data, name, type) VALUES (?, ?, ?)", -1, &insert,
                       nullptr);
    for (auto _ : state) {
        for (uint32_t oid = 1; oid <= kObjectRows; ++oid) {
            char name[16];
            std::snprintf(name, sizeof name, "%08x", oid);
            const ByteString* record = &records[oid - 1];
            if (encipher) {
                enciphered.assign(record->data(), 16); // the clear header
                CryptoPP::DefaultEncryptorWithMAC cipher(
                    passphrase.c_str(), new CryptoPP::StringSinkTemplate<ByteString>(enciphered));
                cipher.Put(body.data(), body.size());
                cipher.MessageEnd();
                record = &enciphered;
            }
            sqlite3_exec(db, "begin immediate transaction;", nullptr, nullptr, nullptr);
            sqlite3_bind_text(remove, 1, name, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(remove, 2, "AGData", -1, SQLITE_STATIC);
            sqlite3_step(remove);
            sqlite3_reset(remove);
            sqlite3_bind_blob(insert, 1, record->data(), static_cast<int>(record->size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, name, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, "AGData", -1, SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            sqlite3_exec(db, "end transaction;", nullptr, nullptr, nullptr);
        }
    }
    sqlite3_finalize(remove);
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

void BM_RawSQLiteTenThousandRows(benchmark::State& state) {
    rawSQLiteRows(state, false);
}

void BM_RawSQLiteEncipheredTenThousandRows(benchmark::State& state) {
    rawSQLiteRows(state, true);
}

} // namespace

BENCHMARK(BM_CachedObjectCrc32OneMiB);
BENCHMARK(BM_ZlibCrc32OneMiB);
BENCHMARK(BM_WriteDataTenThousandRows)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RawSQLiteTenThousandRows)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RawSQLiteEncipheredTenThousandRows)->Unit(benchmark::kMillisecond)->Iterations(2);

namespace {
const benchratio::Pair g_crcPair("BM_CachedObjectCrc32OneMiB", "BM_ZlibCrc32OneMiB");
const benchratio::Pair g_rowsPair("BM_WriteDataTenThousandRows/iterations:2",
                                  "BM_RawSQLiteTenThousandRows/iterations:2");
const benchratio::Pair g_encipheredRowsPair("BM_WriteDataTenThousandRows/iterations:2",
                                            "BM_RawSQLiteEncipheredTenThousandRows/iterations:2");
} // namespace
