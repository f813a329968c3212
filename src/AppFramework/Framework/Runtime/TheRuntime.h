// The one runtime object of the process, reached from everywhere through `theRuntime`: null until the
// runtime is constructed and after it is destroyed.
#pragma once

class IRuntime;

extern IRuntime* theRuntime;
