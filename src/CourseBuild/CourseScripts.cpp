// The script step: every scripts/**/*.java of the course compiled by javac (--release 8) against the
// program's own script classes, each class javac wrote turned into the script machine's ".qxcls" container by
// the converter, and the containers written into the built store as "classes\<dotted class name>.qxcls" at
// version 1 (the version the machine asks for when no scene names another). javac reads copies of the sources
// without a byte-order mark (which it takes for an illegal character); its messages name the sources. javac
// and the converter run with an argument vector (no shell) in a scratch folder that is removed afterwards;
// their messages go into the build's faults. Only the course's own classes go into its store: javac builds
// nothing it finds on the class path, and a course class that would take a name of the program's packages is
// refused.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/CourseChecks.h"
#include "CourseBuild/CourseSourceText.h"
#include "Interp/Classes/JClassLoader.h"
#include "Platform/FileBytes.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Res/Files/ASFileSystem.h"
#include "Utils/Files/FileVer.h"

extern char** environ;

namespace coursebuild {

namespace {

namespace fs = std::filesystem;

// The version of every course class in the store.
constexpr uint32_t kScriptClassVersion = 1;

// Packages the program ships: a course class there would stand in for one of the program's.
constexpr const char* kProgramPackages[] = {"kex.", "com.orrindal."};

// A folder of its own under the system's temporary folder, removed with everything in it when it goes.
class ScratchFolder {
public:
    ScratchFolder() {
        std::error_code error;
        std::string pattern = (fs::temp_directory_path(error) / "orrindal-scripts-XXXXXX").string();
        if (!error && mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~ScratchFolder() {
        std::error_code error;
        if (!m_path.empty())
            fs::remove_all(m_path, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const noexcept { return m_path; }

private:
    fs::path m_path;
};

// What a tool run gave: its exit status (-1 when it could not start or did not exit by itself) and what it
// wrote to its standard output and error, in the order written.
struct ToolRun {
    int status = -1;
    std::string output;
};

// Runs `args[0]` (a path, or a name looked up on PATH) with the argument vector, never through a shell; its
// standard output and error go to `log`, which is read back whole.
ToolRun runTool(const std::vector<std::string>& args, const fs::path& log) {
    ToolRun run;
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.output = std::string("cannot run ") + args[0] + ": " + std::strerror(spawned);
        return run;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return run;
    if (WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    Platform::ReadFileBytes(log.string(), run.output);
    return run;
}

// Every file under `root` whose extension is `extension`, in byte order of their paths.
std::vector<fs::path> filesUnder(const fs::path& root, const char* extension, std::error_code& error) {
    std::vector<fs::path> out;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error) && it->path().extension() == extension)
            out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

// Adds a tool's output to the faults, one entry per non-empty line; `from` in the output (the path of the
// copies the tool read) is shown as `to` (the author's sources).
void addOutput(BuildContext& ctx, const std::string& output, const std::string& from = std::string(),
               const std::string& to = std::string()) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        for (size_t at = from.empty() ? std::string::npos : line.find(from); at != std::string::npos;
             at = line.find(from, at + to.size()))
            line.replace(at, from.size(), to);
        ctx.errors.push_back(line);
    }
}

// The dotted class name of a class file below javac's output folder ("Sample/Hello.class" -> "Sample.Hello").
std::string dottedName(const fs::path& classFile, const fs::path& root) {
    std::string name = classFile.lexically_relative(root).replace_extension().generic_string();
    std::replace(name.begin(), name.end(), '/', '.');
    return name;
}

bool inProgramPackage(const std::string& name) {
    return std::any_of(std::begin(kProgramPackages), std::end(kProgramPackages),
                       [&](const char* package) { return name.rfind(package, 0) == 0; });
}

// Writes the container into the store at the course classes' version; false when the store refused it.
bool storeClass(ASFileSystem& store, const std::string& name, const std::string& bytes) {
    const QXString<char> assetName = QXString<char>(KeyAssetFile::CLASSPATH) + name.c_str() + ".qxcls";
    CountedPointer<AssetFileHandle> file =
        store.create(FileVer(assetName, kScriptClassVersion, uint32_t(bytes.size())));
    return file && file->FileSeekWrite(reinterpret_cast<const unsigned char*>(bytes.data()),
                                       int32_t(bytes.size()), 0) == int32_t(bytes.size());
}

} // namespace

bool buildScripts(BuildContext& ctx) {
    const fs::path scripts = ctx.source / "scripts";
    std::error_code error;
    if (!fs::exists(scripts, error))
        return true;
    const std::vector<fs::path> sources = filesUnder(scripts, ".java", error);
    if (error)
        return ctx.fail(scripts, "cannot list the sources: " + error.message());
    if (sources.empty())
        return true;

    ScratchFolder scratch;
    if (scratch.path().empty())
        return ctx.fail(scripts, "cannot make a scratch folder for javac");
    const fs::path classes = scratch.path() / "classes";
    const fs::path containers = scratch.path() / "containers";
    const fs::path copies = scratch.path() / "scripts";
    fs::create_directories(classes, error);
    fs::create_directories(containers, error);
    if (error)
        return ctx.fail(scratch.path(), "cannot make a folder: " + error.message());
    // javac reads copies of the sources without a byte-order mark (which it refuses as an illegal character),
    // in the same folders, so that its messages name the author's files once the folder is put back.
    std::vector<fs::path> compiled;
    for (const fs::path& source : sources) {
        std::string text;
        if (!readSourceText(ctx, source, text))
            return false;
        const fs::path copy = copies / source.lexically_relative(scripts);
        fs::create_directories(copy.parent_path(), error);
        std::ofstream out(copy, std::ios::binary);
        out << text;
        out.close();
        if (error || !out)
            return ctx.fail(copy, "cannot write a copy for javac");
        compiled.push_back(copy);
    }

    std::vector<std::string> javac = {ctx.javac.string(), "--release", "8", "-nowarn", "-encoding", "UTF-8"};
    // -implicit:none: javac writes the classes of the given sources only, never one it found elsewhere.
    javac.insert(javac.end(), {"-implicit:none", "-d", classes.string()});
    if (!ctx.classpath.empty()) {
        javac.push_back("-cp");
        javac.push_back(ctx.classpath.string());
    }
    for (const fs::path& copy : compiled)
        javac.push_back(copy.string());
    const ToolRun javacRun = runTool(javac, scratch.path() / "javac.log");
    if (javacRun.status != 0) {
        ctx.fail(scripts, javacRun.status < 0 ? "javac did not run" : "javac failed");
        addOutput(ctx, javacRun.output, copies.string(), scripts.string());
        ctx.scriptsFailed = true;
        return false;
    }

    const std::vector<fs::path> classFiles = filesUnder(classes, ".class", error);
    if (error)
        return ctx.fail(classes, "cannot list javac's classes: " + error.message());
    CountedPointer<ASFileSystem> store(new ASFileSystem(QXString<char>(ctx.store().c_str()), 1000));
    bool ok = true;
    for (const fs::path& classFile : classFiles) {
        const std::string name = dottedName(classFile, classes);
        if (inProgramPackage(name)) {
            ok = ctx.fail(scripts, "the class " + name + " is in a package of the program's own classes");
            continue;
        }
        if (!JClassLoader::IsClassFileName(QXString<char>(name.c_str()))) {
            ok = ctx.fail(scripts, "the class name " + name + " is not one the script machine loads");
            continue;
        }
        const fs::path container = containers / (name + ".qxcls");
        const ToolRun converted =
            runTool({ctx.python.string(), ctx.classconv.string(), classFile.string(), container.string()},
                    scratch.path() / "classconv.log");
        if (converted.status != 0) {
            ok = ctx.fail(classFile.lexically_relative(classes), "the converter failed");
            addOutput(ctx, converted.output);
            continue;
        }
        std::string bytes;
        if (!Platform::ReadFileBytes(container.string(), bytes))
            ok = ctx.fail(container, "cannot read the converted class");
        else if (bytes.empty())
            ok = ctx.fail(container, "the converter wrote nothing");
        else if (!storeClass(*store, name, bytes))
            ok = ctx.fail(ctx.store(), "cannot write the class " + name);
    }
    if (!ok) {
        ctx.scriptsFailed = true;
        return false;
    }
    // Every class as the script machine will meet it, with javac's classes for the lines.
    return checkScriptClasses(ctx, classes);
}

} // namespace coursebuild
