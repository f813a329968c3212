// QXAudio::AudioErrorHandler: the hook through which every part of the audio engine reports errors and
// warnings. The application installs its handler once at start-up, before the engine runs; the handler is
// then called on whichever thread reports (application, render or background thread).
#pragma once

namespace QXAudio {

class AudioErrorHandler {
public:
    using ReportHandler = void (*)(bool error, const char* message, int code);

    // Messages reach the handler cut to this many bytes (and always terminated).
    static constexpr int kMaxMessageBytes = 2047;

    // Installs `handler` (null drops every report) and returns the one it replaces.
    static ReportHandler SetReportHandler(ReportHandler handler);

    // Calls the handler with (true, message, code) / (false, message, code). The text is copied into a buffer
    // of the call's own, so reports on several threads never share one. A null message reports "".
    static void Report(const char* message, int code);
    static void ReportWarning(const char* message, int code);

    // The initial handler: does nothing.
    static void DefaultReportHandler(bool error, const char* message, int code);

private:
    static void report(bool error, const char* message, int code);
};

} // namespace QXAudio
