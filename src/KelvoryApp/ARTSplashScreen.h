// ARTSplashScreen: the window shown while the application starts. The start-up sequencer owns it from the
// moment the application object exists until the first scene runs, and reports each start-up step on it.
#pragma once

#include "Utils/Text/QXString.h"

class ARTSplashScreen {
public:
    virtual ~ARTSplashScreen() = default;

    virtual bool IsUp() = 0;
    virtual void Show() = 0;
    virtual void Destroy() = 0;
    virtual void ShowStatusMsg(const QXString<char>& text) = 0;
};
