/*
 * Drives the engine's life from Initialize through Start, Pause and Resume to Shutdown, and hands
 * audio sources to a fixed pool of channels. Initialize opens the backend first, because the
 * backend settles the device format from which the mixer, the resampler cache and the channels are
 * then built. While running, the device pulls sound through the render callback and Update, called
 * by the application, retries queued commands, recycles finished channels and passes on
 * notifications. Recording reuses the same path: a capture source plays on a muted channel while
 * the capture callback feeds it. m_state decides which teardown Shutdown performs.
 */
#include "AudioEngineMix/Source/core/QXAudioEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "AudioEngineMix/Source/core/AudioChannel.h"
#include "AudioEngineMix/Source/core/AudioErrorHandler.h"
#include "AudioEngineMix/Source/core/AudioException.h"
#include "AudioEngineMix/Source/core/AudioLog.h"
#include "AudioEngineMix/Source/core/DspCommand.h"
#include "AudioEngineMix/Source/core/ResamplerCache.h"
#include "AudioEngineMix/Source/data_sources/AudioDataSource_FileCB.h"
#include "AudioEngineMix/Source/data_sources/AudioDataSource_RecInput.h"
#include "AudioEngineMix/Source/utils/AudioDataIOBuffer.h"
#include "AudioEngineMix/Source/utils/StreamingRingBuffer.h"
#include "Platform/MonotonicClock.h"
#include "Utils/Log/ILogMgr.h"
#include "Utils/System/OS.h"

