// SpeechInfo: the speech settings of an audio track: the actor that speaks and its mouth switch node
// (interned names stored as ids of the file's string table), the spoken text and five speech settings, which
// a full record carries.
#pragma once

#include <cstdint>

#include "Utils/Text/QXString.h"

class FileBase;
class Storage;

class SpeechInfo {
public:
    // Registers both names in `file`'s string table, before writing.
    void RegisterSharedResources(FileBase& file);
    void Write(FileBase* file, bool full, Storage& s);
    // Names past the end of the file's string table read as its entry 0.
    void Read(FileBase* file, bool full, Storage& s);

    const QXString<char>* m_actorNode = nullptr;
    const QXString<char>* m_mouthNode = nullptr; // empty means "Mouth"
    QXString<char> m_dialogue;
    uint32_t m_voice = 0;
    uint32_t m_pitch = 150;
    uint32_t m_rate = 200;
    uint32_t m_vmode = 0;
    uint32_t m_contour = 0;
};
