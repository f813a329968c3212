// The process entry of orrindal.
#include <clocale>
#include <cstring>
#include <iostream>

#include "KelvoryApp/AppSequencer.h"
#include "KelvoryApp/CommandLine.h"
#include "KelvoryApp/DesktopShell.h"
#include "KelvoryApp/Kelvory.h"
#include "KelvoryApp/OpenURL.h"
#include "KelvoryApp/URLHandOver.h"
#include "Platform/ShaderCache.h"
#include "Platform/ShellEvents.h"

int main(int argc, char** argv) {
    // Started by the program itself to show one of its boxes (Platform/ShellEvents.h): nothing else runs.
    if (Platform::IsMessageBoxHelper(argc, argv))
        return Platform::RunMessageBoxHelper(argc, argv);
    // Wide case conversion needs a UTF-8 character type; set once, before any thread starts. The keyboard's
    // text lookup is prepared at the same time (an SDL fault with that locale, Platform/ShellEvents.h).
    std::setlocale(LC_CTYPE, "C.UTF-8");
    Platform::PrepareKeyboardTextLookup();
    // Mesa's shader cache would end the process on a full drive (Platform/ShaderCache.h).
    Platform::KeepShaderCacheOffFullDrive();
    // --help, --version and a command line the program cannot follow end here, before anything starts.
    const int status = CommandLine::check(argc, argv, ORRINDAL_VERSION, std::cout, std::cerr);
    if (status >= 0)
        return status;
    // A launch whose only argument is one of our URLs hands it to the running instance and ends; without one
    // the URL waits for start-up's instance check and the program starts without it on its command line.
    // ("orrindal -- URL" is the same launch.)
    const int urlAt = argc == 3 && std::strcmp(argv[1], "--") == 0 ? 2 : 1;
    if (argc == urlAt + 1 && URLHandOver::isOurURL(argv[urlAt])) {
        if (URLHandOver::sendToRunning(argv[urlAt]))
            return 0;
        if (std::strlen(argv[urlAt]) <= AppSequencer::kMaxURLLength)
            OS_SetOpenedFromURL(argv[urlAt]);
        argc = 1;
    }
    orrindalMain(argc, argv);
    DesktopShell shell;
    return shell.Main(argc, argv);
}
