// Registration of the script classes for the platform's devices and files, in their order: Keyboard (14),
// MessageBox (1), Print (3), IFile (3), IDir (3) and Connector (6), each method with the argument and result
// slots of its declaration. initClassDefsMainSys calls this after the natives of com.orrindal.Sys.
#include <iterator>

#include "Interp/Native/NativeInterface.h"
#include "Interp/Native/SysIoNatives.h"

namespace {

using namespace sysionatives;

// Ties the script methods of the device and file classes to the C++ functions that carry them out.
// Each row gives class name, method name, argument slots, result slots and function; findFirst,
// for example, takes three slots and leaves one. initClassDefsMainSysIo hands the whole table to
// addNatives, so a row added here is registered without another change. The slot counts are plain
// numbers that the compiler can't check against the functions, so a change to a script declaration
// has to be made in its row as well.
const NativeInterface::NativeSpec kSysIo[] = {
    {"com.orrindal.Keyboard", "isOnscreenKeyboardAvailable", 0, 1, Keyboard_isOnscreenKeyboardAvailable},
    {"com.orrindal.Keyboard", "isOnscreenKeyboardDisplayed", 0, 1, Keyboard_isOnscreenKeyboardDisplayed},
    {"com.orrindal.Keyboard", "allowOnscreenKeyboard", 1, 1, Keyboard_allowOnscreenKeyboard},
    {"com.orrindal.Keyboard", "showOnscreenKeyboard", 1, 1, Keyboard_showOnscreenKeyboard},
    {"com.orrindal.Keyboard", "hideOnscreenKeyboard", 0, 1, Keyboard_hideOnscreenKeyboard},
    {"com.orrindal.Keyboard", "getKeyboardLayout", 0, 1, Keyboard_getKeyboardLayout},
    {"com.orrindal.Keyboard", "enableAccessoryBar", 1, 1, Keyboard_enableAccessoryBar},
    {"com.orrindal.Keyboard", "showAccessoryBarItems", 1, 1, Keyboard_showAccessoryBarItems},
    {"com.orrindal.Keyboard", "_captureKeyboard", 1, 1, Keyboard__captureKeyboard},
    {"com.orrindal.Keyboard", "_releaseKeyboard", 1, 1, Keyboard__releaseKeyboard},
    {"com.orrindal.Keyboard", "setKeyboardReturnKeyLabel", 1, 1, Keyboard_setKeyboardReturnKeyLabel},
    {"com.orrindal.Keyboard", "getOnscreenKeyboardRect", 0, 1, Keyboard_getOnscreenKeyboardRect},
    {"com.orrindal.Keyboard", "setAutoScrollScene", 1, 1, Keyboard_setAutoScrollScene},
    {"com.orrindal.Keyboard", "isAutoScrollScene", 0, 1, Keyboard_isAutoScrollScene},
    {"com.orrindal.MessageBox", "DoModal", 1, 1, MessageBox_DoModal},
    {"com.orrindal.Print", "doPageSetupDlg", 0, 1, Print_doPageSetupDlg},
    {"com.orrindal.Print", "doPrinterSelectDlg", 0, 1, Print_doPrinterSelectDlg},
    {"com.orrindal.Print", "printBook", 2, 1, Print_printBook},
    {"com.orrindal.IFile", "exists", 1, 1, IFile_exists},
    {"com.orrindal.IFile", "getPath", 1, 1, IFile_getPath},
    {"com.orrindal.IFile", "getBasename", 1, 1, IFile_getBasename},
    {"com.orrindal.IDir", "findFirst", 3, 1, IDir_findFirst},
    {"com.orrindal.IDir", "findNext", 2, 1, IDir_findNext},
    {"com.orrindal.IDir", "findClose", 1, 1, IDir_findClose},
    {"com.orrindal.Connector", "_addConnection", 5, 0, Connector__addConnection},
    {"com.orrindal.Connector", "_removeConnection", 2, 0, Connector__removeConnection},
    {"com.orrindal.Connector", "_removeAllConnections", 1, 0, Connector__removeAllConnections},
    {"com.orrindal.Connector", "_getNumConnections", 1, 1, Connector__getNumConnections},
    {"com.orrindal.Connector", "_getConnection", 2, 1, Connector__getConnection},
    {"com.orrindal.Connector", "_addConnectionObj", 2, 0, Connector__addConnectionObj},
};

} // namespace

// Runs as the last step of initClassDefsMainSys, which is what puts these classes behind
// com.orrindal.Sys. A call from anywhere else would change that order.
void NativeInterface::initClassDefsMainSysIo() {
    // The count comes from the array itself through std::size, at present 30 rows, so it can't
    // drift from the table when rows are added or removed.
    addNatives(kSysIo, std::size(kSysIo));
}
