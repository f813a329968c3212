// MImeScreenComponent: the input-method part of the edits. It keeps whether a composition is under way and
// whether the candidate list is open, and the latest candidate list; the edits override the hooks to put
// composed text into their content and to route the candidate commands ("ImeCandidate.Show", ".Hide",
// ".CandidateChange") to the candidate tool. HandleImeEvent passes input-method events to the installed input
// method (AIme); with none installed they are dropped.
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/Framework/Events/IEvent.h"
#include "Utils/Text/QXString.h"

class ISceneGNode;

class MImeScreenComponent {
public:
    struct CompositionInfo {
        QXString<wchar_t> m_text;
        // The caret offset within the composition text.
        int32_t m_cursor = 0;
    };
    struct CandidateInfo {
        std::vector<QXString<wchar_t>> m_candidates;
        int32_t m_selected = 0;
        int32_t m_firstVisible = 0;
        int32_t m_visibleCount = 0;
    };

    MImeScreenComponent() = default;
    MImeScreenComponent(const MImeScreenComponent&) = default;
    MImeScreenComponent& operator=(const MImeScreenComponent&) = default;
    virtual ~MImeScreenComponent() = default;

    // Input-method events go to the installed input method; without one they are dropped (false).
    virtual bool HandleImeEvent(IEvent* event);
    virtual void SetCompositionString(const CompositionInfo&) {}
    virtual void SetResultString(const QXString<wchar_t>&) {}
    virtual void StartComposition() { m_composing = true; }
    virtual void EndComposition() { m_composing = false; }
    virtual void ChangeCandidate(const CandidateInfo& info) { m_candidates = info; }
    virtual void OpenCandidate() { m_candidateOpen = true; }
    virtual void CloseCandidate() { m_candidateOpen = false; }
    virtual void onImeKeyUp(tKey) {}
    virtual void onImeKeyDown(tKey) {}
    virtual void GetCurrentCandidates(CandidateInfo& out) const { out = m_candidates; }

    bool IsComposing() const { return m_composing; }
    bool IsCandidateOpen() const { return m_candidateOpen; }
    const CandidateInfo& GetCandidates() const { return m_candidates; }

protected:
    // Sends a candidate command ("ImeCandidate.Show" ...) with `source` through the runtime, with no scene;
    // nothing when no runtime runs.
    static void routeCandidateCommand(const char* command, ISceneGNode* source);

private:
    bool m_composing = false;
    bool m_candidateOpen = false;
    CandidateInfo m_candidates;
};
