// Registration of the audio script classes: initClassDefsAudioEngine (AudioEngine, 12 natives),
// initClassDefsAudioChannel (AudioChannel, 17), initClassDefsAudioProcessor (AudioProcessor, 9) and
// initClassDefsAudioFileWriterProcessor (AudioFileWriterAP, 1), each method in its class's order with the
// argument and result slots of its declaration.
#include <iterator>

#include "Interp/Native/AudioNatives.h"
#include "Interp/Native/NativeInterface.h"

namespace {

using namespace audionatives;

// Each row gives the class name, the script's method name, the argument slots, the result slots
// and the function that runs. No slot is spent on a receiver in this table: _hasMicrophone takes
// 0, and the 1 of _getAudioChannel is its own argument. The two numbers are plain data that the
// compiler cannot check against the function, so changing what a native reads or pushes means
// changing its row too.
const NativeInterface::NativeSpec kAudioEngine[] = {
    {"com.orrindal.AudioEngine", "_hasMicrophone", 0, 1, AudioEngine__hasMicrophone},
    {"com.orrindal.AudioEngine", "_isRecording", 0, 1, AudioEngine__isRecording},
    {"com.orrindal.AudioEngine", "_startRecording", 1, 1, AudioEngine__startRecording},
    {"com.orrindal.AudioEngine", "_stopRecording", 1, 1, AudioEngine__stopRecording},
    {"com.orrindal.AudioEngine", "_acquireMicrophoneDataSource", 0, 1, AudioEngine__acquireMicrophoneDataSource},
    {"com.orrindal.AudioEngine", "_releaseMicrophoneDataSource", 0, 1, AudioEngine__releaseMicrophoneDataSource},
    {"com.orrindal.AudioEngine", "_getNumAudioChannels", 0, 1, AudioEngine__getNumAudioChannels},
    {"com.orrindal.AudioEngine", "_getAudioChannel", 1, 1, AudioEngine__getAudioChannel},
    {"com.orrindal.AudioEngine", "_getAvailableAudioChannel", 0, 1, AudioEngine__getAvailableAudioChannel},
    {"com.orrindal.AudioEngine", "_releaseAudioChannel", 1, 1, AudioEngine__releaseAudioChannel},
    {"com.orrindal.AudioEngine", "_play", 1, 1, AudioEngine__play},
    {"com.orrindal.AudioEngine", "_getOutputSampleRate", 0, 1, AudioEngine__getOutputSampleRate},
};

// Here the argument count takes in the channel handle, so no row goes below 1: _getChannelId and
// _insertAudioProcessor_PeakRMS take the handle alone, _getParameter takes the handle and one more
// slot, and _setParameter adds another for 3. _removeAllAudioProcessors is the only row in these
// tables with 0 result slots; every other native, setters included, leaves one.
const NativeInterface::NativeSpec kAudioChannel[] = {
    {"com.orrindal.AudioChannel", "_getParameter", 2, 1, AudioChannel__getParameter},
    {"com.orrindal.AudioChannel", "_setParameter", 3, 1, AudioChannel__setParameter},
    {"com.orrindal.AudioChannel", "_getChannelId", 1, 1, AudioChannel__getChannelId},
    {"com.orrindal.AudioChannel", "_getNumAudioProcessors", 1, 1, AudioChannel__getNumAudioProcessors},
    {"com.orrindal.AudioChannel", "_getAudioProcessor", 2, 1, AudioChannel__getAudioProcessor},
    {"com.orrindal.AudioChannel", "_insertAudioProcessor", 2, 1, AudioChannel__insertAudioProcessor},
    {"com.orrindal.AudioChannel", "_removeAudioProcessor", 2, 1, AudioChannel__removeAudioProcessor},
    {"com.orrindal.AudioChannel", "_setAudioProcessorAutoDispose", 2, 1,
     AudioChannel__setAudioProcessorAutoDispose},
    {"com.orrindal.AudioChannel", "_getAudioProcessorAutoDispose", 1, 1,
     AudioChannel__getAudioProcessorAutoDispose},
    {"com.orrindal.AudioChannel", "_insertAudioProcessor_Resampler", 2, 1,
     AudioChannel__insertAudioProcessor_Resampler},
    {"com.orrindal.AudioChannel", "_insertAudioProcessor_Tremolo", 2, 1, AudioChannel__insertAudioProcessor_Tremolo},
    {"com.orrindal.AudioChannel", "_insertAudioProcessor_Fuzz", 3, 1, AudioChannel__insertAudioProcessor_Fuzz},
    {"com.orrindal.AudioChannel", "_insertAudioProcessor_PeakRMS", 1, 1, AudioChannel__insertAudioProcessor_PeakRMS},
    {"com.orrindal.AudioChannel", "_insertAudioProcessor_Writer", 3, 1, AudioChannel__insertAudioProcessor_Writer},
    {"com.orrindal.AudioChannel", "_removeAllAudioProcessors", 1, 0, AudioChannel__removeAllAudioProcessors},
    {"com.orrindal.AudioChannel", "_hasAudioProcessorReturnData", 1, 1, AudioChannel__hasAudioProcessorReturnData},
    {"com.orrindal.AudioChannel", "_getNextAudioProcessorReturnData", 2, 1,
     AudioChannel__getNextAudioProcessorReturnData},
};

// The processor handle is counted as in the channel table. The float and string accessors have the
// same shape, 2 slots to read and 3 to write, so only the method name and the function tell such
// rows apart; a row that pairs the float name with the string function would still compile.
const NativeInterface::NativeSpec kAudioProcessor[] = {
    {"com.orrindal.AudioProcessor", "_getType", 1, 1, AudioProcessor__getType},
    {"com.orrindal.AudioProcessor", "_getParameterAsFloat", 2, 1, AudioProcessor__getParameterAsFloat},
    {"com.orrindal.AudioProcessor", "_setParameterAsFloat", 3, 1, AudioProcessor__setParameterAsFloat},
    {"com.orrindal.AudioProcessor", "_getParameterAsString", 2, 1, AudioProcessor__getParameterAsString},
    {"com.orrindal.AudioProcessor", "_setParameterAsString", 3, 1, AudioProcessor__setParameterAsString},
    {"com.orrindal.AudioProcessor", "_getEnabled", 1, 1, AudioProcessor__getEnabled},
    {"com.orrindal.AudioProcessor", "_setEnabled", 2, 1, AudioProcessor__setEnabled},
    {"com.orrindal.AudioProcessor", "_registerForNotifications", 3, 1, AudioProcessor__registerForNotifications},
    {"com.orrindal.AudioProcessor", "_unregisterForNotifications", 3, 1,
     AudioProcessor__unregisterForNotifications},
};

// A table of one row, kept as an array so that it registers in the same way as the longer ones.
const NativeInterface::NativeSpec kAudioFileWriter[] = {
    {"com.orrindal.AudioFileWriterAP", "_abortWriting", 1, 1, AudioFileWriterAP__abortWriting},
};

} // namespace

// The count comes from the array itself through std::size, so a new row is registered without a
// number to update. That works only while the table is a real array in view here; a pointer would
// not compile. The tables have static storage, so the pointer passed on stays valid for the whole
// run.
void NativeInterface::initClassDefsAudioEngine() {
    addNatives(kAudioEngine, std::size(kAudioEngine));
}

// The channel natives are added by a call of their own, so this class can be registered without
// relying on the engine's table.
void NativeInterface::initClassDefsAudioChannel() {
    addNatives(kAudioChannel, std::size(kAudioChannel));
}

void NativeInterface::initClassDefsAudioProcessor() {
    addNatives(kAudioProcessor, std::size(kAudioProcessor));
}

// Passes a count of 1, from the single row of the writer's table.
void NativeInterface::initClassDefsAudioFileWriterProcessor() {
    addNatives(kAudioFileWriter, std::size(kAudioFileWriter));
}
