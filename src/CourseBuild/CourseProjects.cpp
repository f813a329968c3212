// The asset-project step, run once the store holds the course's assets. Every run-time scene (QX\<P>\<N>.irt)
// and asset bag (QX\<P>\<N>.iab) of the store becomes an asset descriptor of its project P (name, revision as
// the store records it, type); the program's asset projects load these descriptors from the server's
// "Supervisor" interface. Written to the built course:
//   course.ini [Projects]  every project name with its oid, "/" (the root project) among them
//   projects/<oid>         the project's data: one Request message, gzip-compressed, holding the root's
//   project
//                          list (name -> oid) or the project's descriptors
// Each descriptor carries the dependencies its file's header names, as the program's own descriptors do once
// it has read a header: the script classes (descriptors of their class files) and the asset bags (descriptors
// of the bags, with the keys named). A program that learns of a scene from its project fetches the scene, its
// classes and its bags in one first pass, before it has the scene's file to read.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/CourseOids.h"
#include "CourseBuild/CourseServedData.h"
#include "Net/Wire/Request.h"
#include "Res/Assets/IAssetDesc.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Res/Assets/ProjBagVer.h"
#include "Res/Files/ASFileSystem.h"
#include "Res/Streams/ResStorage.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/ThreadFixupMapGuard.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

namespace coursebuild {

namespace {

struct ProjectStoreAsset {
    std::string storeName; // "QX/<P>/<N>.irt"
    std::string name;      // "<P>.<N>"
    KeyAssetFile::supportedType type;
};

// The run-time scenes and asset bags below the store's QX folder, in the order of their store names.
std::vector<ProjectStoreAsset> projectStoreAssetsOf(const std::filesystem::path& store) {
    std::vector<ProjectStoreAsset> assets;
    std::error_code error;
    if (!std::filesystem::is_directory(store / "QX", error))
        return assets;
    for (auto at = std::filesystem::recursive_directory_iterator(store / "QX", error);
         !error && at != std::filesystem::recursive_directory_iterator(); at.increment(error)) {
        if (!at->is_regular_file())
            continue;
        const std::string extension = at->path().extension().string();
        if (extension != ".irt" && extension != ".iab")
            continue;
        ProjectStoreAsset asset;
        asset.storeName = at->path().lexically_relative(store).generic_string();
        asset.name = at->path().lexically_relative(store / "QX").replace_extension().generic_string();
        std::replace(asset.name.begin(), asset.name.end(), '/', '.');
        asset.type = extension == ".irt" ? KeyAssetFile::kSceneRuntime : KeyAssetFile::kAssetBagRuntime;
        assets.push_back(std::move(asset));
    }
    std::sort(assets.begin(), assets.end(), [](const ProjectStoreAsset& a, const ProjectStoreAsset& b) {
        return a.storeName < b.storeName;
    });
    return assets;
}

QXString<char> projectText(const std::string& s) {
    return QXString<char>(s.c_str());
}

// The dependencies the file's header names, added to its descriptor: every script class, and every asset bag
// (one descriptor per bag across the course, from `bags`) with the keys the header names of it.
void addHeaderDependencies(IAssetDesc& desc, AssetFileHandle& file,
                           std::map<std::string, CountedPointer<IAssetDesc>>& bags) {
    ResStorage stream(file, false);
    KeyAssetFile header(stream, file.revision(), desc.m_type);
    ProjectBagVersionList named;
    header.GetProjBags(named, UniqueString::GetEmpty());
    for (const ProjBagVer& bag : named) {
        if (bag.m_project == nullptr || bag.m_bag == nullptr)
            continue;
        const std::string name = std::string(bag.m_project->c_str()) + "." + bag.m_bag->c_str();
        CountedPointer<IAssetDesc>& bagDesc = bags[name];
        if (!bagDesc)
            bagDesc = CountedPointer<IAssetDesc>(
                new IAssetDesc(projectText(name), bag.m_version, KeyAssetFile::kAssetBagRuntime));
        desc.AddDependency(QXString<char>(),
                           CountedPointer<IAssetDescSubset>(new IAssetDescSubset(bagDesc, bag.m_keys)));
    }
    for (const ClassVersion& cls : header.classes()) {
        if (!cls.isClass || cls.name == nullptr)
            continue;
        CountedPointer<IAssetDesc> classDesc(
            new IAssetDesc(*cls.name, cls.version, KeyAssetFile::kScriptClass));
        desc.AddDependency(QXString<char>(),
                           CountedPointer<IAssetDescSubset>(new IAssetDescSubset(classDesc)));
    }
}

} // namespace

bool buildProjects(BuildContext& ctx) {
    ASFileSystem store(projectText(ctx.store().string()), 256);
    std::map<std::string, std::list<CountedPointer<IAssetDesc>>> projects;
    std::map<std::string, CountedPointer<IAssetDesc>> bags;
    bool ok = true;
    for (const ProjectStoreAsset& asset : projectStoreAssetsOf(ctx.store())) {
        QXString<char> project;
        IAssetDescKey::GetProjectName(projectText(asset.name), project);
        if (project == projectText(asset.name)) {
            ok = ctx.fail(ctx.store() / asset.storeName, "is in no project (QX/<project>/<name>)");
            continue;
        }
        CountedPointer<AssetFileHandle> file = store.open(FileVer(projectText(asset.storeName), 0, 0), false);
        if (!file) {
            ok = ctx.fail(ctx.store() / asset.storeName, "cannot be read from the store");
            continue;
        }
        CountedPointer<IAssetDesc> desc(
            new IAssetDesc(projectText(asset.name), file->revision(), asset.type));
        // A file whose header cannot be read goes without dependencies: the program reads them from the
        // header itself once it has the file.
        try {
            addHeaderDependencies(*desc, *file, bags);
        } catch (const IException&) {
        }
        projects[project.c_str()].push_back(desc);
    }
    if (!ok)
        return false;

    CourseOids oids;
    std::map<QXString<char>, unsigned int> list;
    auto claim = [&](const std::string& name) {
        const uint32_t oid = CourseOids::of("project:" + name);
        std::string holder;
        if (!oids.claim(oid, "the project " + name, holder))
            return ctx.fail(ctx.output / "course.ini",
                            "the project " + name + " has the oid " + std::to_string(oid) + ", as " + holder);
        ctx.courseIni->insert("Projects", projectText(name), IVariant(projectText(std::to_string(oid))));
        return true;
    };
    const uint32_t root = CourseOids::of("project:/");
    ok = claim("/");
    for (auto& [name, descs] : projects) {
        ok = claim(name) && ok;
        list[projectText(name)] = CourseOids::of("project:" + name);
    }
    if (!ok)
        return false;

    const std::filesystem::path folder = ctx.output / "projects";
    {
        Request message("Supervisor", "project");
        message << list;
        ok = writeBuiltFile(ctx, folder / std::to_string(root), gzipMessage(message));
    }
    for (const auto& [name, descs] : projects) {
        ThreadFixupMapGuard numbering(AThreadFixupMap::kCleanDefault);
        Request message("Supervisor", "project");
        message << descs;
        ok =
            writeBuiltFile(ctx, folder / std::to_string(list[projectText(name)]), gzipMessage(message)) && ok;
    }
    return ok;
}

} // namespace coursebuild
