#include "AppFramework/Framework/Timelines/ISimulationTime.h"

#include "Utils/System/OS.h"

void ISimulationTime::Reset() {
    m_currentMS = 0;
    m_elapsedMS = 0;
    m_haveReference = false;
}

void ISimulationTime::Resume(int n) {
    m_pauseCount -= n < 1 ? 1 : n;
    if (m_pauseCount < 0)
        m_pauseCount = 0;
}

void ISimulationTime::Update(int referenceMS) {
    // Reference times wrap with the 32-bit millisecond count; the difference is taken in unsigned arithmetic.
    const uint32_t passed =
        m_haveReference ? static_cast<uint32_t>(referenceMS) - static_cast<uint32_t>(m_lastReferenceMS) : 0;
    m_lastReferenceMS = referenceMS;
    m_haveReference = true;
    if (IsPaused()) {
        m_elapsedMS = 0;
        return;
    }
    m_elapsedMS = passed;
    m_currentMS = static_cast<int32_t>(static_cast<uint32_t>(m_currentMS) + passed);
}

int ISimulationTime::GetReferenceTimeMS() {
    return static_cast<int>(static_cast<uint32_t>(OS_GetCurrentTime()));
}
