// QXAudio::AudioProcessorDataOut, one record of results a processor produced for one block, and the queue
// that carries such records from the render thread to the application thread.
#pragma once

#include <string>
#include <vector>

#include "AudioEngineMix/Source/Api/SpscQueue.h"

namespace QXAudio {

struct AudioProcessorDataOut {
    std::vector<float> data; // the processor's results for one block
    std::string text;        // left empty by the processors of this system
};

// A record leaves its queue as a copy, so the slot keeps its reserved storage and the producer (the render
// thread) can fill it again without allocating.
void SpscTakeOut(AudioProcessorDataOut& slot, AudioProcessorDataOut& out);

using AudioProcessorRecordQueue = SpscQueue<AudioProcessorDataOut>;

// Reserves room for `samples` values in every slot of an unused queue.
void ReserveRecords(AudioProcessorRecordQueue& queue, size_t samples);

} // namespace QXAudio
