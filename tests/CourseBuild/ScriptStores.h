// What the script tests of the course builder share: a build context whose script step runs the build tree's
// tools against the program's own compiled script classes, and the file-system stores the program reads
// classes from (the program's samples store, a built course's store) on the default search path, read as
// loose files at their revisions, as the program reads them, for as long as a ScopedScriptStores lives.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "CourseBuild/CourseBuild.h"
#include "Net/Transport/NetApp.h"
#include "Res/Files/ASFileSystem.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "TestSupport/CourseServerProcess.h"
#include "TestSupport/RunProgram.h"

namespace coursebuildtest {

// javac's classes of the program's scripts (what courses compile against) and the program's store of them.
inline std::string programClassFolder() {
    return testsupport::buildTree() + "/src/KelvoryApp/scripts/javac";
}
inline std::string programStore() {
    return testsupport::buildTree() + "/bin/samples";
}

// Sets `ctx` up for the script step from `source` into `output` (whose store folder is made).
inline void forScripts(coursebuild::BuildContext& ctx, const std::filesystem::path& source,
                       const std::filesystem::path& output) {
    ctx.source = source;
    ctx.output = output;
    ctx.classconv = testsupport::sourceDir() + "/tools/classconv.py";
    ctx.classpath = programClassFolder();
    // The program's store: the step checks the course's classes against the classes there.
    ctx.programStore = programStore();
    std::filesystem::create_directories(ctx.store());
}

class ScopedScriptStores {
public:
    // The stores at `roots`, searched in that order.
    explicit ScopedScriptStores(const std::vector<std::string>& roots)
        : m_packFiles(NetApp::sm_usePackFiles) {
        NetApp::sm_usePackFiles = false;
        QXString<char> list;
        for (size_t i = 0; i < roots.size(); ++i) {
            const QXString<char> name = QXString<char>("scriptStore") + std::to_string(i).c_str();
            m_stores.emplace_back(new ASFileSystem(QXString<char>(roots[i].c_str()), 1000));
            AssetStoreMgr::registerStore(name, m_stores.back().get());
            list += (i == 0 ? "" : " ") + name;
        }
        AssetStoreMgr::StoreConfig config;
        AssetStoreMgr::registerPath("default", list, config);
    }
    ~ScopedScriptStores() {
        AssetStoreMgr::unregisterPath("default");
        for (const auto& store : m_stores)
            AssetStoreMgr::unregisterStore(store.get());
        NetApp::sm_usePackFiles = m_packFiles;
    }
    ScopedScriptStores(const ScopedScriptStores&) = delete;
    ScopedScriptStores& operator=(const ScopedScriptStores&) = delete;

private:
    bool m_packFiles;
    std::vector<CountedPointer<ASFileSystem>> m_stores;
};

} // namespace coursebuildtest
