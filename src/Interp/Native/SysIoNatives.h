// The natives of the script classes for the platform's devices and files: com.orrindal.Keyboard (the
// runtime's on-screen keyboard), com.orrindal.MessageBox (the shell's modal box), com.orrindal.Print (the
// runtime's print manager), com.orrindal.IFile and com.orrindal.IDir (file names and directory searches,
// confined to the application's folders by ScriptFileAccess), and com.orrindal.Connector (the connection list
// of a pin connections node). Registered in that order by NativeInterface::initClassDefsMainSysIo.
#pragma once

#include <cstdint>
#include <memory>

#include "Interp/Native/NativeInterface.h"

namespace sysionatives {

#define SYSIO_NATIVE(name)                                                                                   \
    uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

// com.orrindal.Keyboard
SYSIO_NATIVE(Keyboard_isOnscreenKeyboardAvailable);
SYSIO_NATIVE(Keyboard_isOnscreenKeyboardDisplayed);
SYSIO_NATIVE(Keyboard_allowOnscreenKeyboard);
SYSIO_NATIVE(Keyboard_showOnscreenKeyboard);
SYSIO_NATIVE(Keyboard_hideOnscreenKeyboard);
SYSIO_NATIVE(Keyboard_getKeyboardLayout);
SYSIO_NATIVE(Keyboard_enableAccessoryBar);
SYSIO_NATIVE(Keyboard_showAccessoryBarItems);
SYSIO_NATIVE(Keyboard__captureKeyboard);
SYSIO_NATIVE(Keyboard__releaseKeyboard);
SYSIO_NATIVE(Keyboard_setKeyboardReturnKeyLabel);
SYSIO_NATIVE(Keyboard_getOnscreenKeyboardRect);
SYSIO_NATIVE(Keyboard_setAutoScrollScene);
SYSIO_NATIVE(Keyboard_isAutoScrollScene);
// com.orrindal.MessageBox
SYSIO_NATIVE(MessageBox_DoModal);
// com.orrindal.Print
SYSIO_NATIVE(Print_doPageSetupDlg);
SYSIO_NATIVE(Print_doPrinterSelectDlg);
SYSIO_NATIVE(Print_printBook);
// com.orrindal.IFile
SYSIO_NATIVE(IFile_exists);
SYSIO_NATIVE(IFile_getPath);
SYSIO_NATIVE(IFile_getBasename);
// com.orrindal.IDir
SYSIO_NATIVE(IDir_findFirst);
SYSIO_NATIVE(IDir_findNext);
SYSIO_NATIVE(IDir_findClose);
// com.orrindal.Connector
SYSIO_NATIVE(Connector__addConnection);
SYSIO_NATIVE(Connector__removeConnection);
SYSIO_NATIVE(Connector__removeAllConnections);
SYSIO_NATIVE(Connector__getNumConnections);
SYSIO_NATIVE(Connector__getConnection);
SYSIO_NATIVE(Connector__addConnectionObj);

#undef SYSIO_NATIVE

} // namespace sysionatives
