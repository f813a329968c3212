/*
 * Runs a number between two values over time and stores its settings. The range is kept as low and
 * high plus direction flags, so start and end are derived from them. Evaluate measures time from
 * m_timeBase, which moves forward by whole periods as a run repeats, and Reset is what begins a
 * run afresh.
 */
#include "AppFramework/Framework/Timelines/AFactory.h"

#include <algorithm>
#include <cmath>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "Utils/Storage/Storage.h"

void AFactory::Write(Storage& out) const {
    out << static_cast<unsigned char>(m_endAction) << m_duration;
}

void AFactory::Read(FileBase*, Storage& in) {
    unsigned char action = 0;
    float duration = 0.0f;
    in >> action >> duration;
    m_endAction = static_cast<AtEndAction_t>(action);
    m_duration = duration;
}

void IFactoryNumeric::Write(Storage& out) const {
    AFactory::Write(out);
    out << GetStartValue() << GetEndValue() << static_cast<unsigned char>(m_equation);
}

void IFactoryNumeric::Read(FileBase* file, Storage& in) {
    AFactory::Read(file, in);
    float start = 0.0f;
    float end = 0.0f;
    unsigned char equation = 0;
    in >> start >> end >> equation;
    m_equation = static_cast<Animation::AnimationEquations>(equation);
    // A zero equation from a newer file stays zero, and Evaluate then leaves m_value unchanged
    // unless the duration is practically zero.
    if (equation == 0 && file != nullptr && file->GetFormatVersion() <= kLastVersionWithZeroLinear)
        m_equation = Animation::AnimationEquations::Linear;
    SetStartEndVals(start, end);
}

void IFactoryNumeric::SetStartEndVals(float start, float end) {
    m_low = std::min(start, end);
    m_high = std::max(start, end);
    // Start 100 and end 20 give low 20, high 100 and a run downwards. Equal values also count as
    // running down.
    m_startsHigh = end <= start;
    m_runningDown = m_startsHigh;
    m_value = start;
}

void IFactoryNumeric::Reset() {
    m_finished = false;
    m_value = GetStartValue();
    m_runningDown = m_startsHigh;
    m_timeBase = 0.0f;
}

bool IFactoryNumeric::Evaluate(float time, void*, bool& wrapped) {
    // This return comes before wrapped is written, so callers must initialise it.
    if (m_finished)
        return false;
    wrapped = false;
    float t = std::max(0.0f, time - m_timeBase);
    bool reachedEnd = false;
    if (t >= m_duration) {
        reachedEnd = true;
        if (m_endAction == AtEndStop) {
            t = m_duration;
        } else if ((m_endAction == AtEndLoop || m_endAction == AtEndPingPong) && m_duration > 0.0f) {
            // With duration 3 and time 10, three periods have passed: t becomes 1 and the base 9.
            // In ping-pong an odd count flips the direction, while an even one restores it.
            const float periods = std::floor(t / m_duration);
            t -= periods * m_duration;
            m_timeBase += periods * m_duration;
            if (m_endAction == AtEndPingPong && std::fmod(periods, 2.0f) == 1.0f)
                m_runningDown = !m_runningDown;
        }
    }
    if (std::fabs(m_duration) < 1e-7f) {
        m_value = m_runningDown ? m_low : m_high;
    } else {
        if (static_cast<int32_t>(m_equation) != 0) {
            const float from = m_runningDown ? m_high : m_low;
            const float to = m_runningDown ? m_low : m_high;
            m_value = static_cast<float>(
                Animation::EvaluateEquation(m_equation, t, from, static_cast<double>(to) - from, m_duration));
        }
        if (m_equation == Animation::AnimationEquations::Linear) {
            // The linear run is clamped at its end, and reaching the clamp is reaching the end.
            bool clamped = false;
            if (!m_runningDown && m_value > m_high) {
                m_value = m_high;
                clamped = true;
            } else if (m_runningDown && m_value <= m_low) {
                m_value = m_low;
                clamped = true;
            }
            // With equal start and end, the value sits on the clamp from the outset, so without
            // this test the run would end at once.
            if (clamped && m_low != m_high)
                reachedEnd = true;
        }
        if (!reachedEnd)
            return false;
    }
    if (m_endAction == AtEndStop)
        m_finished = true;
    else if (m_endAction == AtEndLoop || m_endAction == AtEndPingPong)
        wrapped = true;
    return m_finished;
}
