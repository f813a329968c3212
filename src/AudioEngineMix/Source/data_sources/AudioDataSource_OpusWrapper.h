// QXAudio::AudioDataSource_OpusWrapper: picks the Opus reader by the file's signature and wraps it in a file
// data source.
#pragma once

#include "AudioEngineMix/Source/core/AudioFormat.h"
#include "AudioEngineMix/Source/core/MReferenceCounted.h"
#include "AudioEngineMix/Source/data_sources/IAudioDataSource.h"
#include "Utils/Files/FileVer.h"

namespace QXAudio {

class AudioDataSource_OpusWrapper {
public:
    // An "OVBR" or "OPUS" file's data source (which opens the file again by its name), or null for a missing
    // asset or any other signature. Throws nothing for these.
    static RefCountedPtr<IAudioDataSource> OpenOpusDataSource(const FileVer& file, const AudioFormat* format,
                                                              int numTimes);
};

} // namespace QXAudio
