/*
 * Mixes the connected channels into the device's buffer, one callback at a time. The application
 * side queues commands; Process applies them first, then mixes each stream in blocks at the
 * mixer's rate, runs the pitch stage, resamples when the device rate differs and copies the result
 * out. Commands it has taken go back through a notification queue. SetMixerFormat must come before
 * Process can give sound, since it creates the buffers. Shutdown only starts a count; the render
 * thread finishes it and releases the stages itself.
 */
#include "AudioEngineMix/Source/core/DspProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AudioEngineMix/Source/audio_processors/AP_PitchChanger.h"
#include "AudioEngineMix/Source/audio_processors/AP_Resampler.h"
#include "AudioEngineMix/Source/core/AudioChannel.h"
#include "AudioEngineMix/Source/core/AudioLog.h"
#include "AudioEngineMix/Source/core/AudioUtils.h"
#include "AudioEngineMix/Source/core/Resampler_speex.h"

namespace QXAudio {

namespace {
// Shared by all mixers in the process.
std::atomic<unsigned> g_mixerClippedCallbacks{0};

constexpr int kMixerResamplerQuality = 4;

// The equal-power pan angle of position `pan` (-1 ... +1).
float mixerPanAngle(float pan) {
    // Position -1 gives angle 0, so left (cosine) is 1 and right (sine) 0. The centre gives a
    // quarter of pi and 0.707 on both sides, and +1 gives left 0 and right 1. The squares of the
    // two gains add up to 1, which keeps the power even across the range.
    return (pan + 1.0f) * AudioUtils::kPIf * 0.25f;
}
} // namespace

// A negative stream count becomes 0. The mix buffers are not made here, so until SetMixerFormat
// has run Process returns no frames.
DspProcessor::DspProcessor(int numStreams, const AudioFormat& deviceFormat, int deviceFramesPerBuffer)
    : m_audioStreams(static_cast<size_t>(std::max(numStreams, 0))),
      m_pitchChanger(std::make_unique<AP_PitchChanger>()), m_deviceFormat(deviceFormat),
      m_mixerFormat(deviceFormat), m_deviceFramesPerBuffer(deviceFramesPerBuffer),
      m_commandQueue(kQueueCapacity), m_notificationQueue(kQueueCapacity) {}

DspProcessor::~DspProcessor() = default;

unsigned DspProcessor::GetClippedCallbackCount() {
    return g_mixerClippedCallbacks.load(std::memory_order_relaxed);
}

int DspProcessor::SetMixerFormat(const AudioFormat& mixerFormat) {
    m_mixerFormat = mixerFormat;
    const int channels = std::max(mixerFormat.numChannels, 1);
    const float deviceRate =
        static_cast<float>(m_deviceFormat.sampleRate > 0 ? m_deviceFormat.sampleRate : 1);
    // Mixer frames that cover one device buffer, rounded up: 44100 against 48000 with 512 device
    // frames gives 470.4, so 471. The clamp below keeps at least one frame, without which the
    // block loop in Process could not advance.
    m_framesPerBlock = static_cast<int>(std::ceil(static_cast<float>(mixerFormat.sampleRate) *
                                                  static_cast<float>(m_deviceFramesPerBuffer) / deviceRate));
    m_framesPerBlock = std::clamp(m_framesPerBlock, 1, 1 << 20);
    int result = 0;
    // Process takes a null resampler to mean that mixer and device frames match one to one.
    if (mixerFormat.sampleRate == m_deviceFormat.sampleRate) {
        m_resampler.reset();
    } else {
        LOG_REL(0, "AudioEngine: Using resampler to match output device sample rate=%d.",
                m_deviceFormat.sampleRate);
        m_resampler = std::make_unique<AP_Resampler>(std::make_unique<Resampler_speex>(
            channels, static_cast<unsigned>(std::max(mixerFormat.sampleRate, 0)),
            static_cast<unsigned>(std::max(m_deviceFormat.sampleRate, 0)), kMixerResamplerQuality));
        AudioProcessorSetupData setup{channels, mixerFormat.sampleRate, m_framesPerBlock};
        AudioProcessorOutputConfig out;
        result = m_resampler->Setup(setup, out);
    }
    // Eight blocks of room, since the pitch stage can ask for more input than it puts out. With
    // 471 frames per block that is 3768 frames, and Process clamps its request to this capacity.
    m_channelBuffer = std::make_unique<AudioBuffer<float>>(m_framesPerBlock * 8, channels);
    m_mixBuffer = std::make_unique<AudioBuffer<float>>(m_framesPerBlock * 8, channels);
    // A completed shutdown releases the pitch stage, so it is made again when the mixer is set up
    // once more.
    if (!m_pitchChanger)
        m_pitchChanger = std::make_unique<AP_PitchChanger>();
    AudioProcessorSetupData pitchSetup{channels, mixerFormat.sampleRate, m_framesPerBlock};
    AudioProcessorOutputConfig pitchOut;
    m_pitchChanger->Setup(pitchSetup, pitchOut);
    return result;
}

void DspProcessor::Start() {
    m_shutdownCounter.store(0, std::memory_order_release);
    m_shutDown.exchange(false, std::memory_order_acq_rel);
}

void DspProcessor::Shutdown() {
    int idle = 0;
    // Moves the count from 0 to 1 and from nothing else, so a second call cannot set back a
    // shutdown that is already counting.
    if (!IsShutdown())
        m_shutdownCounter.compare_exchange_strong(idle, 1, std::memory_order_acq_rel);
}

bool DspProcessor::AddToCommandQueue(RefCountedPtr<DspCommand> command) {
    if (IsShutdown()) {
        // The render thread has finished the shutdown: open batches are discarded here, on their own side.
        m_syncStack.clear();
        return false;
    }
    if (!command)
        return false;
    if (command->m_type == DspCommand::kBeginSync) {
        // Marks the batch open. The begin command waits on this side, and the flag stored with it
        // tells whether it has entered the queue.
        command->m_channelId = -1;
        m_syncStack.emplace_back(std::move(command), false);
        return true;
    }
    if (command->m_type == DspCommand::kEndSync) {
        if (m_syncStack.empty()) {
            // An end without a begin closes nothing; it goes back as carried out.
            command->m_completed = true;
            m_localNotifications.push_back(std::move(command));
            return true;
        }
        std::pair<RefCountedPtr<DspCommand>, bool> batch = std::move(m_syncStack.back());
        m_syncStack.pop_back();
        if (batch.second) {
            // The end is offered before the begin is marked closed. The mixer holds at an open
            // begin, so the mark is what lets it go on into the batch. The begin here and the one
            // in the queue are the same object, which is how the mixer sees the mark.
            m_commandQueue.try_enqueue(RefCountedPtr<DspCommand>(command));
            batch.first->m_channelId = DspCommand::kBatchClosed;
        } else {
            // Nothing was queued in the batch: both bounds go back without passing through the mixer, through
            // a list on this side (the notification queue has the render thread as its only producer).
            batch.first->m_completed = true;
            command->m_completed = true;
            m_localNotifications.push_back(std::move(batch.first));
            m_localNotifications.push_back(std::move(command));
        }
        return true;
    }
    // The first command of a batch brings the begin into the queue ahead of itself. A batch that
    // stays empty therefore never reaches the mixer.
    if (!m_syncStack.empty() && !m_syncStack.back().second) {
        m_commandQueue.try_enqueue(RefCountedPtr<DspCommand>(m_syncStack.back().first));
        m_syncStack.back().second = true;
    }
    return m_commandQueue.try_enqueue(std::move(command));
}

bool DspProcessor::GetNextNotificaton(RefCountedPtr<DspCommand>& command) {
    // Commands settled on this side are returned first, so they can overtake ones the mixer handed
    // back earlier.
    if (!m_localNotifications.empty()) {
        command = std::move(m_localNotifications.front());
        m_localNotifications.pop_front();
        return true;
    }
    return m_notificationQueue.try_dequeue(command);
}

bool DspProcessor::OnDeviceNotificationCallback(int notification, int value, void*) {
    // Values outside the device range are ignored, yet still answered with true.
    if (notification < kFirstDeviceNotification || notification > kLastDeviceNotification)
        return true;
    RefCountedPtr<DspCommand> command(new DspCommand);
    command->m_type = notification;
    command->m_parameterId = notification;
    command->m_value = static_cast<float>(value);
    command->m_channelId = -1;
    m_notificationQueue.try_enqueue(std::move(command));
    return true;
}

void DspProcessor::handBack(RefCountedPtr<DspCommand>& command, bool completed) {
    command->m_completed = completed;
    // After this call the caller's pointer must not be used, whether the queue took the command or
    // not.
    if (!m_notificationQueue.try_enqueue(std::move(command)))
        command.reset(); // a full notification queue drops it
}

DspProcessor::audioStream* DspProcessor::streamFor(int slot) {
    // Gives null for -1, the value of a command without a slot, and for anything past the last
    // stream.
    return slot >= 0 && static_cast<size_t>(slot) < m_audioStreams.size() ? &m_audioStreams[slot] : nullptr;
}

void DspProcessor::processCommands() {
    // Looks at the front without removing it, so an open begin stays in place and holds back
    // everything behind it, including commands that are not part of its batch.
    while (RefCountedPtr<DspCommand>* front = m_commandQueue.front()) {
        DspCommand& command = **front;
        if (command.m_type == DspCommand::kBeginSync && command.m_channelId != DspCommand::kBatchClosed)
            return; // the batch is still open: all of it takes effect in a later callback
        RefCountedPtr<DspCommand> taken;
        m_commandQueue.try_dequeue(taken);
        // Applied before it is handed back, because handBack gives the reference away and sets the
        // completed mark that the application reads.
        const bool completed = applyCommand(*taken);
        handBack(taken, completed);
    }
}

// Runs on the render thread. The result becomes the command's completed mark: false means an
// unknown kind or an activation that names no usable slot or channel.
bool DspProcessor::applyCommand(DspCommand& command) {
    switch (command.m_type) {
    case DspCommand::kSetParameter: {
        if (command.m_processor) {
            command.m_processor->SetParameter(command.m_parameterId, command.m_value);
            return true;
        }
        const int id = command.m_parameterId;
        if (id == 98 || id == 99) {
            audioStream* stream = streamFor(command.m_channelId);
            // Both a bad slot and an empty one are logged, but only a bad one ends here. A value
            // kept in an empty slot is replaced by the next activation.
            if (!stream || !stream->m_channel)
                LOG_REL(0, "ERROR: DspProcessor dbgValidateChannelId --- Invalid channel id.");
            if (!stream)
                return true; // no slot to keep the value in
            if (id == 98 && command.m_value != stream->m_volume) {
                // Only the target changes. m_volume keeps the old level as the starting point of
                // the ramp in mixBlock; pan works the same way.
                stream->m_targetVolume = command.m_value;
                stream->m_volumeChanged = true;
            } else if (id == 99 && command.m_value != stream->m_pan) {
                stream->m_targetPan = command.m_value;
                stream->m_panChanged = true;
            }
        } else if (id == 100 && m_pitchChanger) {
            // Written as a negated comparison so that NaN, which fails every comparison, also ends
            // up at the minimum.
            const float value = !(command.m_value >= kMinMasterPitch)
                                    ? kMinMasterPitch
                                    : std::min(command.m_value, kMaxMasterPitch);
            m_pitchChanger->SetParameter(AP_PitchChanger::kFrequencyScale, value);
        }
        return true;
    }
    // The bounds carry no action of their own; holding the batch back was already done in
    // processCommands.
    case DspCommand::kBeginSync:
    case DspCommand::kEndSync:
        return true;
    case DspCommand::kActivateStream: {
        audioStream* stream = streamFor(command.m_channelId);
        if (!stream || !command.m_channel)
            return false; // names no slot of this mixer
        stream->m_channel = command.m_channel;
        // Current and target values are set together, so a new stream starts at its level without
        // a ramp from what the slot held before.
        stream->m_volume = stream->m_targetVolume = command.m_value;
        stream->m_pan = stream->m_targetPan = command.m_pan;
        stream->m_volumeChanged = stream->m_panChanged = false;
        stream->m_channel->setConnectState(IAudioChannel::kConnected);
        return true;
    }
    case DspCommand::kDeactivateStream: {
        audioStream* stream = streamFor(command.m_channelId);
        const bool slotHolds = stream && stream->m_channel;
        // Goes on only when the command names a channel and the slot holds one. Otherwise it logs
        // and still counts as carried out.
        if (static_cast<bool>(command.m_channel) != slotHolds || !command.m_channel) {
            LOG_REL(0, "ERROR: DspProcessor cmd DeactivateAudioStream --- attempting to disconnect to an "
                       "already connected audio stream.");
            return true;
        }
        // The slot lets go first; the command's own reference keeps the channel alive for the
        // state change that follows.
        stream->m_channel.reset();
        command.m_channel->setConnectState(IAudioChannel::kDisconnected);
        return true;
    }
    default:
        return false;
    }
}

// Adds one block of every connected stream to `out` and returns how many streams delivered audio.
// The caller must clear `out` first.
int DspProcessor::mixBlock(int frames, AudioBuffer<float>& out) {
    int mixed = 0;
    AudioBuffer<float>& block = *m_channelBuffer;
    for (audioStream& stream : m_audioStreams) {
        if (!stream.m_channel)
            continue;
        const float pan = stream.m_panChanged ? stream.m_targetPan : stream.m_pan;
        const float theta = mixerPanAngle(pan);
        const float left = std::cos(theta);
        const float right = std::sin(theta);
        const float gain = stream.m_volumeChanged ? stream.m_targetVolume : stream.m_volume;

        // Reset for each stream, because the one before may have left the shared scratch buffer
        // with another channel count.
        block.SetNumChannels(2);
        block.numFrames = std::min(frames, block.capacityFrames);
        std::fill_n(block.data, static_cast<size_t>(block.numFrames) * 2, 0.0f);
        unsigned n = static_cast<unsigned>(block.numFrames);
        unsigned flags = 0;
        const unsigned rendered = stream.m_channel->GetAudioSamples(block, n, flags);
        // The count comes back unsigned, so it is cut to 2^30 before it becomes an int and then to
        // what the buffer can hold.
        const int count = std::min(static_cast<int>(std::min<unsigned>(n, 1u << 30)), block.capacityFrames);
        // Read after the call, since the channel may have switched the block to mono.
        const int channels = block.numChannels;

        // Bit 0 of the flags marks a block without audio, as in Process. Such a stream adds
        // nothing, and a pending volume or pan change waits for its next audible block.
        if (rendered == 0 && !(flags & 1u) && count > 0) {
            if (stream.m_volumeChanged || stream.m_panChanged) {
                const float start = stream.m_volume;
                // A single frame would make the divisor below zero, so it takes the target gain at
                // once. An equal start means only the pan moved and one gain fits the whole block.
                if (count == 1 || start == gain) {
                    for (int i = 0; i < count * channels; ++i)
                        block.data[i] *= gain;
                } else {
                    // Each frame's gain from its own position rather than by repeated addition, whose
                    // rounding would leave the last frame short of the target (3e-6 over 512 frames).
                    const float span = gain - start;
                    const float last = static_cast<float>(count - 1);
                    for (int k = 0; k < count; ++k) {
                        // From 0.2 to 0.8 over 4 frames this gives 0.2, 0.4, 0.6 and 0.8, so the
                        // next block continues at exactly the level reached here.
                        const float g = start + span * (static_cast<float>(k) / last);
                        for (int c = 0; c < channels; ++c)
                            block.data[k * channels + c] *= g;
                    }
                }
                stream.m_volume = stream.m_targetVolume;
                stream.m_volumeChanged = false;
                // The pan ramp starts at the old position, so m_pan may only take the new one
                // after the call below. The volume is already in the samples, which is why the
                // gains passed are those of the pan alone.
                const float theta0 = mixerPanAngle(stream.m_pan);
                out.AddWithLinearScaling(0, block, 0, count, std::cos(theta0), left, std::sin(theta0), right);
                stream.m_pan = stream.m_targetPan;
                stream.m_panChanged = false;
            } else if (stream.m_volume != 0.0f && out.numChannels == 2 && (channels == 1 || channels == 2)) {
                const float leftGain = left * gain;
                const float rightGain = right * gain;
                float* target = out.data;
                const int limit = std::min(count, out.capacityFrames);
                if (channels == 1) {
                    for (int k = 0; k < limit; ++k) {
                        target[2 * k] += block.data[k] * leftGain;
                        target[2 * k + 1] += block.data[k] * rightGain;
                    }
                } else {
                    for (int k = 0; k < limit; ++k) {
                        target[2 * k] += block.data[2 * k] * leftGain;
                        target[2 * k + 1] += block.data[2 * k + 1] * rightGain;
                    }
                }
            }
            // A stream at volume 0 counts too; otherwise Process would take the block for one
            // without sources and stop early.
            ++mixed;
        }
        // A channel that asks to disconnect is let go after its block has been mixed. The local
        // pointer keeps it alive until its state is set.
        if (stream.m_channel->getConnectState() == IAudioChannel::kDisconnecting) {
            RefCountedPtr<AudioChannel> channel = std::move(stream.m_channel);
            channel->setConnectState(IAudioChannel::kDisconnected);
        }
    }
    return mixed;
}

int DspProcessor::Process(AudioBuffer<float>& out, unsigned& frames, unsigned& flags) {
    // `frames` carries the request in and the result out, so it is saved before the defaults for
    // the early returns (no frames, flag 1) are written.
    const unsigned requested = frames;
    flags = 1;
    frames = 0;
    const bool shutdownUnderWay = m_shutdownCounter.load(std::memory_order_acquire) != 0;
    if (IsShutdown() || !m_mixBuffer || !m_channelBuffer || !m_pitchChanger) {
        out.numFrames = 0;
        return 0;
    }
    // A pause is ignored during a shutdown, because the shutdown count advances only at the end of
    // this method.
    if (m_paused.load(std::memory_order_acquire) && !shutdownUnderWay)
        return 0;

    const size_t waiting = m_commandQueue.size_approx();
    if (waiting > kLargeCommandCount)
        LOG_REL(0, "Audio: DspProcessor large number of cmds in queue: %u", static_cast<unsigned>(waiting));
    processCommands();

    const int n = static_cast<int>(std::min<unsigned>(requested, static_cast<unsigned>(out.capacityFrames)));
    // Worked out against the direction of the audio: device frames n need m frames from the pitch
    // stage, and those need p mixed frames.
    const int m = m_resampler ? m_resampler->GetNumInputFramesToOutput(n) : n;
    const int p = std::clamp(m_pitchChanger->GetNumInputFramesToOutput(m), 0, m_mixBuffer->capacityFrames);
    const int mixChannels = m_mixBuffer->numChannels;
    // mixBlock adds to what is there, so the frames must start at zero.
    std::fill_n(m_mixBuffer->data, static_cast<size_t>(p) * mixChannels, 0.0f);
    if (out.data)
        std::fill_n(out.data, static_cast<size_t>(std::max(n, 0)) * out.numChannels, 0.0f);

    int done = 0;
    bool anyMixed = false;
    while (done < p) {
        // With p = 1000 and blocks of 471 the passes mix 471, 471 and 58 frames. The view makes
        // each pass write straight into its part of the mix buffer.
        const int c = std::min(p - done, m_framesPerBlock);
        AudioBuffer<float> view(m_mixBuffer->data + static_cast<size_t>(done) * mixChannels, c, mixChannels);
        // No stream had audio, so the rest of the mix buffer stays silent.
        if (mixBlock(c, view) == 0)
            break;
        anyMixed = true;
        done += c;
    }

    if (!anyMixed) {
        out.numFrames = 0;
    } else {
        m_mixBuffer->numFrames = p;
        m_pitchChanger->GetNumInputFramesToOutput(m);
        // The scratch buffer of mixBlock is free once mixing is done and serves here as the pitch
        // stage's output, in the device's channel count.
        m_channelBuffer->SetNumChannels(out.numChannels);
        m_channelBuffer->numFrames = std::min(p, m_channelBuffer->capacityFrames);
        AudioProcessData pitchIn;
        pitchIn.buffer = m_mixBuffer.get();
        m_pitchChanger->Process(pitchIn, *m_channelBuffer);
        if (m_resampler) {
            AudioProcessData resampled;
            resampled.buffer = m_channelBuffer.get();
            m_resampler->Process(resampled);
        }
        const int copied = std::min({m_channelBuffer->numFrames, n, out.capacityFrames});
        if (out.data && copied > 0 && out.numChannels == m_channelBuffer->numChannels)
            memcpy(out.data, m_channelBuffer->data,
                   sizeof(float) * static_cast<size_t>(copied) * out.numChannels);
        // The full request is reported even when the stages gave fewer frames; the remainder is
        // the silence written to `out` earlier.
        frames = static_cast<unsigned>(n);
        flags = 0;
        out.numFrames = n;
    }

    // Comes after the stages have run, because the last step of a shutdown destroys them, and
    // before the silent return, so that a mixer without streams can shut down too.
    if (shutdownUnderWay)
        shuttingDown();
    if (!anyMixed)
        return 0;
    checkForClipping(out);
    return 0;
}

void DspProcessor::checkForClipping(const AudioBuffer<float>& out) {
    float largest = 0.0f;
    const size_t samples = static_cast<size_t>(std::max(out.numFrames, 0)) * out.numChannels;
    for (size_t i = 0; i < samples; ++i)
        largest = std::max(largest, std::fabs(out.data[i]));
    if (largest > 1.0f) {
        const unsigned count = g_mixerClippedCallbacks.fetch_add(1, std::memory_order_relaxed);
        // The count is the value before the addition, so the 1st, 11th and 21st clipped callbacks
        // are logged, which keeps the log short when clipping goes on.
        if (count % 10 == 0)
            LOG_REL(0, "==>Mixer: Num clipped audio values=%d", static_cast<int>(count + 1));
    }
}

void DspProcessor::shuttingDown() {
    if (IsShutdown())
        return;
    const int counter = m_shutdownCounter.load(std::memory_order_acquire);
    if (counter == 0)
        return;
    // Shutdown sets the count to 1, the next callback raises it to 2 and the one after that
    // finishes. The mixer thus renders two more callbacks before the stages go.
    if (counter >= 2) {
        completeShutdown();
        return;
    }
    m_shutdownCounter.store(counter + 1, std::memory_order_release);
}

void DspProcessor::completeShutdown() {
    // Commands still waiting are carried out first, so a deactivation sent just before the
    // shutdown still disconnects its channel.
    processCommands();
    // What stays queued (behind a batch that never closed) goes back not carried out.
    RefCountedPtr<DspCommand> left;
    while (m_commandQueue.try_dequeue(left))
        handBack(left, false);
    if (m_pitchChanger) {
        m_pitchChanger->DataSourceFinished(false);
        m_pitchChanger->OnRemoved();
    }
    if (m_resampler) {
        m_resampler->DataSourceFinished(false);
        m_resampler->OnRemoved();
    }
    m_pitchChanger.reset();
    m_resampler.reset();
    m_shutdownCounter.store(0, std::memory_order_release);
    // Set last: once it reads true the render thread has let go of the stages and the queue, and
    // AddToCommandQueue starts to refuse commands.
    m_shutDown.exchange(true, std::memory_order_acq_rel);
}

} // namespace QXAudio
