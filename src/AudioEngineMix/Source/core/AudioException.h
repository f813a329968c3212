// QXAudio::AudioException: the one exception type of the audio engine, a constant message text (a literal,
// not copied) and a code. Thrown by value; the engine's catch sites catch everything.
#pragma once

namespace QXAudio {

class AudioException {
public:
    AudioException(const char* message, int code) noexcept : m_message(message), m_code(code) {}

    const char* GetMessage() const noexcept { return m_message ? m_message : ""; }
    int GetCode() const noexcept { return m_code; }

private:
    const char* m_message;
    int m_code;
};

} // namespace QXAudio
