/*
 * Passes error and warning reports to one process-wide handler, held in an atomic pointer so that
 * it can be replaced while other threads report.
 */
#include "AudioEngineMix/Source/core/AudioErrorHandler.h"

#include <atomic>
#include <cstring>

namespace QXAudio {

namespace {
std::atomic<AudioErrorHandler::ReportHandler> s_reportHandler{&AudioErrorHandler::DefaultReportHandler};
} // namespace

AudioErrorHandler::ReportHandler AudioErrorHandler::SetReportHandler(ReportHandler handler) {
    return s_reportHandler.exchange(handler);
}

void AudioErrorHandler::Report(const char* message, int code) {
    report(true, message, code);
}

void AudioErrorHandler::ReportWarning(const char* message, int code) {
    report(false, message, code);
}

void AudioErrorHandler::DefaultReportHandler(bool, const char*, int) {}

void AudioErrorHandler::report(bool error, const char* message, int code) {
    // Loaded once, so the null test and the call use the same handler even if another thread swaps
    // it in between.
    const ReportHandler handler = s_reportHandler.load();
    if (!handler)
        return;
    char buffer[kMaxMessageBytes + 1];
    // Reads no further than the limit: 3000 bytes become 2047, with the terminator in the buffer's
    // last place.
    const size_t length = message ? strnlen(message, kMaxMessageBytes) : 0;
    if (length > 0)
        memcpy(buffer, message, length);
    buffer[length] = '\0';
    handler(error, buffer, code);
}

} // namespace QXAudio
