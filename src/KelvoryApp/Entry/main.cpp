// The process entry of orrindal.
#include <clocale>

#include "KelvoryApp/DesktopShell.h"
#include "KelvoryApp/Kelvory.h"

int main(int argc, char** argv) {
    // Wide case conversion needs a UTF-8 character type; set once, before any thread starts.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    orrindalMain(argc, argv);
    DesktopShell shell;
    return shell.Main(argc, argv);
}
