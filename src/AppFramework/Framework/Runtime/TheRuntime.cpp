/*
 * Defines the global runtime pointer, constant-initialized so static constructors already see
 * null.
 */
#include "AppFramework/Framework/Runtime/TheRuntime.h"

IRuntime* theRuntime = nullptr;
