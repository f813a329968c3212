// IAppUpdate: the application's self-update. This file holds its process-wide settings: the default action
// taken when a newer version exists, with the texts by which the configuration names the actions, and the
// switch that turns automatic updates off. Network start-up sets them from the configuration before any
// updater runs; the updater's worker and the application shell read them, so both are atomic.
#pragma once

#include <atomic>
#include <cstdint>

#include "Utils/Text/QXString.h"

class IAppUpdate {
public:
    enum UpdateAction : int32_t {
        kUpdate = 0,  // "update": download and stage automatically
        kSoft = 1,    // "soft": a manual update is needed but not yet required
        kNotify = 2,  // "notify": a manual update is required
        kIgnore = 3,  // "ignore": an optional manual update
        kFail = 4,    // "fail": a manual update is required and the shell exits
        kUnknown = 5, // "unknown": no action of the list
    };

    static UpdateAction getDefaultAction();
    static void setDefaultAction(UpdateAction action);
    static bool getDisableUpdate();
    static void setDisableUpdate(bool disable);

    // The action's text; "unknown" for a value outside the list.
    static void actionToString(UpdateAction action, QXString<char>& out);
    // The action whose text equals `text` without regard to case (nothing is trimmed); the empty text is
    // kUpdate, any other text kUnknown. A caller reading the configuration keeps its action on kUnknown.
    static UpdateAction stringToAction(const QXString<char>& text);

    static inline std::atomic<UpdateAction> sm_defaultAction{kUpdate};
    static inline std::atomic<bool> sm_disableUpdate{false};
};
