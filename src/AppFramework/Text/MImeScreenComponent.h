// MImeScreenComponent: the input-method part of the edits. It keeps whether a composition is under way and
// whether the candidate window is open, and the latest candidate list; the edits override the hooks to put
// composed text into their content. No input-method back end exists on this platform, so nothing but tests
// calls the hooks; HandleImeEvent passes input-method events to a back end when one is present.
#pragma once

#include <cstdint>
#include <vector>

#include "Utils/Text/QXString.h"

struct IEvent;

class MImeScreenComponent {
public:
    struct CompositionInfo {
        QXString<wchar_t> m_text;
        // The caret offset within the composition text.
        int32_t m_cursor = 0;
    };
    struct CandidateInfo {
        std::vector<QXString<wchar_t>> m_candidates;
        uint64_t m_first = 0;
        uint32_t m_second = 0;
    };

    MImeScreenComponent() = default;
    MImeScreenComponent(const MImeScreenComponent&) = default;
    MImeScreenComponent& operator=(const MImeScreenComponent&) = default;
    virtual ~MImeScreenComponent() = default;

    // Input-method events go to the back end; without one they are dropped (false).
    virtual bool HandleImeEvent(IEvent* event);
    virtual void StartComposition() { m_composing = true; }
    virtual void EndComposition() { m_composing = false; }
    virtual void OpenCandidate() { m_candidateOpen = true; }
    virtual void CloseCandidate() { m_candidateOpen = false; }
    virtual void ChangeCandidate(const CandidateInfo& info) { m_candidates = info; }
    virtual void SetCompositionString(const CompositionInfo&) {}
    virtual void SetResultString(const QXString<wchar_t>&) {}

    bool IsComposing() const { return m_composing; }
    bool IsCandidateOpen() const { return m_candidateOpen; }
    const CandidateInfo& GetCandidates() const { return m_candidates; }

private:
    bool m_composing = false;
    bool m_candidateOpen = false;
    CandidateInfo m_candidates;
};
