// The runtime's question, asked once while it initialises, whether a background repair of the local copies
// of the curriculum is due (and, when it is, to start it). The curriculum engine installs the real check;
// until then the null check answers false and starts nothing.
#pragma once

namespace supapi {

// True when a repair was started.
using SelfHealingCheck = bool (*)();

// Installs `check`; null restores the null check.
void installSelfHealingCheck(SelfHealingCheck check);
// Runs the installed check.
bool checkForSelfHealingWork();

} // namespace supapi
