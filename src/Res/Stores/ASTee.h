// ASTee: a local store standing in a chain for two or more others (its delegates). Every operation goes to
// every delegate in order; the first, the primary, gives the answers, the others receive the same calls (or
// scratch arguments) so that their answers and speed can be compared in the debug log while the system runs
// on the primary alone. AssetFileHandleTee does the same for the handles the delegates hand out.
#pragma once

#include <cstdint>
#include <vector>

#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/LocalStore.h"
#include "Utils/Threads/Mutex.h"

class AssetFileHandleTee : public AssetFileHandle {
public:
    // Empty name; revision and size as given (0 from the tee store).
    AssetFileHandleTee(uint32_t revision, uint32_t size);
    ~AssetFileHandleTee() override;

    // Appends the handle of the next delegate store. A null handle keeps that delegate's place (its store
    // has no such file) and is never called.
    void addDelegate(const CountedPointer<AssetFileHandle>& handle);
    // The handle made by the delegate store at `index`, or null.
    CountedPointer<AssetFileHandle> delegateAt(size_t index) const;

    int32_t Save(const unsigned char* data, int32_t len) override;
    int32_t Load(unsigned char* data, int32_t len) override;
    // Both log one line with the primary's and the last secondary's times in milliseconds.
    int32_t FileSeekRead(unsigned char* data, int32_t len, int32_t offset) override;
    int32_t FileSeekWrite(const unsigned char* data, int32_t len, int32_t offset) override;
    void MarkEOF() override;
    uint32_t revision() const override;
    uint32_t size() const override;
    uint32_t bytesWritten() const override;
    Storage& streamOut(Storage& s) override;
    // The primary reads its numbers from `s`; the others are left as they are.
    Storage& streamIn(Storage& s) override;
    void markInvalid() override;
    // -999 without a primary.
    int32_t read(unsigned char*& data, int32_t len, int32_t offset) override;

private:
    std::vector<CountedPointer<AssetFileHandle>> snapshot() const;
    AssetFileHandle* primaryHandle() const;

    mutable QX::Mutex m_handleLock;
    std::vector<CountedPointer<AssetFileHandle>> m_delegates;
};

class ASTee : public LocalStore {
public:
    ASTee();
    ~ASTee() override;

    void addDelegate(const CountedPointer<LocalStore>& store);

    // Registers the maker of the "tee" store type with the store factory (primary, then secondary).
    static void registerStoreKind();

    bool isStoreEnabled() const override;
    void preLoad(AssetStoreChain& chain, AssetGroup& group) override;
    // A tee handle holding each delegate's handle in delegate order; null when the primary has no file.
    CountedPointer<AssetFileHandle> open(const FileVer& ver, bool acceptPartial) override;
    bool isLocalStore() const override;
    bool isFileStore() const override;
    bool dir(FileVer& ver) override;
    bool dir(FileVerList& list) override;
    bool publishFile(AssetStoreChain& chain, const QX::FileInfo& info) override;
    uint32_t publishingIncrement() const override;
    void publishingIncrement(uint32_t increment) override;
    void flushCache(unsigned flags) override;
    CountedPointer<AssetFileHandle> create(const FileVer& ver) override;
    bool isWriteable() const override;
    bool remove(const FileVer& ver) override;
    bool files(const QXString<char>& dir, std::vector<QXString<char>>& out) override;
    // Each delegate receives the handles it made itself (taken out of the tee handles).
    bool done(const std::vector<CountedPointer<AssetFileHandle>>& handles) override;
    void requested(const FileVer& ver) override;

private:
    std::vector<CountedPointer<LocalStore>> snapshot() const;
    template <class Open> CountedPointer<AssetFileHandle> teeHandle(Open open);

    mutable QX::Mutex m_storeLock;
    std::vector<CountedPointer<LocalStore>> m_delegates;
};
