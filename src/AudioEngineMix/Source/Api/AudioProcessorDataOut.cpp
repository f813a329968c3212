/*
 * Copies records out of queue slots instead of moving them, so the storage reserved in each slot
 * stays there for refilling.
 */
#include "AudioEngineMix/Source/Api/AudioProcessorDataOut.h"

namespace QXAudio {

void SpscTakeOut(AudioProcessorDataOut& slot, AudioProcessorDataOut& out) {
    out.data.assign(slot.data.begin(), slot.data.end());
    out.text = slot.text;
}

void ReserveRecords(AudioProcessorRecordQueue& queue, size_t samples) {
    queue.ForEachSlot([samples](AudioProcessorDataOut& slot) { slot.data.reserve(samples); });
}

} // namespace QXAudio
