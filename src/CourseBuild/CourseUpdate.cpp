// The application-update step, run last (the update's files are no course assets: the asset-project and pack
// steps do not see them). A course may publish an update of the program: course.ini [Update] Manifest names
// its manifest (the program's manifest text) in `update/`, optionally with its signature `<manifest>.sig`
// beside it, and `update/<entry name>` holds files of the manifest's current entries (those a program has to
// fetch: an entry whose file is not there is not published). The step stores the manifest and its signature
// at the manifest's version and each file at its entry's version (the revisions the program asks the server's
// "Download" service for), and records in the built course.ini
//   [Update] Manifest = <manifest>, Version = <the manifest's version>
// from which the server answers the program's question for the latest version of its manifest. Nothing is
// checked against the signature: the program does that with its own key.
//
// Refused: `update/` without [Update] Manifest (or the reverse), a manifest that does not parse (or has an
// entry whose path could leave its folder) or has no version, an empty file, a file the manifest does not
// list, a file that carries a revision of its own other than its entry's version (the server would offer it
// at that revision only), and a name the course's own assets already use.
#include <cstring>
#include <set>
#include <string>

#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/CourseStore.h"
#include "Platform/FileBytes.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Files/ManifestFile.h"
#include "Utils/Values/IVariant.h"

namespace coursebuild {

namespace {

bool readWhole(BuildContext& ctx, const std::filesystem::path& file, std::string& bytes) {
    int failure = 0;
    if (!Platform::ReadFileBytes(file.string(), bytes, &failure))
        return ctx.fail(file, std::string("cannot read: ") + std::strerror(failure));
    return true;
}

bool storeFile(BuildContext& ctx, CourseStore& store, const std::filesystem::path& file,
               const std::string& name, uint32_t revision) {
    std::string bytes;
    if (!readWhole(ctx, file, bytes))
        return false;
    if (store.has(name))
        return ctx.fail(file, "the course's own assets already hold " + name);
    std::string error;
    if (!store.write(name, revision, ByteString(bytes.begin(), bytes.end()), error))
        return ctx.fail(file, error);
    // A file of a kind that carries its own revision (its bytes 8 to 11: a scene, an asset bag, a compressed
    // picture) is served at that revision, whatever the manifest says: the program would ask for the entry's
    // version and be told the file is missing.
    if (const uint32_t carried = store.revision(name); carried != revision)
        return ctx.fail(file, "carries its own revision " + std::to_string(carried) +
                                  " (its bytes 8 to 11), not its entry's version " +
                                  std::to_string(revision) +
                                  ": sign the manifest with update_manifest.py sign, which writes the "
                                  "entry's version into the file, or number the entry " +
                                  std::to_string(carried));
    return true;
}

} // namespace

bool buildUpdate(BuildContext& ctx) {
    const std::filesystem::path folder = ctx.source / "update";
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        const std::filesystem::path sourceIni = ctx.source / "course.ini";
        ConfigFile source(QXString<char>(sourceIni.string().c_str()), false);
        if (!source.findValue("Update", "Manifest", IVariant(""), false).toString().empty())
            return ctx.fail(sourceIni, "[Update] Manifest names a manifest, but there is no update/");
        return true; // the course publishes no update
    }

    // Every regular file below update/, by its path relative to the folder ("/" between folders).
    std::set<std::string> files;
    for (auto at = std::filesystem::recursive_directory_iterator(folder, error);
         !error && at != std::filesystem::recursive_directory_iterator(); at.increment(error))
        if (at->is_regular_file())
            files.insert(at->path().lexically_relative(folder).generic_string());
    if (error)
        return ctx.fail(folder, "cannot list: " + error.message());

    const std::filesystem::path sourceIni = ctx.source / "course.ini";
    ConfigFile source(QXString<char>(sourceIni.string().c_str()), false);
    const std::string manifestName(
        source.findValue("Update", "Manifest", IVariant(""), false).toString().c_str());
    if (manifestName.empty())
        return ctx.fail(sourceIni, "[Update] Manifest does not name the manifest of update/");
    if (files.count(manifestName) == 0)
        return ctx.fail(folder / manifestName, "missing: [Update] Manifest of course.ini names it");
    const std::filesystem::path manifestFile = folder / manifestName;
    std::string text;
    if (!readWhole(ctx, manifestFile, text))
        return false;
    ManifestFile manifest;
    manifest.parse(QXString<char>(text.data(), text.size()));
    if (manifest.m_parseError || manifest.m_skippedEntries != 0)
        return ctx.fail(manifestFile, "is no manifest the program reads");
    if (manifest.m_version == 0)
        return ctx.fail(manifestFile, "has no version (its [Header] version)");

    CourseStore store(ctx.store());
    bool ok = storeFile(ctx, store, manifestFile, manifestName, manifest.m_version);
    files.erase(manifestName);
    const std::string signature = manifestName + ".sig";
    if (files.erase(signature) != 0)
        ok = storeFile(ctx, store, folder / signature, signature, manifest.m_version) && ok;
    for (auto& [key, entry] : manifest.m_files) {
        const std::string name(entry.m_name.c_str());
        if (entry.m_status != ManifestFileEntry::kCurrent ||
            (entry.m_fileClass == ManifestFileEntry::kManifest && name == manifestName))
            continue;
        if (files.erase(name) != 0)
            ok = storeFile(ctx, store, folder / name, name, entry.m_version) && ok;
    }
    for (const std::string& stray : files)
        ok = ctx.fail(folder / stray, "not listed in " + manifestName);
    if (!ok)
        return false;
    ctx.courseIni->insert("Update", "Manifest", IVariant(manifestName.c_str()));
    ctx.courseIni->insert("Update", "Version", IVariant(std::to_string(manifest.m_version).c_str()));
    return true;
}

} // namespace coursebuild
