// The packs step: the built store becomes the pack files and the global manifest of one pack-cache context,
// laid out under packs/ exactly as a program's pack cache holds them (the HTTP server maps both request forms
// of the HTTP store onto these paths):
//   packs/<context>/global.manifest.md5                 the manifest's MD5, as text
//   packs/<context>/global.<md5>.manifest               the manifest (gzip)
//   packs/<context>/packs/<Project>_<Scene>_scene.<md5>.pack   a scene and the media its header names
//   packs/<context>/packs/<Project>_<Bag>_bag.<md5>.pack       an asset bag and the media its header names
//   packs/<context>/classpacks/<package>.<md5>.classpack      the script classes of one package
//   packs/<context>/routing/<entry name>.<md5>.start           an entry point's routing (routing/<entry
//   name>) packs/<context>/routing/Deferred<oid>.<md5>.node           a graph definition's
//   (routing/Deferred<oid>)
// The routing files are the routing step's bytes as they are: a program in pack mode reads the same streams
// from them as the "Supervisor" interface serves, also without the server once it has them in its cache.
// The program's own store, when the build names one, is packed the same way beside the course's store (a
// scene, bag or class both hold goes in as the course's): a program using pack files finds its common assets
// only in packs. A scene pack depends on the packs of the asset bags that the scene's header lists. The
// context and the manifest's MD5 go into course.ini, section [Packs], keys "Context" and "GlobalManifest":
// the server answers the program's question for the manifest's checksum from there.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/ManifestWriter.h"
#include "CourseBuild/PackFileWriter.h"
#include "Platform/FileBytes.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Res/Files/ASFileSystem.h"
#include "Res/Streams/ResStorage.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Crypto/FileMd5.h"
#include "Utils/Crypto/GzipMessage.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

