/*
 * Keeps a process-wide map from file type to factory, guarded by one mutex. Factories enter
 * themselves on construction and leave on destruction, and the three global objects at the end
 * fill the map during static initialisation. find() returns a bare pointer and holds the lock only
 * for the lookup, so the factory must outlive its use by the caller.
 */
#include "Utils/Files/IFileFactory.h"

#include <map>
#include <mutex>

#include "Utils/Files/IFileFStream.h"
#include "Utils/Files/IFileUnix.h"

namespace {

// The registry, made on first use so that factories of any unit may register during static initialisation.
struct Registry {
    std::mutex mutex;
    std::map<IFile::Type, IFileFactory*> factories;
};

Registry& registry() {
    static Registry* r = new Registry; // never destroyed: factories leave it during static destruction
    return *r;
}

} // namespace

IFileFactory::IFileFactory(IFile::Type type) : m_type(type) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.mutex);
    r.factories[type] = this;
}

IFileFactory::~IFileFactory() {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.mutex);
    auto it = r.factories.find(m_type);
    // A later factory of the same type may have taken over the entry. If B replaced A, destroying
    // A must leave B registered, hence the pointer comparison.
    if (it != r.factories.end() && it->second == this)
        r.factories.erase(it);
}

IFileFactory* IFileFactory::find(IFile::Type type) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.mutex);
    auto it = r.factories.find(type);
    return it == r.factories.end() ? nullptr : it->second;
}

bool IFileFactory::remove(const QXString<char>& path) {
    return IFile::remove(path);
}

bool IFileFactory::exists(const QXString<char>& path) {
    return IFile::exists(path);
}

bool IFileFactory::accessible(const QXString<char>& path, int32_t attributes) {
    return IFile::accessible(path, attributes);
}

uint64_t IFileFactory::size(const QXString<char>& path) {
    return IFile::size(path);
}

bool IFileFactory::rename(const QXString<char>& from, const QXString<char>& to) {
    return IFile::rename(from, to);
}

IFileFactoryFStream::IFileFactoryFStream() : IFileFactoryFStream(IFile::TypeBinaryStream, 'b') {}

IFileFactoryFStream::IFileFactoryFStream(IFile::Type type, char suffix)
    : IFileFactory(type), m_translateMode(suffix) {}

IFile* IFileFactoryFStream::create() {
    // Held as the concrete type because translateMode() is not part of IFile. The suffix has to be
    // set before the caller opens the file, since open() builds the mode string from it.
    IFileFStream* file = new IFileFStream;
    file->translateMode(m_translateMode);
    return file;
}

void IFileFactoryFStream::destroy(IFile* file) {
    // IFile's virtual destructor makes this run the derived one, which closes a stream still open
    // and owned.
    delete file;
}

IFileFactoryUnix::IFileFactoryUnix() : IFileFactory(IFile::TypeUnix) {}

IFile* IFileFactoryUnix::create() {
    return new IFileUnix;
}

void IFileFactoryUnix::destroy(IFile* file) {
    delete file;
}

IFileFactoryFStream defaultFileFact(IFile::TypeBinaryStream, 'b');
IFileFactoryFStream textFileFact(IFile::TypeTextStream, 't');
IFileFactoryUnix unixFileFact;
