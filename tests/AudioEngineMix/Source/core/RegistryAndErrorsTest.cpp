// The driver registry (choice by exact name, fallback to the first, duplicates refused, the empty registry's
// report) and the error hook (handlers, the 2047-byte cut, reports from many threads).
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioEngineMix/Source/core/AudioDriverRegistry.h"
#include "AudioEngineMix/Source/core/AudioErrorHandler.h"
#include "AudioEngineMix/Source/core/AudioException.h"

namespace registryanderrorstest {

using namespace QXAudio;

// Checks which driver a registry picks and how reports reach the installed handler. The handler is
// a plain function, so recordReport stores what it receives in a namespace-wide list, which a test
// reads through a ReportCapture that lives as long as the test. The registry tests start from an
// empty registry and register descriptions whose factories build backends with distinct names, so
// the created backend's name shows which factory ran. The handler is global state, so a test that
// changes it has to put the former one back.
struct Report {
    bool error;
    std::string message;
    int code;
};

std::mutex g_reportsMutex;
std::vector<Report> g_reports;

void recordReport(bool error, const char* message, int code) {
    std::lock_guard<std::mutex> hold(g_reportsMutex);
    // The text is copied into a std::string, so the record stays valid after the call. The pointer
    // must not be null here; the test that reports nullptr relies on the hook passing on an empty
    // text instead.
    g_reports.push_back({error, message, code});
}

// Installs the recording handler for a test and puts the previous one back.
class ReportCapture {
public:
    // The list is emptied before recording starts, so the counts a test checks cover its own
    // reports. Two captures alive at once would share and clear the same list.
    ReportCapture() {
        g_reports.clear();
        m_previous = AudioErrorHandler::SetReportHandler(&recordReport);
    }
    ~ReportCapture() { AudioErrorHandler::SetReportHandler(m_previous); }
    // Gives a copy taken under the lock, so the caller can index it without holding the mutex.
    std::vector<Report> reports() {
        std::lock_guard<std::mutex> hold(g_reportsMutex);
        return g_reports;
    }

private:
    AudioErrorHandler::ReportHandler m_previous;
};

// Answers with constants and does no work; m_name is what differs between instances.
class FakeBackend : public IAudioBackend {
public:
    explicit FakeBackend(const char* name) : m_name(name) {}
    bool HasOutputDevice() override { return true; }
    bool HasInputDevice() override { return false; }
    bool RequiresInputPermissions() override { return false; }
    int HasInputDevicePermission() override { return 2; }
    QXString<char> GetName() const override { return m_name; }
    int Initialize(CallbackHandler*, AudioFormat*, AudioFormat*, float) override { return 0; }
    void Shutdown() override {}
    int Start(AudioIODirection) override { return 0; }
    int Pause(AudioIODirection) override { return 0; }
    int Resume(AudioIODirection) override { return 0; }
    int Stop(AudioIODirection) override { return 0; }
    double GetDeviceLatency(AudioIODirection) override { return 0; }
    float GetMasterVolume() override { return 1.0f; }
    void SetMasterVolume(float) override {}
    int GetMaxBytesPerBufferRequest(AudioIODirection) override { return 0; }
    bool IsAudioFormatSupported(const AudioFormat&, AudioIODirection) override { return false; }

private:
    QXString<char> m_name;
};

IAudioBackend* makeDevice() {
    return new FakeBackend("device");
}
IAudioBackend* makeSilent() {
    return new FakeBackend("silent");
}
IAudioBackend* makeOther() {
    return new FakeBackend("other");
}

// The backends' names differ from the registered names, and kDuplicate repeats kDevice's name with
// another factory. Had a duplicate replaced the first entry, asking for "Device output" would give
// "other" instead of "device".
const AudioBackendDescription kDevice{"Device output", &makeDevice};
const AudioBackendDescription kSilent{"Null driver", &makeSilent};
const AudioBackendDescription kDuplicate{"Device output", &makeOther};

TEST(AudioDriverRegistryTest, ChoosesByExactNameElseTheFirst) {
    AudioDriverRegistry registry(AudioDriverRegistry::kEmpty);
    ASSERT_TRUE(registry.RegisterAudioDriver(&kDevice));
    ASSERT_TRUE(registry.RegisterAudioDriver(&kSilent));
    const struct {
        const char* asked;
        const char* made;
    } cases[] = {
        {"Null driver", "silent"},   {"Device output", "device"},
        {"device output", "device"}, {"Output driver of the desktop", "device"},
        {"Null driver ", "device"},  {"", "device"},
    };
    // "device output" in lower case and "Null driver " with a trailing space both miss, as
    // matching is exact, and fall back to kDevice because it was registered first. A comparison
    // that trimmed spaces would give "silent" for the latter.
    for (const auto& c : cases) {
        RefCountedPtr<IAudioBackend> backend = registry.CreateAudioDriver(c.asked);
        ASSERT_TRUE(backend) << c.asked;
        EXPECT_EQ(backend->GetName(), c.made) << c.asked;
        EXPECT_EQ(backend->GetReferenceCount(), 1);
    }
}

TEST(AudioDriverRegistryTest, DuplicateNameRefusedAndListUnchanged) {
    AudioDriverRegistry registry(AudioDriverRegistry::kEmpty);
    ASSERT_TRUE(registry.RegisterAudioDriver(&kDevice));
    EXPECT_FALSE(registry.RegisterAudioDriver(&kDuplicate));
    EXPECT_FALSE(registry.RegisterAudioDriver(&kDevice));
    EXPECT_FALSE(registry.RegisterAudioDriver(nullptr));
    EXPECT_EQ(registry.CreateAudioDriver("Device output")->GetName(), "device");
    // The list still holds one entry: an unknown name falls back to it, not to a later one.
    EXPECT_TRUE(registry.RegisterAudioDriver(&kSilent));
    EXPECT_EQ(registry.CreateAudioDriver("x")->GetName(), "device");
}

TEST(AudioDriverRegistryTest, EmptyRegistryReportsAndGivesNull) {
    ReportCapture capture;
    AudioDriverRegistry registry(AudioDriverRegistry::kEmpty);
    EXPECT_FALSE(registry.CreateAudioDriver("Device output"));
    const auto reports = capture.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].error);
    EXPECT_EQ(reports[0].message, "No Audio Drivers have been registered!");
    EXPECT_EQ(reports[0].code, -1);
}