namespace coursebuild {

namespace {

namespace fs = std::filesystem;

bool isStoreBookkeeping(const std::string& leaf) {
    return leaf == ASFileSystem::s_idxFile || leaf.rfind(ASFileSystem::s_tempFilePrefix, 0) == 0;
}

std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

bool readStoreFile(const fs::path& path, std::string& bytes) {
    return Platform::ReadFileBytes(path.string(), bytes);
}

// A scene or asset bag of a store: QX/<project>/<name>.irt (.iab).
struct StoredGraph {
    fs::path store;
    std::string project;
    std::string name;
    bool bag = false;
    fs::path file;
    std::string assetName; // the loose name, "QX\<project>\<name>.irt"
};

// The stores packed: the course's, then the program's own when there is one.
std::vector<fs::path> packedStores(const BuildContext& ctx) {
    std::vector<fs::path> stores{ctx.store()};
    if (!ctx.programStore.empty())
        stores.push_back(ctx.programStore);
    return stores;
}

// Every scene and asset bag under a store's QX folder, in name order.
bool findGraphs(BuildContext& ctx, const fs::path& storeRoot, std::vector<StoredGraph>& graphs) {
    const fs::path root = storeRoot / "QX";
    std::error_code error;
    if (!fs::is_directory(root, error))
        return true;
    std::set<fs::path> projects;
    for (const auto& entry : Platform::FolderEntries(root, error))
        if (entry.is_directory(error))
            projects.insert(entry.path());
    bool ok = true;
    for (const fs::path& project : projects) {
        std::set<fs::path> files;
        for (const auto& entry : Platform::FolderEntries(project, error))
            files.insert(entry.path());
        for (const fs::path& file : files) {
            const std::string leaf = file.filename().string();
            const std::string extension = file.extension().string();
            if (isStoreBookkeeping(leaf))
                continue;
            if (extension != ".irt" && extension != ".iab") {
                ok = ctx.fail(file,
                              "neither a scene (.irt) nor an asset bag (.iab): it cannot go into a pack");
                continue;
            }
            StoredGraph graph;
            graph.store = storeRoot;
            graph.project = project.filename().string();
            graph.name = file.stem().string();
            graph.bag = extension == ".iab";
            graph.file = file;
            graph.assetName = "QX\\" + graph.project + "\\" + leaf;
            graphs.push_back(std::move(graph));
        }
    }
    if (error)
        return ctx.fail(root, "cannot list: " + error.message());
    return ok;
}

// The name under which the program asks the packs for a scene or a bag ("scenegraphs\<project>_<name>.irt",
// lower case).
std::string packedGraphName(const StoredGraph& graph) {
    return "scenegraphs\\" + asciiLower(graph.project + "_" + graph.name + (graph.bag ? ".iab" : ".irt"));
}

// Writes `bytes` into `folder` as <prefix>.<md5><suffix>; the MD5 into `md5`.
bool writeByMd5(BuildContext& ctx, const fs::path& folder, const std::string& prefix,
                const std::string& suffix, const std::string& bytes, std::string& md5) {
    std::error_code error;
    fs::create_directories(folder, error);
    const fs::path temporary = folder / (prefix + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out.flush())
            return ctx.fail(temporary, "cannot write");
    }
    QXString<char> hex;
    if (!Security::fileMd5Hex(QXString<char>(temporary.string()), hex))
        return ctx.fail(temporary, "cannot read back");
    md5 = std::string(hex);
    const fs::path final = folder / (prefix + "." + md5 + suffix);
    fs::rename(temporary, final, error);
    if (error)
        return ctx.fail(final, "cannot write: " + error.message());
    return true;
}

// The scenes and bags into their packs, entered in the manifest.
bool packGraphs(BuildContext& ctx, const fs::path& context, ManifestWriter& manifest) {
    std::vector<StoredGraph> graphs;
    bool ok = true;
    std::set<std::tuple<std::string, std::string, bool>> names;
    for (const fs::path& root : packedStores(ctx)) {
        std::vector<StoredGraph> found;
        ok = findGraphs(ctx, root, found) && ok;
        for (StoredGraph& graph : found)
            if (names.insert({asciiLower(graph.project), asciiLower(graph.name), graph.bag}).second)
                graphs.push_back(std::move(graph));
    }
    std::set<std::pair<std::string, std::string>> bags;
    for (const StoredGraph& graph : graphs)
        if (graph.bag)
            bags.insert({graph.project, graph.name});

    std::map<fs::path, CountedPointer<ASFileSystem>> stores;
    for (const StoredGraph& graph : graphs) {
        CountedPointer<ASFileSystem>& store = stores[graph.store];
        if (!store)
            store =
                CountedPointer<ASFileSystem>(new ASFileSystem(QXString<char>(graph.store.string()), 1000));
        PackFileWriter pack;
        ManifestWriter::Pack entry;
        std::string bytes;
        if (!readStoreFile(graph.file, bytes)) {
            ok = ctx.fail(graph.file, "cannot read");
            continue;
        }
        pack.add(packedGraphName(graph), bytes);
        try {
            CountedPointer<AssetFileHandle> handle = store->open(FileVer(graph.assetName, 0, 0), false);
            if (!handle)
                throw IException(IException::kFile, "the store does not hold it whole");
            ResStorage stream(*handle, false);
            KeyAssetFile header(stream, 0,
                                graph.bag ? KeyAssetFile::kAssetBagRuntime : KeyAssetFile::kSceneRuntime);
            // The media it names that its store holds go with it; others are the program's own.
            std::vector<FileVer> files;
            header.fileVers().copyTo(files);
            for (const FileVer& file : files) {
                const QXString<char> relative = ASFileSystem::storeName(file.name);
                std::error_code error;
                const fs::path path = graph.store / std::string(relative);
                if (relative.empty() || !fs::is_regular_file(path, error))
                    continue;
                std::string media;
                if (!readStoreFile(path, media)) {
                    ok = ctx.fail(path, "cannot read");
                    continue;
                }
                pack.add(std::string(file.name), std::move(media));
            }
            // The packed bags it names become dependencies of its pack (a bag part counts as the bag).
            for (const auto& [key, pbv] : header.projBags()) {
                if (!pbv.m_project || !pbv.m_bag)
                    continue;
                const std::string project(*pbv.m_project), bag(*pbv.m_bag);
                if (bags.count({project, bag}) &&
                    !(graph.bag && project == graph.project && bag == graph.name))
                    entry.dependencies.insert({project, bag, ""});
            }
        } catch (const IException& e) {
            ok = ctx.fail(graph.file, std::string("not a file the program reads: ") + e.message().c_str());
            continue;
        }
        std::string packed, why;
        if (!pack.write(packed, why)) {
            ok = ctx.fail(graph.file, why);
            continue;
        }
        const std::string prefix = graph.project + "_" + graph.name + (graph.bag ? "_bag" : "_scene");
        if (!writeByMd5(ctx, context / "packs", prefix, ".pack", packed, entry.md5)) {
            ok = false;
            continue;
        }
        if (graph.bag)
            manifest.addBag(graph.project, graph.name, std::move(entry));
        else
            manifest.addScene(graph.project, graph.name, std::move(entry));
    }
    return ok;
}

// The script classes (classes\<package>.<class>.qxcls) into one class pack per package.
bool packClasses(BuildContext& ctx, const fs::path& context, ManifestWriter& manifest) {
    const fs::path folder = ctx.store() / "classes";
    std::vector<fs::path> files;
    std::set<std::string> leaves;
    for (const fs::path& root : packedStores(ctx)) {
        std::error_code error;
        std::set<fs::path> found;
        if (fs::is_directory(root / "classes", error))
            for (const auto& entry : Platform::FolderEntries(root / "classes", error))
                found.insert(entry.path());
        for (const fs::path& file : found)
            if (leaves.insert(file.filename().string()).second)
                files.push_back(file);
    }
    bool ok = true;
    std::map<std::string, PackFileWriter> packages;
    for (const fs::path& file : files) {
        const std::string leaf = file.filename().string();
        if (isStoreBookkeeping(leaf))
            continue;
        const std::string className = file.stem().string();
        const size_t dot = className.rfind('.');
        if (file.extension() != ".qxcls" || dot == std::string::npos || dot == 0) {
            ok = ctx.fail(file, "a class outside any package cannot go into a class pack");
            continue;
        }
        std::string bytes;
        if (!readStoreFile(file, bytes)) {
            ok = ctx.fail(file, "cannot read");
            continue;
        }
        packages[className.substr(0, dot)].add(KeyAssetFile::CLASSPATH + leaf, std::move(bytes));
    }
    for (const auto& [package, pack] : packages) {
        std::string packed, why, md5;
        if (!pack.write(packed, why)) {
            ok = ctx.fail(folder, package + ": " + why);
            continue;
        }
        if (!writeByMd5(ctx, context / "classpacks", package, ".classpack", packed, md5)) {
            ok = false;
            continue;
        }
        manifest.addClassPack(package, md5);
    }
    return ok;
}

// A graph definition's routing file: "Deferred" and the oid's digits.
bool isDefinitionRouting(const std::string& name) {
    const std::string prefix = "Deferred";
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           std::all_of(name.begin() + long(prefix.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// The routing step's entry points and graph definitions, entered in the manifest's routing tables.
bool packRouting(BuildContext& ctx, const fs::path& context, ManifestWriter& manifest) {
    std::error_code error;
    if (!fs::is_directory(ctx.routing(), error))
        return true;
    std::set<fs::path> files;
    for (const auto& entry : Platform::FolderEntries(ctx.routing(), error))
        if (entry.is_regular_file(error) && entry.path().filename() != "index.ini")
            files.insert(entry.path());
    if (error)
        return ctx.fail(ctx.routing(), "cannot list: " + error.message());
    bool ok = true;
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        std::string bytes, md5;
        if (!readStoreFile(file, bytes)) {
            ok = ctx.fail(file, "cannot read");
            continue;
        }
        const bool startPoint = !isDefinitionRouting(name);
        if (!writeByMd5(ctx, context / "routing", name, startPoint ? ".start" : ".node", bytes, md5)) {
            ok = false;
            continue;
        }
        if (startPoint)
            manifest.addStartRouting(name, md5);
        else
            manifest.addNodeRouting(name, md5);
    }
    return ok;
}

} // namespace

bool buildPacks(BuildContext& ctx) {
    const fs::path context = ctx.packs() / kPackContext;
    ManifestWriter manifest;
    manifest.sourceUrl = "orrindal-course-build";
    manifest.sourceRevision = ctx.source.filename().string();
    bool ok = packGraphs(ctx, context, manifest);
    ok = packClasses(ctx, context, manifest) && ok;
    ok = packRouting(ctx, context, manifest) && ok;
    if (!ok)
        return false;

    std::string inflated, why;
    if (!manifest.write(inflated, why))
        return ctx.fail(context, "the manifest cannot be written: " + why);
    ByteString compressed;
    try {
        Security::gzipMessage(reinterpret_cast<const unsigned char*>(inflated.data()), inflated.size(), 9,
                              compressed);
    } catch (const IException& e) {
        return ctx.fail(context, std::string("the manifest cannot be compressed: ") + e.message().c_str());
    }
    std::string md5;
    if (!writeByMd5(ctx, context, "global", ".manifest",
                    std::string(reinterpret_cast<const char*>(compressed.data()), compressed.size()), md5))
        return false;
    {
        std::ofstream out(context / "global.manifest.md5", std::ios::binary | std::ios::trunc);
        out << md5;
        if (!out.flush())
            return ctx.fail(context / "global.manifest.md5", "cannot write");
    }
    if (ctx.courseIni) {
        ctx.courseIni->insert("Packs", "Context", IVariant(kPackContext));
        ctx.courseIni->insert("Packs", "GlobalManifest", IVariant(md5.c_str()));
    }
    return true;
}

} // namespace coursebuild
