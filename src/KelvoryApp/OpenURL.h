// The URL the platform handed to the program and nobody has handled yet (empty: none), and the two places
// that handle it: the instance check of start-up (stage 8), and the URL event of a running program.
#pragma once

#include "Utils/Text/QXString.h"

class AppSequencer;

// Guarded by a lock of its own; use the functions below.
extern QXString<char> g_openedFromUrlString;

void OS_SetOpenedFromURL(const QXString<char>& url);
// The kept URL, emptied.
QXString<char> OS_TakeOpenedFromURL();
// Stage 8: a kept URL is handled as one from launch (no post), then forgotten.
void OS_TryOpenURLOnStart(AppSequencer& sequencer);
// The URL event: the URL is kept; once start-up has passed its instance check it is handled at once as one
// that came while the program runs. Empty URLs and URLs over AppSequencer::kMaxURLLength are ignored.
void OS_ReceiveURL(AppSequencer* sequencer, const QXString<char>& url);