TEST(AudioErrorHandlerTest, ReportsAndWarningsReachTheHandlerCut) {
    ReportCapture capture;
    AudioErrorHandler::Report("broken", 7);
    AudioErrorHandler::ReportWarning("odd", -2);
    AudioErrorHandler::Report(nullptr, 0);
    // 2047 bytes is the longest text that arrives whole, so a text of exactly that length and one
    // two bytes longer test both sides of the limit.
    const std::string exact(2047, 'a');
    AudioErrorHandler::Report(exact.c_str(), 1);
    AudioErrorHandler::Report((exact + "bc").c_str(), 2);
    const auto reports = capture.reports();
    ASSERT_EQ(reports.size(), 5u);
    EXPECT_TRUE(reports[0].error);
    EXPECT_EQ(reports[0].message, "broken");
    EXPECT_EQ(reports[0].code, 7);
    EXPECT_FALSE(reports[1].error);
    EXPECT_EQ(reports[1].message, "odd");
    EXPECT_EQ(reports[1].code, -2);
    EXPECT_EQ(reports[2].message, "");
    EXPECT_EQ(reports[3].message, exact);
    EXPECT_EQ(reports[4].message, exact); // 2049 bytes arrive as the first 2047
}

TEST(AudioErrorHandlerTest, SetReturnsThePreviousHandlerAndDefaultDropsReports) {
    // SetReportHandler returns the handler it replaces, so the chain runs original, default,
    // recordReport, none, default, original. The first result must be kept, or the last line could
    // not restore the state that other tests start from.
    const auto original = AudioErrorHandler::SetReportHandler(&AudioErrorHandler::DefaultReportHandler);
    EXPECT_EQ(AudioErrorHandler::SetReportHandler(&recordReport), &AudioErrorHandler::DefaultReportHandler);
    EXPECT_EQ(AudioErrorHandler::SetReportHandler(nullptr), &recordReport);
    AudioErrorHandler::Report("nobody listens", 1); // no handler: dropped
    AudioErrorHandler::SetReportHandler(&AudioErrorHandler::DefaultReportHandler);
    AudioErrorHandler::Report("dropped", 1);
    AudioErrorHandler::SetReportHandler(original);
}

TEST(AudioErrorHandlerTest, ReportsOnManyThreadsKeepTheirOwnText) {
    ReportCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Length and letter follow from the thread number, which also travels as the code:
            // thread 2 sends 102 times 'c' with code 2. The check can therefore rebuild the
            // expected text from the code alone, and text mixed up between threads would differ.
            const std::string text(100 + t, static_cast<char>('a' + t));
            for (int i = 0; i < 500; ++i)
                AudioErrorHandler::ReportWarning(text.c_str(), t);
        });
    for (auto& t : threads)
        t.join();
    const auto reports = capture.reports();
    // 4 threads times 500 warnings; the joins above ensure that none is still on its way.
    ASSERT_EQ(reports.size(), 2000u);
    for (const Report& r : reports)
        EXPECT_EQ(r.message, std::string(100 + r.code, static_cast<char>('a' + r.code)));
}

TEST(AudioExceptionTest, CarriesTextAndCode) {
    try {
        throw AudioException("Audio Engine failed to initialize", -1);
    } catch (const AudioException& e) {
        EXPECT_STREQ(e.GetMessage(), "Audio Engine failed to initialize");
        EXPECT_EQ(e.GetCode(), -1);
    }
}

} // namespace registryanderrorstest
