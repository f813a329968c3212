// The audio natives (AudioEngine, AudioChannel, AudioProcessor, AudioFileWriterAP): the registration against the
// javac-compiled declarations; the natives over the real engine on a device the test renders block by block
// (with or without a microphone); processors, entries and their handles; results taken by polling and made
// into notification objects; the Writer's file read back with sox; handles of another kind, of no channel and
// of processors that left their channel; file names that try to leave the upload folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AppFramework/Framework/App/IAppFramework.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AudioEngineMix/Source/VectorSource.h"
#include "AudioEngineMix/Source/core/QXAudioEngine.h"
#include "AudioEngineMix/Source/writers/AudioWriter_Wav.h"
#include "Interp/InterpTestSupport.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Native/AudioNatives.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/Threads.h"
#include "Utils/System/OS.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace audionativestest {

namespace fs = std::filesystem;
using namespace QXAudio;

const QXString<char>* nm(const std::string& text) {
    return UniqueString::Get(text.c_str());
}

uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
float floatOf(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A device whose blocks the test renders itself; its microphone and permission are the test's to set.
class ManualBackend : public IAudioBackend {
public:
    bool HasOutputDevice() override { return true; }
    bool HasInputDevice() override { return hasInput; }
    bool RequiresInputPermissions() override { return needsPermission; }
    int HasInputDevicePermission() override { return permission; }
    QXString<char> GetName() const override { return "Manual"; }
    int Initialize(CallbackHandler* handler, AudioFormat*, AudioFormat*, float) override {
        m_handler = handler;
        return 0;
    }
    void Shutdown() override {}
    int Start(AudioIODirection) override { return 0; }
    int Pause(AudioIODirection) override { return 0; }
    int Resume(AudioIODirection) override { return 0; }
    int Stop(AudioIODirection) override { return 0; }
    double GetDeviceLatency(AudioIODirection) override { return 0.0; }
    float GetMasterVolume() override { return 1.0f; }
    void SetMasterVolume(float) override {}
    int GetMaxBytesPerBufferRequest(AudioIODirection) override { return 256 * 8; }
    bool IsAudioFormatSupported(const AudioFormat&, AudioIODirection) override { return true; }

    void render(int blocks) {
        AudioBuffer<float> block(256, 2);
        for (int i = 0; i < blocks; ++i) {
            unsigned frames = 256;
            unsigned flags = 0;
            m_handler->OnDeviceRenderCallback(block, frames, flags);
        }
    }

    bool hasInput = true;
    bool needsPermission = false;
    int permission = 2;

private:
    CallbackHandler* m_handler = nullptr;
};

const char* const kClasses[] = {"AudioEngine", "AudioChannel", "AudioProcessor", "AudioFileWriterAP"};

class AudioNatives : public ::testing::Test {
protected:
    void SetUp() override {
        OS_SetSystemAppCacheDir(m_dir.path());
        fs::create_directories(std::string(IAppFramework::UploadDir().c_str()));
        // As the framework does at start-up.
        AudioWriter_Wav::SetRecordingDirectory(IAppFramework::UploadDir());
        m_store.addRuntimeClasses();
        for (const char* cls : kClasses)
            m_store.addClass(std::string("com.orrindal.") + cls);
        m_store.addClass("com.orrindal.AP_NotificationData");
        ASSERT_TRUE(m_machine.InitInterpreter(nullptr));
        m_machine.m_loader.InitStringClass();
        JClass* loaded = m_machine.m_loader.LoadClassFile(nm("com.orrindal.AP_NotificationData"), ClsVerList());
        ASSERT_NE(loaded, nullptr);
        m_machine.m_loader.LoadDependentClasses(loaded, ClsVerList());

        AudioEngineConfiguration config;
        config.numOutputBuses = 3;
        config.outputFormat = {22050, 4, 2, true, true};
        config.inputFormat = {22050, 4, 1, true, false};
        ASSERT_TRUE(m_engine.Initialize(m_backend, config));
        m_engine.Start();
        m_runtime.UseAudioEngine(&m_engine);
        bridge().m_runtime = &m_runtime;
    }
    void TearDown() override {
        bridge().m_runtime = nullptr;
        m_runtime.UseAudioEngine(nullptr);
        OS_SetSystemAppCacheDir("");
        AudioWriter_Wav::SetRecordingDirectory("");
    }
    NativeInterface& bridge() { return *m_machine.m_native; }

    std::vector<uint32_t> call(const std::string& cls, const char* method, const std::vector<uint32_t>& args) {
        return interptest::callNative(m_machine, cls, method, args);
    }
    uint32_t one(const std::string& cls, const char* method, const std::vector<uint32_t>& args) {
        const std::vector<uint32_t> out = call(cls, method, args);
        return out.empty() ? 0xDEADBEEF : out[0];
    }
    float oneF(const std::string& cls, const char* method, const std::vector<uint32_t>& args) {
        return floatOf(one(cls, method, args));
    }
    // The code of the IException the call throws; 0 when it returns.
    int failure(const std::string& cls, const char* method, const std::vector<uint32_t>& args) {
        try {
            call(cls, method, args);
        } catch (const IException& e) {
            return e.code();
        }
        return 0;
    }
    uint32_t str(const std::string& text) { return uint32_t(m_machine.NewString(QXString<char>(text))); }
    std::string text(uint32_t reference) { return m_machine.stringText(reference).c_str(); }
    uint32_t channel(int index) { return one("AudioEngine", "_getAudioChannel", {uint32_t(index)}); }
    uint32_t count(uint32_t ch) { return one("AudioChannel", "_getNumAudioProcessors", {ch}); }
    // A constant tone of `seconds` on channel `index`.
    void play(int index, float seconds, float level = 0.5f) {
        const auto frames = size_t(22050 * seconds);
        ASSERT_TRUE(m_engine.Play(new audiotest::VectorSource(std::vector<float>(frames * 2, level), 2, 22050),
                                  index, nullptr));
    }
    uint32_t newData() { return uint32_t(m_machine.myNewObj(nm("com.orrindal.AP_NotificationData"), false, 0)); }
    uint32_t field(uint32_t object, const char* name) {
        return bridge().getField(m_machine.m_handles[object], nm(name));
    }
    std::vector<float> floats(uint32_t array) {
        const auto* object = static_cast<const JArray*>(m_machine.m_handles[array].m_object);
        const uint32_t n = object->m_length;
        std::vector<float> out(n);
        std::memcpy(out.data(), object->m_data, n * sizeof(float));
        return out;
    }

    testsupport::ScopedTempDir m_dir;
    RefCountedPtr<ManualBackend> m_backend{new ManualBackend};
    QXAudioEngine m_engine;
    IRuntime m_runtime;
    interptest::ScopedClassStore m_store;
    Interpreter m_machine;
};

// Every class in its order, every method with its declaration's slots, as javap lists them.
TEST_F(AudioNatives, RegistrationEqualsTheDeclarations) {
    std::vector<std::string> classes;
    for (const char* cls : kClasses)
        classes.push_back(std::string("com.orrindal.") + cls);
    std::vector<std::pair<const QXString<char>*, const QXString<char>*>> expected;
    for (const interptest::DeclaredNative& declared : interptest::declaredNatives(classes)) {
        const NativeInterface::NativeEntry* entry = bridge().findEntry(nm(declared.cls), nm(declared.method));
        ASSERT_NE(entry, nullptr) << declared.cls << "." << declared.method;
        EXPECT_EQ(entry->argSlots, declared.argSlots) << declared.cls << "." << declared.method;
        EXPECT_EQ(entry->resultSlots, declared.resultSlots) << declared.cls << "." << declared.method;
        expected.emplace_back(nm(declared.cls), nm(declared.method));
    }
    EXPECT_EQ(expected.size(), 39u);
    bridge().m_registrationOrder.clear();
    bridge().initClassDefsAudioEngine();
    bridge().initClassDefsAudioChannel();
    bridge().initClassDefsAudioProcessor();
    bridge().initClassDefsAudioFileWriterProcessor();
    EXPECT_EQ(bridge().m_registrationOrder, expected);
}

TEST_F(AudioNatives, PoolAndMicrophone) {
    EXPECT_EQ(one("AudioEngine", "_getNumAudioChannels", {}), 3u);
    EXPECT_EQ(one("AudioEngine", "_getOutputSampleRate", {}), 22050u);
    const uint32_t first = channel(0);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(channel(0), first);
    EXPECT_EQ(channel(-1), 0u);
    EXPECT_EQ(channel(3), 0u);
    // Nothing is reserved: the first free channel each time until a sound starts on it.
    EXPECT_EQ(one("AudioEngine", "_getAvailableAudioChannel", {}), first);
    EXPECT_EQ(one("AudioEngine", "_getAvailableAudioChannel", {}), first);
    play(0, 1.0f);
    EXPECT_EQ(one("AudioEngine", "_getAvailableAudioChannel", {}), channel(1));
    play(1, 1.0f);
    play(2, 1.0f);
    EXPECT_EQ(one("AudioEngine", "_getAvailableAudioChannel", {}), 0u);
    EXPECT_EQ(one("AudioEngine", "_releaseAudioChannel", {first}), 0u);
    EXPECT_EQ(one("AudioEngine", "_releaseAudioChannel", {0}), 0u);
    EXPECT_EQ(one("AudioEngine", "_releaseAudioChannel", {999}), 0u);
    EXPECT_EQ(one("AudioChannel", "_getChannelId", {channel(2)}), 2u);

    // A microphone whose use was denied still counts as present.
    m_backend->needsPermission = true;
    m_backend->permission = 4;
    EXPECT_EQ(one("AudioEngine", "_hasMicrophone", {}), 1u);
    EXPECT_EQ(one("AudioEngine", "_acquireMicrophoneDataSource", {}), 4u);
    EXPECT_EQ(one("AudioEngine", "_releaseMicrophoneDataSource", {}), 0u);
    m_backend->hasInput = false;
    EXPECT_EQ(one("AudioEngine", "_hasMicrophone", {}), 0u);
    EXPECT_EQ(one("AudioEngine", "_acquireMicrophoneDataSource", {}), 1u);
}

TEST_F(AudioNatives, Recording) {
    const uint32_t ch = channel(1);
    {
        testsupport::LogCapture log;
        m_backend->hasInput = false;
        EXPECT_EQ(one("AudioEngine", "_startRecording", {ch}), 1u);
        EXPECT_FALSE(log.matching("Attempting to start recording when a microphone is not available.").empty());
    }
    m_backend->hasInput = true;
    // Stopping while not recording stops nothing, also a channel that plays another sound.
    play(2, 1.0f);
    EXPECT_EQ(one("AudioEngine", "_stopRecording", {channel(2)}), 0u);
    EXPECT_FALSE(m_engine.GetAudioChannel(2)->IsAvailable());

    EXPECT_EQ(one("AudioEngine", "_startRecording", {ch}), 0u);
    EXPECT_EQ(one("AudioEngine", "_isRecording", {}), 1u);
    EXPECT_EQ(m_engine.GetAudioChannel(1)->GetVolume(), 0.0f);
    EXPECT_EQ(one("AudioEngine", "_acquireMicrophoneDataSource", {}), 5u);
    {
        testsupport::LogCapture log;
        EXPECT_EQ(one("AudioEngine", "_startRecording", {channel(0)}), 2u);
        EXPECT_FALSE(log.matching("Attempting to start recording while already recording.").empty());
    }
    EXPECT_EQ(one("AudioEngine", "_stopRecording", {0}), 0u);
    EXPECT_TRUE(testsupport::waitFor([&] {
        m_backend->render(1);
        m_engine.Update();
        return one("AudioEngine", "_isRecording", {}) == 0;
    }));
    // A recording needs a channel: a handle naming none fails the call before anything starts.
    EXPECT_EQ(failure("AudioEngine", "_startRecording", {0}), NativeInterface::kNativeFailure);
    EXPECT_EQ(one("AudioEngine", "_isRecording", {}), 0u);
}

TEST_F(AudioNatives, ChannelParameters) {
    const uint32_t ch = channel(0);
    EXPECT_EQ(one("AudioChannel", "_getAudioProcessorAutoDispose", {ch}), 1u);
    EXPECT_EQ(one("AudioChannel", "_setAudioProcessorAutoDispose", {ch, 0}), 1u);
    EXPECT_EQ(one("AudioChannel", "_getAudioProcessorAutoDispose", {ch}), 0u);
    EXPECT_EQ(oneF("AudioChannel", "_setParameter", {ch, 1, bitsOf(0.25f)}), 0.25f);
    EXPECT_EQ(oneF("AudioChannel", "_getParameter", {ch, 1}), 0.25f);
    EXPECT_EQ(oneF("AudioChannel", "_setParameter", {ch, 2, bitsOf(-0.5f)}), -0.5f);
    EXPECT_EQ(oneF("AudioChannel", "_getParameter", {ch, 2}), -0.5f);
    EXPECT_EQ(oneF("AudioChannel", "_setParameter", {ch, 4, bitsOf(7.0f)}), 7.0f);
    EXPECT_EQ(oneF("AudioChannel", "_getParameter", {ch, 4}), 0.0f);
    EXPECT_EQ(oneF("AudioChannel", "_getParameter", {ch, 5}), 1.0f);
    EXPECT_EQ(oneF("AudioChannel", "_getParameter", {ch, 6}), 0.0f);
    EXPECT_EQ(oneF("AudioChannel", "_getParameter", {ch, 7}), 22050.0f);
    EXPECT_EQ(oneF("AudioChannel", "_getParameter", {ch, 8}), 0.0f);
    play(0, 1.0f);
    m_backend->render(4);
    EXPECT_EQ(oneF("AudioChannel", "_getParameter", {ch, 4}), 1.0f);
    EXPECT_EQ(oneF("AudioChannel", "_getParameter", {ch, 5}), 0.0f);
}

TEST_F(AudioNatives, ProcessorsAndEntries) {
    const uint32_t ch = channel(0);
    const uint32_t tremolo = one("AudioChannel", "_insertAudioProcessor_Tremolo", {ch, bitsOf(3.0f)});
    ASSERT_NE(tremolo, 0u);
    EXPECT_EQ(count(ch), 1u);
    EXPECT_EQ(text(one("AudioProcessor", "_getType", {tremolo})), "Tremolo");
    EXPECT_EQ(oneF("AudioProcessor", "_getParameterAsFloat", {tremolo, 0}), 3.0f);
    EXPECT_EQ(oneF("AudioProcessor", "_getParameterAsFloat", {tremolo, 1}), 1.0f);
    EXPECT_EQ(oneF("AudioProcessor", "_setParameterAsFloat", {tremolo, 1, bitsOf(0.5f)}), 1.0f);
    EXPECT_EQ(oneF("AudioProcessor", "_getParameterAsFloat", {tremolo, 9}), 0.0f);
    EXPECT_EQ(text(one("AudioProcessor", "_getParameterAsString", {tremolo, 0})), "");
    EXPECT_EQ(text(one("AudioProcessor", "_setParameterAsString", {tremolo, 0, str("x")})), "");
    EXPECT_EQ(one("AudioProcessor", "_setEnabled", {tremolo, 0}), 1u);
    EXPECT_EQ(one("AudioProcessor", "_getEnabled", {tremolo}), 0u);

    const uint32_t fuzz = one("AudioChannel", "_insertAudioProcessor_Fuzz", {ch, bitsOf(0.1f), bitsOf(2.0f)});
    EXPECT_EQ(oneF("AudioProcessor", "_getParameterAsFloat", {fuzz, 0}), 0.1f);
    EXPECT_EQ(oneF("AudioProcessor", "_getParameterAsFloat", {fuzz, 1}), 2.0f);
    const uint32_t resampler = one("AudioChannel", "_insertAudioProcessor_Resampler", {ch, 16000});
    EXPECT_EQ(text(one("AudioProcessor", "_getType", {resampler})), "Resampler");
    // An output rate no resampler can have is refused.
    EXPECT_EQ(one("AudioChannel", "_insertAudioProcessor_Resampler", {ch, 0}), 0u);
    EXPECT_EQ(one("AudioChannel", "_insertAudioProcessor_Resampler", {ch, uint32_t(-5)}), 0u);
    const uint32_t peak = one("AudioChannel", "_insertAudioProcessor_PeakRMS", {ch});
    EXPECT_EQ(count(ch), 4u);
    // The processor reads its own frame time, the entry the copy made when it was added.
    EXPECT_FLOAT_EQ(oneF("AudioProcessor", "_getParameterAsFloat", {peak, 0}), 0.033333335f);
    const uint32_t peakEntry = one("AudioChannel", "_getAudioProcessor", {ch, 3});
    EXPECT_NE(peakEntry, peak);
    EXPECT_EQ(one("AudioChannel", "_getAudioProcessor", {ch, 3}), peakEntry);
    EXPECT_FLOAT_EQ(oneF("AudioProcessor", "_getParameterAsFloat", {peakEntry, 0}), 0.05f);
    EXPECT_EQ(text(one("AudioProcessor", "_getType", {peakEntry})), "PeakRMS");
    EXPECT_EQ(one("AudioChannel", "_getAudioProcessor", {ch, uint32_t(-1)}), 0u);
    EXPECT_EQ(one("AudioChannel", "_getAudioProcessor", {ch, 4}), 0u);

    // Listeners: scene graphs only; the same pair once.
    ISceneGraph scene("Listener");
    const auto sceneHandle = uint32_t(bridge().m_resources.getHandle(&scene, ScriptHandles::kNode));
    EXPECT_EQ(one("AudioProcessor", "_registerForNotifications", {peak, sceneHandle, str("onLevels")}), 1u);
    EXPECT_EQ(one("AudioProcessor", "_registerForNotifications", {peakEntry, sceneHandle, str("onLevels")}), 0u);
    EXPECT_EQ(one("AudioProcessor", "_unregisterForNotifications", {peakEntry, sceneHandle, str("other")}), 0u);
    EXPECT_EQ(one("AudioProcessor", "_unregisterForNotifications", {peak, sceneHandle, str("onLevels")}), 1u);
    EXPECT_EQ(failure("AudioProcessor", "_registerForNotifications", {peak, ch, str("onLevels")}),
              NativeInterface::kNativeFailure);

    // Only an entry's handle removes; the processor's own matches nothing.
    EXPECT_EQ(one("AudioChannel", "_removeAudioProcessor", {ch, peak}), 0u);
    EXPECT_EQ(count(ch), 4u);
    EXPECT_EQ(one("AudioChannel", "_removeAudioProcessor", {ch, peakEntry}), 0u);
    EXPECT_EQ(count(ch), 3u);
    // Once the processor has left its channel and is let go, its handles fail clearly instead of naming freed
    // memory. The mixer hands the removed processor back on its own thread, so how soon the next call lets it
    // go depends on that thread: wait for it.
    EXPECT_TRUE(testsupport::waitFor([&] {
        (void)one("AudioChannel", "_getAudioProcessor", {ch, 0});
        return failure("AudioProcessor", "_getType", {peak}) == NativeInterface::kNativeFailure;
    }));
    EXPECT_EQ(failure("AudioProcessor", "_getType", {peakEntry}), NativeInterface::kNativeFailure);
    EXPECT_EQ(text(one("AudioProcessor", "_getType", {tremolo})), "Tremolo");

    // A processor taken out of one channel's entry and added to another.
    const uint32_t tremoloEntry = one("AudioChannel", "_getAudioProcessor", {ch, 0});
    EXPECT_EQ(one("AudioChannel", "_insertAudioProcessor", {channel(1), tremolo}), 0u);
    EXPECT_EQ(count(channel(1)), 1u);
    one("AudioChannel", "_removeAllAudioProcessors", {ch});
    EXPECT_EQ(count(ch), 0u);
    (void)one("AudioChannel", "_getAudioProcessor", {channel(1), 0});
    EXPECT_EQ(failure("AudioProcessor", "_getEnabled", {tremoloEntry}), NativeInterface::kNativeFailure);
    EXPECT_EQ(text(one("AudioProcessor", "_getType", {tremolo})), "Tremolo");

    // Handles of no channel or of another kind fail the call.
    EXPECT_EQ(failure("AudioChannel", "_getNumAudioProcessors", {0}), NativeInterface::kNativeFailure);
    EXPECT_EQ(failure("AudioChannel", "_getNumAudioProcessors", {tremolo}), NativeInterface::kNativeFailure);
    EXPECT_EQ(failure("AudioChannel", "_getNumAudioProcessors", {sceneHandle}), NativeInterface::kNativeFailure);
    EXPECT_EQ(failure("AudioProcessor", "_getType", {ch}), NativeInterface::kNativeFailure);
    EXPECT_EQ(failure("AudioProcessor", "_getType", {0}), NativeInterface::kNativeFailure);
    EXPECT_EQ(failure("AudioProcessor", "_getType", {99999}), NativeInterface::kNativeFailure);
    EXPECT_EQ(failure("AudioFileWriterAP", "_abortWriting", {ch}), NativeInterface::kNativeFailure);
    EXPECT_EQ(failure("AudioEngine", "_play", {sceneHandle}), NativeInterface::kNativeFailure);
    EXPECT_EQ(failure("AudioEngine", "_play", {ch}), NativeInterface::kNativeFailure);
}

// While a sound plays the list is in use: an insert is refused with the engine's warning and yields 0.
TEST_F(AudioNatives, InsertWhilePlayingIsRefused) {
    const uint32_t ch = channel(0);
    play(0, 2.0f);
    m_backend->render(2);
    EXPECT_EQ(one("AudioChannel", "_insertAudioProcessor_Tremolo", {ch, bitsOf(3.0f)}), 0u);
    EXPECT_EQ(count(ch), 0u);
}

// Results taken by polling: level pairs of a PeakRMS processor while its channel plays; nothing once it stops.
TEST_F(AudioNatives, PollingTakesLevelPairs) {
    const uint32_t ch = channel(0);
    const uint32_t peak = one("AudioChannel", "_insertAudioProcessor_PeakRMS", {ch});
    ASSERT_NE(peak, 0u);
    const uint32_t data = newData();
    EXPECT_EQ(one("AudioChannel", "_getNextAudioProcessorReturnData", {ch, data}), 0u);
    EXPECT_EQ(field(data, "m_data"), 0u);
    play(0, 2.0f, 0.5f);
    uint32_t taken = 0;
    ASSERT_TRUE(testsupport::waitFor([&] {
        m_backend->render(1);
        taken = one("AudioChannel", "_getNextAudioProcessorReturnData", {ch, data});
        return taken == 1;
    }));
    EXPECT_EQ(one("AudioChannel", "_hasAudioProcessorReturnData", {ch}), 1u);
    EXPECT_EQ(field(data, "m_numChannels"), 2u);
    const uint32_t entry = field(data, "m_audioProcessorPtr");
    EXPECT_EQ(entry, one("AudioChannel", "_getAudioProcessor", {ch, 0}));
    const std::vector<float> values = floats(field(data, "m_data"));
    ASSERT_FALSE(values.empty());
    ASSERT_EQ(values.size() % 2, 0u);
    // A constant 0.5: RMS 10 log10 of the mean square 0.25, peak 10 log10 of 0.5.
    for (size_t i = 0; i < values.size(); i += 2) {
        EXPECT_NEAR(values[i], 10.0f * std::log10(0.25f), 0.1f) << "RMS";
        EXPECT_NEAR(values[i + 1], 10.0f * std::log10(0.5f), 0.1f) << "peak";
    }
    // The entry's handle stays the same from poll to poll.
    ASSERT_TRUE(testsupport::waitFor([&] {
        m_backend->render(1);
        return one("AudioChannel", "_getNextAudioProcessorReturnData", {ch, data}) == 1;
    }));
    EXPECT_EQ(field(data, "m_audioProcessorPtr"), entry);
    EXPECT_EQ(text(one("AudioProcessor", "_getType", {entry})), "PeakRMS");

    // The runtime's notification objects carry the same fields.
    const int made = bridge().createAPNotificationData(1, {1.0f, 2.0f}, m_engine.GetAudioChannel(0)->GetAudioProcessor(0).get());
    ASSERT_GT(made, 0);
    EXPECT_EQ(field(uint32_t(made), "m_numChannels"), 1u);
    EXPECT_EQ(field(uint32_t(made), "m_audioProcessorPtr"), entry);
    EXPECT_EQ(floats(field(uint32_t(made), "m_data")), (std::vector<float>{1.0f, 2.0f}));
}

// The Writer's file: the last component of the script's name in the upload folder, ".wav" added when it has
// no extension; a complete 16-bit WAV that sox reads back; its completion pair by polling.
TEST_F(AudioNatives, WriterWritesAWavInTheUploadFolder) {
    const std::string upload = IAppFramework::UploadDir().c_str();
    const uint32_t ch = channel(0);
    const uint32_t writer = one("AudioChannel", "_insertAudioProcessor_Writer", {ch, str("../../x/take1"), 1});
    ASSERT_NE(writer, 0u);
    EXPECT_EQ(text(one("AudioProcessor", "_getType", {writer})), "Writer");
    play(0, 0.5f, 0.25f);
    const std::string path = upload + "/take1.wav";
    // The channel goes on until the file is closed; the background thread puts the complete file in place.
    ASSERT_TRUE(testsupport::waitFor([&] {
        m_backend->render(1);
        m_engine.Update();
        return fs::exists(path) && !fs::exists(path + "~");
    }));
    // Its completion pair waits for the runtime's dispatch (polling stops with the sound).
    std::vector<float> pair;
    ASSERT_TRUE(testsupport::waitFor([&] {
        m_backend->render(1);
        for (auto& [entry, queue] : m_engine.GetAudioChannel(0)->GetAudioProcessorsReturnData()) {
            AudioProcessorDataOut record;
            if (queue->try_dequeue(record))
                pair = record.data;
        }
        return !pair.empty();
    }));
    EXPECT_EQ(pair, (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ(testsupport::runProgram({"soxi", "-r", path}), "22050\n");
    EXPECT_EQ(testsupport::runProgram({"soxi", "-b", path}), "16\n");
    EXPECT_EQ(testsupport::runProgram({"soxi", "-e", path}), "Signed Integer PCM\n");
    // Every sample of the sound, then at most the rest of the block in which it ended.
    const long samples = std::stol(testsupport::runProgram({"soxi", "-s", path}));
    EXPECT_GE(samples, 22050 / 2);
    EXPECT_LT(samples, 22050 / 2 + 256);
    const std::string stat = testsupport::runProgram({"sh", "-c", "sox \"$0\" -n stat 2>&1", path});
    const size_t at = stat.find("Maximum amplitude:");
    ASSERT_NE(at, std::string::npos) << stat;
    EXPECT_NEAR(std::stod(stat.substr(at + 18)), 0.25, 0.01);
}

TEST_F(AudioNatives, WriterNamesStayInTheUploadFolder) {
    QXString<char> path;
    const std::string upload = IAppFramework::UploadDir().c_str();
    ASSERT_TRUE(audionatives::writerPath("a/b/take2.mp3", path));
    EXPECT_EQ(std::string(path.c_str()), upload + "/take2.mp3");
    ASSERT_TRUE(audionatives::writerPath("/etc/passwd", path));
    EXPECT_EQ(std::string(path.c_str()), upload + "/passwd.wav");
    for (const char* bad : {"", "..", ".", "a/..", "dir/"})
        EXPECT_FALSE(audionatives::writerPath(bad, path)) << bad;
    testsupport::LogCapture log;
    EXPECT_EQ(one("AudioChannel", "_insertAudioProcessor_Writer", {channel(0), str(".."), 1}), 0u);
    EXPECT_EQ(count(channel(0)), 0u);
    EXPECT_EQ(failure("AudioChannel", "_insertAudioProcessor_Writer", {channel(0), 0, 1}),
              NativeInterface::kNativeFailure);
}

// Aborting through the entry: the partly written file goes and the pair says so.
TEST_F(AudioNatives, AbortDeletesThePartlyWrittenFile) {
    const uint32_t ch = channel(0);
    ASSERT_NE(one("AudioChannel", "_insertAudioProcessor_Writer", {ch, str("take3"), 1}), 0u);
    const uint32_t entry = one("AudioChannel", "_getAudioProcessor", {ch, 0});
    // Long enough to play on however slowly the background thread completes the abort.
    play(0, 60.0f);
    m_backend->render(8);
    EXPECT_EQ(one("AudioFileWriterAP", "_abortWriting", {entry}), 0u);
    const uint32_t data = newData();
    std::vector<float> pair;
    int polls = 0;
    ASSERT_TRUE(testsupport::waitFor([&] {
        // A block now and then: the sound must outlast the wait for the background thread.
        if (++polls % 16 == 0)
            m_backend->render(1);
        if (one("AudioChannel", "_getNextAudioProcessorReturnData", {ch, data}) == 1)
            pair = floats(field(data, "m_data"));
        return !pair.empty();
    }));
    EXPECT_EQ(pair, (std::vector<float>{1.0f, 2.0f}));
    const std::string path = std::string(IAppFramework::UploadDir().c_str()) + "/take3.wav";
    EXPECT_TRUE(testsupport::waitFor([&] { return !fs::exists(path) && !fs::exists(path + "~"); }));
}

} // namespace audionativestest
