// The engine behind the login's seam (supapi::LoginSupervisor): the logged-in learner's CSupervisor, its
// load, the start point a routing file adds, the shared account's switches and the first activity's
// pre-fetch.
#pragma once

namespace superengine {

// Makes the engine the answer of supapi::LoginSupervisor::installed(); separate from
// CSupervisor::installEngine so that the program installs it with the login controller.
void installLoginSupervisor();

} // namespace superengine