namespace QXAudio {

namespace {

constexpr int kEngineBGPassesPerSecond = 4;
constexpr int kEngineLogSlot = 15;
constexpr int kMasterPitchParameter = 100;
// Types from 101 to 104 inclusive are the only mixer notifications that Update passes to the
// registered handler, cast straight to AudioSystemNotification, so this range must stay in step
// with that enum.
constexpr int kFirstSystemNotification = 101;
constexpr int kLastSystemNotification = 104;

// Initialize uses this only to log that the backend changed the requested format; a difference is
// not an error.
bool formatsDiffer(const AudioFormat& a, const AudioFormat& b) {
    return a.sampleRate != b.sampleRate || a.bytesPerSample != b.bytesPerSample ||
           a.numChannels != b.numChannels || a.floatSamples != b.floatSamples ||
           a.interleaved != b.interleaved;
}

} // namespace

// The static start value is set once, even if two threads make the first call together, and every
// later reading is relative to it.
uint64_t getAudioCurrentTime() {
    static const int64_t firstCall = Platform::monotonicMicroseconds();
    return static_cast<uint64_t>(Platform::monotonicMicroseconds() - firstCall);
}

// The background services exist from construction, so Pause and GetBGServices can use them before
// Initialize; their thread waits for Start.
QXAudioEngine::QXAudioEngine() : m_bgServices(std::make_unique<AudioBGServices>(kEngineBGPassesPerSecond)) {
    LOG_REL(0, "Audio Engine Created...");
}

// Shutdown returns at once if it already completed, so an explicit call beforehand is fine. The
// communicator goes before the mixer because it was built on a raw pointer to it.
QXAudioEngine::~QXAudioEngine() {
    if (m_state != kCreated)
        Shutdown();
    m_recordingSource.reset();
    m_recordingChannel.reset();
    m_captureScratch.clear();
    m_bgServices.reset();
    m_dspCommunicator.reset();
    m_dspProcessor.reset();
    m_backend.reset();
    m_channels.clear();
    m_resamplerCache.reset();
}

// Both format pointers are non-null here, so this overload replaces both configured formats,
// unlike the other one, which can keep them.
bool QXAudioEngine::Initialize(RefCountedPtr<IAudioBackend> backend, const AudioEngineConfiguration& config) {
    return Initialize(std::move(backend), config.numOutputBuses, &config.outputFormat,
                      config.streamBufferMSecs, config.bufferIOSizeSecs, &config.inputFormat);
}

// Every failure throws before m_state changes, so an engine that fails here on first use stays in
// kCreated and Shutdown has nothing to do for it. Calling this after Shutdown brings the state
// back to kInitialised, which lets Start work again.
bool QXAudioEngine::Initialize(RefCountedPtr<IAudioBackend> backend, int numOutputBuses,
                               const AudioFormat* outputFormat, int streamBufferMSecs, float bufferIOSizeSecs,
                               const AudioFormat* inputFormat) {
    Logger.SetLevel(kEngineLogSlot, 0);
    LOG_REL(0, "%s", "");
    LOG_REL(0, "v-- Audio Engine Initializing...");
    if (!backend)
        throw AudioException("Initializing AudioDevice", -1);
    if (numOutputBuses < 0)
        throw AudioException("Initializing AudioDevice", -1);
    // A backend held before may still be calling us from its device thread: it is closed before it goes.
    if (m_backend && m_backend.get() != backend.get())
        m_backend->Shutdown();
    m_backend = std::move(backend);

    m_configuration.numOutputBuses = numOutputBuses;
    m_configuration.bufferIOSizeSecs = bufferIOSizeSecs;
    m_configuration.streamBufferMSecs = streamBufferMSecs;
    if (outputFormat)
        m_configuration.outputFormat = *outputFormat;
    if (inputFormat)
        m_configuration.inputFormat = *inputFormat;
    m_startTime = getAudioCurrentTime();
    LOG_REL(0, "==> Using Audio backend: %s", m_backend->GetName().c_str());

    // All three formats start from the request, but the backend receives pointers to
    // m_outputFormat and m_inputFormat and may rewrite them. m_mixFormat keeps what was asked for:
    // the channels work in it, while the mixer is constructed with the device's own format.
    m_mixFormat = m_configuration.outputFormat;
    m_outputFormat = m_configuration.outputFormat;
    m_inputFormat = m_configuration.inputFormat;
    // The engine registers itself as callback handler before the mixer exists, which is why the
    // device callbacks check m_dspProcessor for null.
    const int result = m_backend->Initialize(this, &m_outputFormat, &m_inputFormat, bufferIOSizeSecs);
    if (result != 0)
        throw AudioException("Initializing AudioDevice", result);
    m_hasInputDevice = m_backend->HasInputDevice();
    // Checked before the division below, which a frame size of 0 would break.
    const long long frameBytes = BytesPerFrame(m_outputFormat);
    if (frameBytes <= 0)
        throw AudioException("Initializing AudioDevice", -1);
    // A partial frame is dropped by the integer division: with 4-byte frames, a limit of 4096
    // bytes gives 1024 frames.
    m_maxFramesPerBufferRequest =
        static_cast<int>(m_backend->GetMaxBytesPerBufferRequest(kAudioIOOutput) / frameBytes);

    // The channels hold the old mixer and the resampler cache: they go before either is replaced.
    m_channels.clear();
    m_dspCommunicator.reset();
    m_dspProcessor =
        std::make_unique<DspProcessor>(numOutputBuses, m_outputFormat, m_maxFramesPerBufferRequest);
    m_dspCommunicator = std::make_unique<DspCommunicator>(nullptr, m_dspProcessor.get());

    if (outputFormat) {
        if (outputFormat->sampleRate != m_outputFormat.sampleRate)
            LOG_REL(3, "AudioDriver modified output sample rate=%d secs", m_outputFormat.sampleRate);
        if (formatsDiffer(*outputFormat, m_outputFormat))
            LOG_REL(1, "AudioDriver modified output format:");
    }

    // The division in single precision, the rounding in double; the product is formed in 64 bits, so that a
    // long buffer cannot overflow it (the same value wherever 32 bits hold it).
    const long long bytesTimes =
        BytesPerFrame(m_mixFormat) * static_cast<long long>(m_mixFormat.sampleRate) * streamBufferMSecs;
    // With 2-byte frames at 22050 Hz and 1500 ms the product is 66150000, the quotient 66150.0,
    // and adding 0.5 before truncation gives 66150 bytes.
    const float scaled = static_cast<float>(bytesTimes) / 1000.0f;
    const double rounded = static_cast<double>(scaled) + 0.5;
    // A negative result, or one too large for an int, becomes 0 rather than an undefined
    // conversion.
    m_streamBufferBytes = rounded > 0.0 && rounded < 2147483647.0 ? static_cast<int>(rounded) : 0;

    // Must exist before the channels, since createChannel hands each of them a raw pointer to it.
    m_resamplerCache = std::make_unique<ResamplerCache>(2, 2, 4, m_mixFormat.sampleRate);
    m_channels.resize(static_cast<size_t>(numOutputBuses));
    for (int i = 0; i < numOutputBuses; ++i)
        m_channels[static_cast<size_t>(i)] = createChannel(static_cast<unsigned>(i));
    m_state = kInitialised;
    LOG_REL(0, "^-- Audio Engine Completed Initializing.");
    LOG_REL(0, "%s", "");
    return true;
}

// The index in m_channels, the channel id and the mixer bus are the same number, and Play and
// GetAudioChannel rely on that when they index by id. Being virtual, it is called from Initialize
// and not from the constructor, where an override would not be reached.
RefCountedPtr<IAudioChannel> QXAudioEngine::createChannel(unsigned channelId) {
    return new AudioChannel(m_resamplerCache.get(), m_mixFormat, channelId, channelId, m_dspProcessor.get());
}

// IsRunning is also true after Shutdown, so a shut down engine ignores Start until it has been
// initialised again. The state becomes kStarted before the mixer and driver are started; if either
// throws, Shutdown still takes the full teardown path.
void QXAudioEngine::Start() {
    if (IsRunning())
        return;
    m_bgServices->StartThread();
    m_state = kStarted;
    if (!m_backend || !m_dspProcessor)
        return;
    if (const int result = m_dspProcessor->SetMixerFormat(m_mixFormat); result != 0)
        throw AudioException("Initializing DspProcessor", result);
    // The mixer is started before the backend, so that it is ready when the device first asks for
    // output.
    m_dspProcessor->Start();
    if (const int result = m_backend->Start(kAudioIOOutput); result != 0)
        throw AudioException("Starting Audio Driver", result);
}

// Pauses do not nest: a second Pause does nothing, and one Resume undoes any number of them. Only
// the input side of the backend is paused; the output side stays open and the mixer itself is told
// to pause.
void QXAudioEngine::Pause() {
    if (m_paused)
        return;
    if (m_backend)
        m_backend->Pause(kAudioIOInput);
    if (m_dspProcessor)
        m_dspProcessor->Pause();
    m_paused = 1;
    m_bgServices->Suspend();
}

// Restarts the parts in the reverse of the order in which Pause stopped them, so the background
// services are working again before the mixer continues.
void QXAudioEngine::Resume() {
    if (!m_paused)
        return;
    m_bgServices->Resume();
    if (m_dspProcessor)
        m_dspProcessor->Resume();
    if (m_backend)
        m_backend->Resume(kAudioIOInput);
    m_paused = 0;
}

// The cast yields null both for an empty slot and for a channel of another class made by an
// overriding createChannel; such channels are skipped.
void QXAudioEngine::flushCommunicators() {
    if (m_dspCommunicator)
        m_dspCommunicator->Flush();
    for (auto& channel : m_channels)
        if (auto* audioChannel = dynamic_cast<AudioChannel*>(channel.get()))
            audioChannel->GetCommunicator().Flush();
}

// Must be called regularly by the application: without it refused commands stay in their backlogs,
// finished channels are not returned to the pool and notifications pile up.
void QXAudioEngine::Update() {
    // Commands refused by a full mixer queue wait in their communicator's backlog; offer them again.
    flushCommunicators();
    for (auto& channel : m_channels)
        if (channel && channel->IsFinished())
            channel->makeAvailable(this);
    if (!m_dspProcessor)
        return;
    RefCountedPtr<DspCommand> command;
    // Drains the whole queue. Notifications outside the forwarded range, or arriving with no
    // handler set, are taken off and dropped; a null command counts as type 0 and is dropped too.
    while (m_dspProcessor->GetNextNotificaton(command)) {
        const int kind = command ? command->m_type : 0;
        if (m_notificationHandler && kind >= kFirstSystemNotification && kind <= kLastSystemNotification)
            m_notificationHandler(static_cast<AudioSystemNotification>(kind), 0);
        command.reset();
    }
}

// The lowest free index wins. Channels marked for exclusive use are passed over, so Play reaches
// them only when the caller names their id.
RefCountedPtr<IAudioChannel> QXAudioEngine::FindAvailableAudioChannel() {
    for (auto& channel : m_channels)
        if (channel && channel->IsAvailable() && !channel->IsExclusiveUse())
            return channel;
    return nullptr;
}

// Returns null whenever nothing was started. An id outside the pool, such as -1, or 20 with 20
// channels, means that any free channel will do; an id inside it must be free, as no other channel
// is tried.
RefCountedPtr<IAudioChannel> QXAudioEngine::Play(const RefCountedPtr<IAudioDataSource>& source, int channelId,
                                                 ChannelParameters* params) {
    if (!source || !source->IsValid()) {
        AudioErrorHandler::Report("QXAudioEngine:: Invalid audioSource passed to Submit", -1);
        return nullptr;
    }
    // A source may be attached to one channel at a time; a second Play of the same source is
    // refused without an error report.
    for (auto& channel : m_channels)
        if (channel && channel->GetAudioSource() == source.get())
            return nullptr;
    RefCountedPtr<IAudioChannel> channel;
    if (channelId < 0 || channelId >= static_cast<int>(m_channels.size())) {
        channel = FindAvailableAudioChannel();
        if (!channel) {
            AudioErrorHandler::Report("QXAudioEngine::Play No available channnels for playing audio", -1);
            return nullptr;
        }
    } else {
        channel = m_channels[static_cast<size_t>(channelId)];
        if (!channel->IsAvailable()) {
            AudioErrorHandler::Report("QXAudioEngine::Play Audio cannot be assigned to an audio channel that "
                                      "is currently play audio.",
                                      -1);
            return nullptr;
        }
    }
    channel->assignAndPlay(this, source, params);
    return channel;
}

// Returns 1 when there is no device and 2 when there is one and permission was not asked about or
// is not required; otherwise the backend's own permission answer is passed through.
int QXAudioEngine::HasInputDevice(bool checkPermission) {
    m_hasInputDevice = m_backend && m_backend->HasInputDevice();
    if (!m_hasInputDevice)
        return 1;
    if (checkPermission && m_backend->RequiresInputPermissions())
        return m_backend->HasInputDevicePermission();
    return 2;
}

RefCountedPtr<IAudioDataSource_InputDevce>
QXAudioEngine::CreateDefaultRecordingDataSource(const QXString<char>& name) {
    AudioFormat format = m_inputFormat;
    format.numChannels = 1;
    const float bytes = static_cast<float>(format.sampleRate * format.bytesPerSample);
    // The sample size cancels out, leaving five seconds of frames: at 22050 Hz with 2-byte
    // samples, 44100 * 5 / 2 = 110250.
    const auto frames = static_cast<unsigned>(bytes * 5.0f / static_cast<float>(format.bytesPerSample));
    return new AudioDataSource_RecInput(std::string(name.c_str()), format, frames);
}

// Refuses while a recording source is set. It does not set m_recordingSource itself:
// startRecording does that when it is handed the source, and stopRecording later undoes both that
// and the muting done here.
bool QXAudioEngine::StartRecording(IAudioChannel* channel) {
    if (m_recordingSource || !channel)
        return false;
    RefCountedPtr<IAudioDataSource_InputDevce> source = CreateDefaultRecordingDataSource("Microphone");
    // The microphone is not to be heard; the volume comes back when the source lets the channel go.
    m_recordingChannel = channel;
    m_recordingChannelVolume = channel->GetVolume();
    channel->SetVolume(0.0f);
    const int sourceChannels = source->GetAudioFormat()->numChannels;
    if (sourceChannels != m_inputFormat.numChannels && m_backend && m_inputFormat.numChannels > 0) {
        // Sized here, before Play, so that the capture callback need not allocate on the device
        // thread. A 4096-byte request with stereo input and a mono source gives ceil(4096 * 1 / 2)
        // = 2048 elements. The scratch only grows and is reused by later recordings.
        const double wanted =
            std::ceil(static_cast<double>(m_backend->GetMaxBytesPerBufferRequest(kAudioIOInput)) *
                      sourceChannels / m_inputFormat.numChannels);
        if (wanted > static_cast<double>(m_captureScratch.size()))
            m_captureScratch.resize(static_cast<size_t>(wanted));
    }
    const bool played = static_cast<bool>(
        Play(RefCountedPtr<IAudioDataSource>(source), static_cast<int>(channel->GetChannelId()), nullptr));
    // No source will release the channel in this case, so the volume is restored here instead of
    // in stopRecording.
    if (!played) {
        channel->SetVolume(m_recordingChannelVolume);
        m_recordingChannel.reset();
    }
    return played;
}

// A null channel means whichever one plays the recording source; found keeps that channel
// referenced while the raw pointer is in use. A channel that plays something else is left alone.
void QXAudioEngine::StopRecording(IAudioChannel* channel) {
    RefCountedPtr<IAudioChannel> found;
    if (!channel) {
        found = GetAudioChannelPlaying(m_recordingSource);
        channel = found.get();
    }
    if (!channel || !m_recordingSource)
        return;
    if (channel->GetAudioSource() == static_cast<IAudioDataSource*>(m_recordingSource.get()))
        channel->Stop();
}

bool QXAudioEngine::startRecording(RefCountedPtr<IAudioDataSource_InputDevce> source) {
    if (m_recordingSource) {
        AudioErrorHandler::Report(
            "QXAudioEngine:: An audio recording source is already using the audio input device.", -1);
        return false;
    }
    // Stored before the input starts, because OnDeviceCaptureCallback discards data while no
    // source is set. If the backend is absent or refuses, the source is dropped again.
    m_recordingSource = std::move(source);
    if (m_backend && m_backend->Start(kAudioIOInput) == 0) {
        m_recording = true;
        return true;
    }
    m_recordingSource.reset();
    AudioErrorHandler::Report("QXAudioEngine:: Failed to Start recording.", -1);
    return false;
}

void QXAudioEngine::stopRecording(RefCountedPtr<IAudioDataSource_InputDevce> source) {
    // Only the current recording source may stop the capture.
    if (!m_recordingSource || source.get() != m_recordingSource.get())
        return;
    m_recordingSource->RecordingStopped();
    // The input is stopped before the source is dropped, since the capture callback uses
    // m_recordingSource through a raw pointer without taking a reference.
    if (m_backend)
        m_backend->Stop(kAudioIOInput);
    m_recordingSource.reset();
    m_recording = false;
    // Null when the recording did not begin through StartRecording; then no volume was saved and
    // none is restored.
    if (m_recordingChannel) {
        m_recordingChannel->SetVolume(m_recordingChannelVolume);
        m_recordingChannel.reset();
    }
}

float QXAudioEngine::GetMasterVolume() {
    return m_backend ? m_backend->GetMasterVolume() : 1.0f;
}

void QXAudioEngine::SetMasterVolume(float volume) {
    if (!m_backend)
        return;
    // Written as a negated comparison so that NaN also becomes 0; -0.2 gives 0 and 1.7 gives 1.
    if (!(volume > 0.0f))
        volume = 0.0f;
    else if (volume > 1.0f)
        volume = 1.0f;
    m_backend->SetMasterVolume(volume);
}

void QXAudioEngine::SetMasterPitchScaleFactor(float factor) {
    m_masterPitchScaleFactor = factor;
    if (m_dspCommunicator)
        m_dspCommunicator->SendCommandSetParameter(nullptr, kMasterPitchParameter, factor);
}

// The pointer is borrowed: the pool keeps the reference, and Shutdown or a new Initialize drops
// it.
IAudioChannel* QXAudioEngine::GetAudioChannel(int channelId) {
    if (channelId < 0 || channelId >= static_cast<int>(m_channels.size()))
        return nullptr;
    return m_channels[static_cast<size_t>(channelId)].get();
}

RefCountedPtr<IAudioChannel>
QXAudioEngine::GetAudioChannelPlaying(RefCountedPtr<IAudioDataSource_InputDevce> source) {
    if (!source)
        return nullptr;
    for (auto& channel : m_channels)
        if (channel && !channel->IsAvailable() &&
            channel->GetAudioSource() == static_cast<IAudioDataSource*>(source.get()))
            return channel;
    return nullptr;
}

std::vector<RefCountedPtr<IAudioChannel>> QXAudioEngine::GetActiveAudioChannels() {
    std::vector<RefCountedPtr<IAudioChannel>> active;
    CollectActiveAudioChannels(active);
    return active;
}

// Each entry adds a reference to its channel, so a list still held during Shutdown triggers the
// outstanding references report.
void QXAudioEngine::CollectActiveAudioChannels(std::vector<RefCountedPtr<IAudioChannel>>& out) {
    out.clear();
    for (auto& channel : m_channels)
        if (channel && !channel->IsAvailable())
            out.push_back(channel);
}

RefCountedPtr<IDataIOBuffer> QXAudioEngine::CreateAudioDataBuffer(DataSourceLocation location,
                                                                  unsigned size) {
    // Only the automatic location is decided by size; an explicit one is kept. Either way a size
    // above kMaxDataBufferBytes returns null.
    if (location == kDataSourceLocationAuto)
        location = size > StreamingRingBuffer::ComputeTrueStreamingBufferSize(m_streamBufferBytes)
                       ? kDataSourceLocationStreaming
                       : kDataSourceLocationMemory;
    if (size > kMaxDataBufferBytes)
        return nullptr;
    return AudioDataIOBuffer::Create(location == kDataSourceLocationStreaming, size);
}

RefCountedPtr<IDataIOBuffer>
QXAudioEngine::CreateAudioDataBuffer(const RefCountedPtr<IAudioDataSource>& source,
                                     DataSourceLocation location, unsigned size) {
    if (!source)
        return nullptr;
    const unsigned streamBytes = static_cast<unsigned>(std::max(m_streamBufferBytes, 0));
    // The automatic choice ignores the size passed in: a source too big for the true streaming
    // size gets a streaming buffer of the configured length, a smaller one is held whole in
    // memory.
    if (location == kDataSourceLocationAuto) {
        const unsigned total = source->GetTotalSizeInBytes();
        if (total > StreamingRingBuffer::ComputeTrueStreamingBufferSize(m_streamBufferBytes)) {
            location = kDataSourceLocationStreaming;
            size = streamBytes;
        } else {
            location = kDataSourceLocationMemory;
            size = total;
        }
    } else if (size == 0) {
        // Size 0 asks for the default of the chosen location; a non-zero size is used as given.
        size = location == kDataSourceLocationMemory ? source->GetTotalSizeInBytes() : streamBytes;
    }
    if (size > kMaxDataBufferBytes)
        return nullptr;
    return AudioDataIOBuffer::Create(location == kDataSourceLocationStreaming, size);
}

int QXAudioEngine::OnSystemNotification(AudioSystemNotification notification, int value, void* context) {
    return m_backend ? m_backend->OnSystemNotification(notification, value, context) : 0;
}

void QXAudioEngine::DumpActiveAudio() {
    for (auto& channel : m_channels) {
        if (!channel || channel->IsAvailable())
            continue;
        IAudioDataSource* source = channel->GetAudioSource();
        if (!source)
            continue;
        const char* state = channel->IsPlaying()     ? "Playing"
                            : channel->IsPaused()    ? "Paused"
                            : channel->IsFinished()  ? "Finished"
                            : channel->IsAvailable() ? "Available"
                                                     : "";
        // Generated is tested first, so a generated source is shown as such even if it also
        // reports streaming.
        const char* kind = source->GetBufferingType() == kDataSourceLocationGenerated ? "Generated"
                           : source->IsStreaming()                                    ? "Streaming"
                                                                                      : "InMemory";
        LOG_REL(0, "   bus[%d]=> [%s, %s] played=%3.2f/%3.2f : %s", static_cast<int>(channel->GetChannelId()),
                state, kind, channel->GetTimePlayed(), static_cast<double>(source->GetDuration()),
                source->GetDebugName().c_str());
    }
}

int QXAudioEngine::OnDeviceRenderCallback(AudioBuffer<float>& buffer, unsigned& frames, unsigned& flags) {
    if (!m_dspProcessor) { // a device that calls before the engine has finished initialising
        frames = 0;
        flags |= 1u;
        return 0;
    }
    const int result = m_dspProcessor->Process(buffer, frames, flags);
    // Read after Process, so a shutdown that completes during this call is reported to the device
    // at once; -8 then replaces the mixer's own result.
    return m_dspProcessor->IsShutdown() ? -8 : result;
}

int QXAudioEngine::OnDeviceCaptureCallback(unsigned char* data, unsigned frames, bool silent) {
    IAudioDataSource_InputDevce* source = m_recordingSource.get();
    if (!source)
        return 0;
    unsigned bytes = static_cast<unsigned>(BytesPerFrame(m_inputFormat)) * frames;
    const int inputChannels = m_inputFormat.numChannels;
    if (!silent && data && inputChannels > 0 && source->GetAudioFormat()->numChannels != inputChannels) {
        // Keep the first sample of every frame; frames beyond the scratch are not taken (it is sized at
        // start).
        const unsigned kept = std::min<unsigned>(frames, static_cast<unsigned>(m_captureScratch.size()));
        const unsigned stride = static_cast<unsigned>(BytesPerFrame(m_inputFormat));
        // With stereo float input a frame is 8 bytes, so sample i is read at offset 8 * i, and 480
        // frames become 480 floats, or 1920 bytes. The copy by memcpy makes no demand on the
        // alignment of the device's buffer.
        for (unsigned i = 0; i < kept; ++i)
            std::memcpy(&m_captureScratch[i], data + static_cast<size_t>(i) * stride, sizeof(float));
        data = reinterpret_cast<unsigned char*>(m_captureScratch.data());
        bytes = kept * static_cast<unsigned>(sizeof(float));
    }
    if (source->AddAudioDataToBuffer(data, bytes, silent) < bytes)
        AudioErrorHandler::Report(
            "AudioBackend: Delay in capturing recorded audio has caused some data to be missed", -1);
    return 0;
}

// Reduces the mixer's answer to 1 or 0; without a mixer the answer is 0.
int QXAudioEngine::OnDeviceNotificationCallback(int notification, int value, void* context) {
    return m_dspProcessor && m_dspProcessor->OnDeviceNotificationCallback(notification, value, context) ? 1
                                                                                                        : 0;
}

void QXAudioEngine::dropCommandBacklogs() {
    // Commands still waiting for the mixer hold references to their channels (a channel's own activation
    // makes a cycle); the mixer no longer takes commands, so they go.
    if (m_dspCommunicator)
        m_dspCommunicator->DropBacklog();
    for (auto& channel : m_channels)
        if (auto* audioChannel = dynamic_cast<AudioChannel*>(channel.get()))
            audioChannel->GetCommunicator().DropBacklog();
}

// Works from the sound producers down to what they borrow: channels, mixer, background services,
// backend, and last the channel objects and their resampler cache. The mixer object itself stays
// until the destructor or the next Initialize.
void QXAudioEngine::shutdownSteps() {
    LOG_REL(0, "v-- AudioEngine Shutting down...");
    DumpActiveAudio();
    if (m_state != kStarted) {
        m_bgServices->Shutdown();
        dropCommandBacklogs();
    } else {
        for (auto& channel : m_channels)
            if (channel && channel->IsPlaying())
                channel->Stop();
        const int64_t start = OS_GetCurrentTime();
        if (m_dspProcessor) {
            m_dspProcessor->Shutdown();
            // The wait gives up after kShutdownWaitMs, so a mixer that never reports its shutdown
            // cannot hold the application thread for good.
            while (!m_dspProcessor->IsShutdown() && OS_GetCurrentTime() - start < kShutdownWaitMs)
                std::this_thread::yield();
        }
        dropCommandBacklogs();
        m_bgServices->Shutdown();
        // A last pass that returns finished channels to the pool and delivers the notifications
        // still queued.
        Update();
        if (m_backend) {
            m_backend->Pause(kAudioIOOutput);
            m_backend->Pause(kAudioIOInput);
        }
        if (m_dspProcessor) {
            RefCountedPtr<DspCommand> command;
            // Takes whatever arrived after that pass, without calling the handler, so that queued
            // commands do not keep objects referenced during the count check below.
            while (m_dspProcessor->GetNextNotificaton(command))
                command.reset();
        }
    }
    if (m_backend) {
        m_backend->Shutdown();
        m_backend.reset();
    }
    for (auto& channel : m_channels) {
        if (!channel)
            continue;
        RefCountedPtr<IAudioChannel> held = channel;
        // Two references are expected: the slot in m_channels and held. A count of 3 means that
        // someone else still holds the channel; this is reported, and the teardown goes on.
        if (held->GetReferenceCount() != 2)
            AudioErrorHandler::Report("AudioChannel has outstanding references!", -1);
        channel.reset();
    }
    m_channels.clear();
    m_resamplerCache.reset();
    if (const size_t sources = ObjectTracker<AudioDataSource_FileCB>::GetCount(); sources > 0)
        LOG_REL(0, "Num AudioDataSource_FileCB outstanding references: %d", static_cast<int>(sources));
}

bool QXAudioEngine::Shutdown() {
    if (m_state == kCreated || m_state == kShutDown)
        return true;
    // An exception leaves m_state unchanged, so a later Shutdown, or the destructor, runs the
    // steps again on whatever remains.
    try {
        shutdownSteps();
    } catch (...) {
        AudioErrorHandler::Report("ERROR: AudioEngine caught unknown exception shutting down.", -1);
        LOG_REL(0, "^-- AudioEngine Shutdown completed...");
        return false;
    }
    m_state = kShutDown;
    LOG_REL(0, "^-- AudioEngine Shutdown completed...");
    return true;
}

} // namespace QXAudio
