// Value factories: objects that produce a value over time. AFactory holds what every factory has (a duration
// and what happens at the end); IFactoryNumeric runs a number from a start to an end value along an easing
// equation. Factories are owned by factory nodes and animators, on the main thread.
#pragma once

#include <memory>

#include "AppFramework/Framework/Resources/FileReference.h"
#include "AppFramework/Framework/Timelines/AnimationEquations.h"

class FileBase;
class Storage;

class AFactory : public MSerializable {
public:
    enum AtEndAction_t : int32_t {
        AtEndStop = 0,     // hold the end value and finish
        AtEndLoop = 1,     // start again from the start value
        AtEndPingPong = 2, // run back and forth
    };

    ~AFactory() override = default;
    virtual std::unique_ptr<AFactory> Clone() const = 0;
    // The end action as one byte, then the duration.
    virtual void Write(Storage& out) const;
    virtual void Read(FileBase* file, Storage& in);
    virtual void Reset() {}
    virtual bool IsTimeBased() const = 0;
    virtual void SetDuration(float duration) { m_duration = duration; }
    virtual float GetDuration() const { return m_duration; }
    virtual void SetEndAction(AtEndAction_t action) { m_endAction = action; }
    // Advances to `time` on the owner's clock; true only on the call in which the factory finishes. `wrapped`
    // tells that a looping run passed its end.
    virtual bool Evaluate(float time, void* out, bool& wrapped) = 0;

    AtEndAction_t GetEndAction() const { return m_endAction; }

protected:
    AFactory() = default;
    AFactory(const AFactory&) = default;
    AFactory& operator=(const AFactory&) = default;

    AtEndAction_t m_endAction = AtEndStop;
    float m_duration = 3.0f;
};

class IFactoryNumeric : public AFactory {
public:
    // Files of this format version and older stored 0 for the linear equation.
    static constexpr uint32_t kLastVersionWithZeroLinear = 0x90011;

    IFactoryNumeric() = default;
    IFactoryNumeric(const IFactoryNumeric&) = default;
    IFactoryNumeric& operator=(const IFactoryNumeric&) = default;

    std::unique_ptr<AFactory> Clone() const override { return std::make_unique<IFactoryNumeric>(*this); }
    // After the base fields: start value, end value, equation byte.
    void Write(Storage& out) const override;
    // IException (from the stream) when the record is cut short; nothing is applied then.
    void Read(FileBase* file, Storage& in) override;
    void Reset() override;
    bool IsTimeBased() const override { return true; }
    bool Evaluate(float time, void* out, bool& wrapped) override;
    virtual uint32_t ResID() const { return 0; }

    // Low and high are the smaller and larger value; the run starts high when end <= start.
    void SetStartEndVals(float start, float end);
    void SetNumericFn(Animation::AnimationEquations equation) { m_equation = equation; }

    float GetValue() const { return m_value; }
    float GetStartValue() const { return m_startsHigh ? m_high : m_low; }
    float GetEndValue() const { return m_startsHigh ? m_low : m_high; }
    float GetLow() const { return m_low; }
    float GetHigh() const { return m_high; }
    float GetTimeBase() const { return m_timeBase; }
    bool IsFinished() const { return m_finished; }
    bool IsRunningDown() const { return m_runningDown; }
    bool StartsHigh() const { return m_startsHigh; }
    Animation::AnimationEquations GetEquation() const { return m_equation; }

private:
    bool m_finished = false;
    float m_value = 0.0f;
    float m_low = 0.0f;
    float m_high = 100.0f;
    float m_timeBase = 0.0f;
    Animation::AnimationEquations m_equation = Animation::AnimationEquations::Linear;
    bool m_startsHigh = false;
    bool m_runningDown = false;
};
