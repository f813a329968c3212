// The course builder: turns a course written in readable sources (courses/<name>/: routing files, scene and
// asset-bag descriptions, Java sources of the scene scripts, PNG images, WAV speech with its timed words and
// phonemes, learner accounts) into what the course server serves and the program's caches hold, with the
// project's own writers. The same sources always give the same bytes. docs/courses.md describes the sources
// and the output.
//
// Each step reads its part of the sources and writes its part of the output; a step reports every fault it
// finds (file and what is wrong) into the context and answers false, and the build fails when any step did.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ConfigFile;

namespace coursebuild {

struct BuildContext {
    // courses/<name>
    std::filesystem::path source;
    // The built course (CourseFolder's layout).
    std::filesystem::path output;
    // The tools the script step runs: javac, Debian's python3 and tools/classconv.py.
    std::filesystem::path javac = "javac";
    std::filesystem::path python = "/usr/bin/python3";
    std::filesystem::path classconv;
    // Compiled classes the course's scripts are compiled against (the program's own script classes).
    std::filesystem::path classpath;
    // The program's own store (its common scenes, asset bags and script classes), packed beside the course's
    // so that a program using pack files finds them there; empty: none.
    std::filesystem::path programStore;
    // The publisher's private key that signs the content digests (PKCS#8, DER or PEM); empty: unsigned.
    std::filesystem::path signingKey;
    // The output's course.ini, written when every step succeeded; steps add their sections.
    std::unique_ptr<ConfigFile> courseIni;
    // Faults, one line each ("<file>: <what is wrong>").
    std::vector<std::string> errors;
    // The script step could not compile or store the course's classes (and said so): later steps do not
    // report each class they miss again.
    bool scriptsFailed = false;
    // What the build shows but takes ("<file>:<line>:<column>: <what may be wrong>").
    std::vector<std::string> warnings;

    BuildContext();
    ~BuildContext();

    std::filesystem::path store() const { return output / "store"; }
    std::filesystem::path packs() const { return output / "packs"; }
    std::filesystem::path routing() const { return output / "routing"; }
    // Records a fault; always false, so that a step can `return ctx.fail(...)`.
    bool fail(const std::filesystem::path& file, const std::string& what);
};

// The steps, in the order the builder runs them.
bool buildLearners(BuildContext& ctx); // learners.ini -> learners.ini with password hashes
bool buildRouting(BuildContext& ctx);  // routing/*.ini -> routing/ (checked with the routing-file reader)
bool buildScripts(BuildContext& ctx);  // scripts/**/*.java -> store: classes\<class>.qxcls
bool buildImages(BuildContext& ctx);   // images/*.png -> store: the images in the system's containers
bool buildSounds(BuildContext& ctx);   // sounds/*.wav (+ timed words, phonemes) -> store: sounds and speech
bool buildScenes(BuildContext& ctx);   // scenes/*.json, bags/*.json -> store: scene and asset-bag files
bool buildProjects(BuildContext& ctx); // store -> projects/ and course.ini [Projects]: the asset projects
bool buildPacks(BuildContext& ctx);    // store -> packs/: pack files and their manifests
bool buildUpdate(BuildContext& ctx);   // update/ -> store and course.ini [Update]: a published program update
bool buildDigests(BuildContext& ctx);  // store -> store: orrindal.digests, each file's SHA-256, signed

// The store's name of a course's medium, without extension: "media\<stem>" for images/<stem>.png and
// sounds/<stem>.wav. The image and sound steps append their container's extension (a sound's timed words and
// phonemes ".tms" and ".pho"); scene descriptions name media by their stem.
std::string mediaAssetBase(const std::string& stem);

// The pack-cache context the packs step lays packs/ out in: the program's default "PackFileVersion".
inline constexpr const char* kPackContext = "1";

// Checks that every text source is UTF-8, runs every step into a new folder beside ctx.output, writes its
// course.ini, and puts the folder in the place of ctx.output (an earlier build there goes); false when any
// check or step failed (ctx.errors says why), and ctx.output is then as it was.
bool buildCourse(BuildContext& ctx);

} // namespace coursebuild
