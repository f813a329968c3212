/*
 * Stores and loads the speech settings of an audio track, with the two node names as string table
 * indexes. Write and Read must keep the same field order and be given the same `full`, since
 * nothing in the record tells whether the six further fields follow.
 */
#include "AppFramework/Framework/Timelines/SpeechInfo.h"

#include "AppFramework/Framework/Properties/IProperty.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "Utils/Storage/Storage.h"

void SpeechInfo::RegisterSharedResources(FileBase& file) {
    file.GetStringTable().RegisterString(m_actorNode);
    file.GetStringTable().RegisterString(m_mouthNode);
}

void SpeechInfo::Write(FileBase* file, bool full, Storage& s) {
    s << NodeProps::stringIndex(file, m_actorNode) << NodeProps::stringIndex(file, m_mouthNode);
    if (full)
        s << m_dialogue << m_voice << m_pitch << m_rate << m_vmode << m_contour;
}

void SpeechInfo::Read(FileBase* file, bool full, Storage& s) {
    uint32_t actor = 0;
    uint32_t mouth = 0;
    s >> actor >> mouth;
    m_actorNode = NodeProps::stringAt(file, actor);
    m_mouthNode = NodeProps::stringAt(file, mouth);
    if (full)
        s >> m_dialogue >> m_voice >> m_pitch >> m_rate >> m_vmode >> m_contour;
}
