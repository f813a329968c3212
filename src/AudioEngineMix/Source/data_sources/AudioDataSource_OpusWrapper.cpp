/*
 * Chooses a reader for an Opus asset from the signature at its start. The asset is opened here
 * just long enough to read that signature and is then let go; the data source built around the
 * matching reader opens it again by name. A missing asset, an IException while reading and an
 * unknown signature all give a null pointer, so the caller has one failure case to handle.
 */
#include "AudioEngineMix/Source/data_sources/AudioDataSource_OpusWrapper.h"

#include "AudioEngineMix/Source/data_sources/AudioDataSource_FileCB.h"
#include "AudioEngineMix/Source/data_sources/OpusAudioIO.h"
#include "AudioEngineMix/Source/data_sources/OpusContainerBlockIO.h"
#include "AudioEngineMix/Source/data_sources/OpusVBRBlockIO.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetFileHandle.h"
#include "Res/Streams/ResStorage.h"
#include "Utils/Values/IException.h"

namespace QXAudio {

RefCountedPtr<IAudioDataSource> AudioDataSource_OpusWrapper::OpenOpusDataSource(const FileVer& file,
                                                                                const AudioFormat* format,
                                                                                int numTimes) {
    FileVer copy = file;
    CountedPointer<AssetFileHandle> handle =
        AssetStoreMgr::SearchAndOpen(copy, AssetStoreMgr::sm_defaultSearchPath, true);
    if (!handle)
        return nullptr;
    unsigned sig = 0;
    try {
        // The storage works on the handle's file, so it is confined to this block and gone before
        // the handle is released below.
        ResStorage s(*handle, false);
        sig = s.ReadSig();
    } catch (const IException&) {
        return nullptr;
    }
    handle = nullptr;
    // A negative play count loops: the data source plays 0 times as without end.
    const unsigned times = numTimes < 0 ? 0u : static_cast<unsigned>(numTimes);
    if (sig == 0x4F564252) // "OVBR"
        return RefCountedPtr<IAudioDataSource>(
            new AudioDataSource_FileCB(new OpusVBRAudioIO(new OpusVBRBlockIO), file.name, format, times));
    if (sig == 0x4F505553) // "OPUS"
        return RefCountedPtr<IAudioDataSource>(new AudioDataSource_FileCB(
            new orrindalOpusAudioIO(new OpusContainerBlockIO), file.name, format, times));
    return nullptr;
}

} // namespace QXAudio
