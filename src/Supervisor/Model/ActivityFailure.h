// ActivityFailure: what happens when an activity cannot start (what it needs is in no store, its scene or
// class cannot be read, its script fails as its scene starts). The learner is told in a box; the log says
// why; and the fault goes into the learner log as an "Error" event ("ActivityCannotStart") of the current
// record, which the log-off that follows closes and sends to the server with the learner's records. The
// curriculum goes on as its failure paths say (a log-off that saves the learner's progress, so that the next
// login starts where she was).
//
// Where the network is the cause (a server of the search path could not be reached, or the network is off),
// the box is one of the two the curriculum has always shown ("Network error" while the pack store is online,
// else "Running offline (no network)"); otherwise it says that this activity cannot be shown and why.
#pragma once

#include "Utils/Text/QXString.h"

namespace activityfailure {

// The box's caption when the cause is not the network.
inline constexpr const char* kCaption = "This activity cannot be shown";

// `activity` names the activity (its node or definition name), `cause` what went wrong, as a sentence that
// follows "It cannot start: " ("what it needs is in none of the stores Orrindal looks in: ...", "its scene
// Sample.Hello cannot be read: ...", "its script failed as the scene started: ..."). Shows the box (the
// caller waits until it is answered), logs at error, and records the fault for the server. The caller then
// logs the learner off as before.
void tellActivityCannotStart(const QXString<char>& activity, const QXString<char>& cause);

// The cause for an activity whose downloads failed: the stores of the search path, when the network is not
// the cause; empty when it is.
QXString<char> missingAssetsCause();

} // namespace activityfailure
