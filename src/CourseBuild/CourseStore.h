// CourseStore: the built course's asset store (a file-system store at BuildContext::store()) as the course
// builder's steps use it: files written whole at a revision (recorded beside them, as downloads are), and
// the revision of a file another step wrote. While a step needs the program's own readers to open assets by
// name (the sound readers, ResStorage), `OnSearchPath` puts the store on the default search path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class ASFileSystem;

namespace coursebuild {

class CourseStore {
public:
    explicit CourseStore(const std::filesystem::path& root);
    ~CourseStore();
    CourseStore(const CourseStore&) = delete;
    CourseStore& operator=(const CourseStore&) = delete;

    // Writes `bytes` as the whole file `name` ("\" between folders) at `revision`; false with the reason.
    bool write(const std::string& name, uint32_t revision, const ByteString& bytes, std::string& error);
    // The revision of the complete file `name`, or 0 when the store has none.
    uint32_t revision(const std::string& name);
    bool has(const std::string& name) { return revision(name) != 0; }

    ASFileSystem& store() { return *m_store; }

    // Holds the store on the default search path (alone) for its lifetime.
    class OnSearchPath {
    public:
        explicit OnSearchPath(CourseStore& store);
        ~OnSearchPath();
        OnSearchPath(const OnSearchPath&) = delete;
        OnSearchPath& operator=(const OnSearchPath&) = delete;

    private:
        CourseStore& m_store;
    };

private:
    CountedPointer<ASFileSystem> m_store;
};

} // namespace coursebuild
