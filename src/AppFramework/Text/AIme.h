// AIme: the process-wide input method, through which edits pass input-method events and the candidate list
// tells the input method about paging and choices. This platform installs none, so GetIme() gives null and
// every caller skips its call.
#pragma once

#include <cstdint>

struct IEvent;
class MImeScreenComponent;

class AIme {
public:
    virtual ~AIme() = default;

    // The installed input method, or null (the default: none on this platform).
    static AIme* GetIme();
    // Installs an input method (not owned); null removes it.
    static void SetIme(AIme* ime);

    // An input-method event for the component; true when the input method took it.
    virtual bool HandleEvent(MImeScreenComponent& component, IEvent* event) = 0;
    // The candidate list shows `count` candidates per page.
    virtual void SetPageSize(int32_t count) = 0;
    // The candidate list's first visible candidate.
    virtual void SetPageStart(int32_t index) = 0;
    // The user chose the candidate at `index`.
    virtual void SelectCandidate(int32_t index) = 0;
};
