// ThreadManager: the process-wide registry of named thread policies. A name asked for the first time is
// made from the built-in policy table; names the table does not list get a pool of 0 to 1 threads.
#pragma once

#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class ThreadPolicy;

class ThreadManager {
public:
    // Stores the policy under its name, adopting the reference passed, and releases any policy registered
    // there before. Called by every policy's constructor.
    static void registerPolicy(ThreadPolicy* policy);

    // The policy registered under `name`, made from the policy table when there is none. "default" and the
    // default policy's name give the default policy. Two threads asking for a new name get the same policy.
    static CountedPointer<ThreadPolicy> GetThreadPolicy(const QXString<char>& name);
    // The default policy ("free").
    static CountedPointer<ThreadPolicy> GetThreadPolicy();

    // Makes the policy of the table's row for `name` (pools start their minimum threads at once); the new
    // policy registers itself.
    static CountedPointer<ThreadPolicy> onPolicyNotFound(const QXString<char>& name);

    // Removes the policy from the registry and stops it for good; an unregistered name does nothing.
    static void ClearPolicy(const QXString<char>& name);
    // Removes and stops every policy, in byte order of their names. A policy asked for meanwhile is made
    // anew and stopped in the same call.
    static void Shutdown();

    ThreadManager() = delete;
};
