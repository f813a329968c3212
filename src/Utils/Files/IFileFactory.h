// IFileFactory: makers of unopened files, one per file type, entered in a process-wide registry by type. Use
// as create(), then open(...) on the file, then destroy(file) on the same factory.
#pragma once

#include "Utils/Files/IFile.h"

class IFileFactory {
public:
    // Enters this factory in the registry under `type`, replacing an earlier factory of the same type.
    explicit IFileFactory(IFile::Type type);
    // Leaves the registry when it is still the entry of its type.
    virtual ~IFileFactory();

    IFileFactory(const IFileFactory&) = delete;
    IFileFactory& operator=(const IFileFactory&) = delete;

    // A new unopened file, owned by the caller.
    virtual IFile* create() = 0;
    // Deletes a file this factory made; null is ignored.
    virtual void destroy(IFile* file) = 0;
    // The same as the static IFile operations of these names.
    virtual bool remove(const QXString<char>& path);
    virtual bool exists(const QXString<char>& path);
    virtual bool accessible(const QXString<char>& path, int32_t attributes);
    virtual uint64_t size(const QXString<char>& path);
    virtual bool rename(const QXString<char>& from, const QXString<char>& to);

    IFile::Type type() const noexcept { return m_type; }

    // The registered factory of `type`, or null. The registry does not own its factories.
    static IFileFactory* find(IFile::Type type);

protected:
    IFile::Type m_type;
};

// Makes IFileFStream files with the factory's mode suffix.
class IFileFactoryFStream : public IFileFactory {
public:
    // Type TypeBinaryStream, suffix 'b'.
    IFileFactoryFStream();
    IFileFactoryFStream(IFile::Type type, char suffix);

    // A closed IFileFStream with this factory's suffix.
    IFile* create() override;
    void destroy(IFile* file) override;

protected:
    char m_translateMode;
};

// Makes IFileUnix files; type TypeUnix.
class IFileFactoryUnix : public IFileFactory {
public:
    IFileFactoryUnix();

    IFile* create() override;
    void destroy(IFile* file) override;
};

// The three factories entered at static initialisation.
extern IFileFactoryFStream defaultFileFact; // TypeBinaryStream, 'b'
extern IFileFactoryFStream textFileFact;    // TypeTextStream, 't'
extern IFileFactoryUnix unixFileFact;       // TypeUnix
