// orrindal-course-build: builds a course from its readable sources.
//   orrindal-course-build <course sources> <output folder> --classpath <program classes> --classconv
//   <classconv.py>
//                         [--javac <javac>] [--python <python3>] [--program-store <the program's store>]
//                         [--signing-key <the publisher's private key, PKCS#8>]
// Exit status 0 when the course was built; otherwise 1, with every fault on standard error. Warnings (what
// the build takes but an author may not mean) go to standard error either way.
#include <iostream>
#include <string>

#include "CourseBuild/CourseBuild.h"

namespace {

constexpr const char* kUsage =
    "usage: orrindal-course-build <course sources> <output folder> --classpath DIR --classconv FILE\n"
    "                             [--javac FILE] [--python FILE] [--program-store DIR]\n"
    "                             [--signing-key FILE]\n";

} // namespace

int main(int argc, char** argv) {
    coursebuild::BuildContext ctx;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--classpath" && hasValue) {
            ctx.classpath = argv[++i];
        } else if (arg == "--classconv" && hasValue) {
            ctx.classconv = argv[++i];
        } else if (arg == "--javac" && hasValue) {
            ctx.javac = argv[++i];
        } else if (arg == "--python" && hasValue) {
            ctx.python = argv[++i];
        } else if (arg == "--program-store" && hasValue) {
            ctx.programStore = argv[++i];
        } else if (arg == "--signing-key" && hasValue) {
            ctx.signingKey = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && positional < 2) {
            (positional++ == 0 ? ctx.source : ctx.output) = arg;
        } else {
            std::cerr << "orrindal-course-build: bad argument \"" << arg << "\"\n" << kUsage;
            return 2;
        }
    }
    if (positional != 2 || ctx.classconv.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    const bool built = coursebuild::buildCourse(ctx);
    for (const std::string& line : ctx.warnings)
        std::cerr << "orrindal-course-build: warning: " << line << "\n";
    if (!built) {
        for (const std::string& line : ctx.errors)
            std::cerr << "orrindal-course-build: " << line << "\n";
        std::cerr << "orrindal-course-build: " << ctx.source.string() << " was not built" << std::endl;
        return 1;
    }
    return 0;
}
