// QXAudio::IAudioProcessor: the interface of every stage that transforms or measures a channel's samples (the
// resampling source, the pitch stage, effects, meters, the writer, the effects rack itself), with the records
// it shares: a listener entry and a parameter definition.
#pragma once

#include <string>
#include <vector>

#include "AudioEngineMix/Source/core/AudioProcessorTypes.h"
#include "AudioEngineMix/Source/core/MReferenceCounted.h"
#include "Utils/Text/QXString.h"

namespace QXAudio {

// One registered listener: an opaque pointer and a notification name.
struct regNotificationObj {
    void* listener = nullptr;
    std::string name;
};

// A parameter of a processor: its id (its index), its name and a value that is 0 for every parameter here.
struct AudioParameterDefinition {
    int id;
    QXString<char> name;
    int flags;
};

class IAudioProcessor : public MReferenceCounted {
public:
    virtual QXString<char> GetName() = 0;
    // The processor needs two-channel input.
    virtual bool IsStereoOut() = 0;
    // Prepares for the given input and fills the output configuration; 0 on success.
    virtual int Setup(const AudioProcessorSetupData& setup, AudioProcessorOutputConfig& out) = 0;
    virtual void DataSourceFinished(bool stopRequested) = 0;
    // No buffered output is left.
    virtual bool HasFinishedProcessing() = 0;
    virtual void ProcessingFinished() = 0;
    virtual void OnRemoved() = 0;
    // The processor appends results to its block's dataOut.
    virtual bool HasDataOut() const = 0;
    // Input frames needed to output `frames`.
    virtual int GetNumInputFramesToOutput(int frames) = 0;
    // Processes the block in place; 0.
    virtual int Process(AudioProcessData& data) = 0;

    virtual bool RegisterForNotifications(void* listener, const std::string& name) { return false; }
    virtual bool UnregisterForNotifications(void* listener, const std::string& name) { return false; }
    virtual const std::vector<regNotificationObj>* GetRegisteredListeners() const { return nullptr; }

    virtual int GetNumberOfParameters() const { return 0; }
    virtual const AudioParameterDefinition* GetParameterDefinition(int index) const { return nullptr; }
    virtual float GetParameter(int index) { return 0.0f; }
    virtual QXString<char> GetParameterAsString(int index) { return QXString<char>(); }
    virtual void SetParameter(int index, float value) {}
    virtual void SetParameter(int index, const QXString<char>& value) {}

    virtual void EnableProcessing(bool enable) = 0;
    virtual bool IsEnabled() = 0;
};

// The common base of the processors: keeps the notification listeners.
class AudioProcessor : public IAudioProcessor {
public:
    // False when the same listener is already registered under an equal name.
    bool RegisterForNotifications(void* listener, const std::string& name) override;
    // Removes the first equal entry; false when there is none.
    bool UnregisterForNotifications(void* listener, const std::string& name) override;
    // Null while nobody listens.
    const std::vector<regNotificationObj>* GetRegisteredListeners() const override;

protected:
    // The definition at `index` of a processor's table of `count` definitions, or null.
    static const AudioParameterDefinition* definitionAt(const AudioParameterDefinition* table, int count,
                                                        int index) {
        return index >= 0 && index < count ? &table[index] : nullptr;
    }

private:
    std::vector<regNotificationObj> m_listeners;
};

} // namespace QXAudio
