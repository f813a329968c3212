/*
 * Resolves a module, key and kind to a slot in the learner data store. The constructor decides
 * once whether the key is simple or a path, and GetData and SetData then choose the store call
 * from that and the kind. Kinds arriving as a letter or a streamed byte are checked before a
 * location is built, so the later branches can rely on one of three values.
 */
#include "Supervisor/Data/IDataLocation.h"

#include "Net/Wire/Request.h"
#include "Supervisor/Data/AGData.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

namespace {

IDataLocation::DataLocation kindOfLetter(char kind) {
    switch (kind) {
    case 'K':
        return IDataLocation::kKnowledgeBase;
    case 'T':
        return IDataLocation::kTransient;
    case 'C':
        return IDataLocation::kConfig;
    default: {
        StringStream ss;
        ss << "IDataLocation: unknown data location kind '" << kind << "' (K, T or C expected)";
        throw IException(IException::kCurriculumData, ss.str());
    }
    }
}

} // namespace

IDataLocation::IDataLocation(const QXString<char>& module, const QXString<char>& key, DataLocation kind)
    : m_module(module), m_key(key), m_kind(kind), m_simpleKey(key.find('.') == QXString<char>::npos) {
    if (m_simpleKey)
        return;
    // Splits at the dots. For "a..b", of size 4: start 0 finds the dot at 1 and keeps "a"; start 2
    // finds a dot at 2, an empty part that is dropped; start 3 finds none, so the end, 4, serves
    // as the dot and "b" is kept; start 5 ends the loop. A key made of dots alone leaves the path
    // empty.
    size_t start = 0;
    while (start <= m_key.size()) {
        size_t dot = m_key.find('.', start);
        if (dot == QXString<char>::npos)
            dot = m_key.size();
        if (dot > start)
            m_path.emplace_back(m_key.substr(start, dot - start));
        start = dot + 1;
    }
}

// The letter is decoded before the other constructor runs, so an unknown one throws without any
// location being built.
IDataLocation::IDataLocation(const QXString<char>& module, const QXString<char>& key, char kind)
    : IDataLocation(module, key, kindOfLetter(kind)) {}

IVariant& IDataLocation::GetData(AGData& data) const {
    if (m_simpleKey) {
        switch (m_kind) {
        case kKnowledgeBase:
            return data.getData(m_module, m_key);
        case kTransient:
            return data.getTransientData(m_module, m_key);
        // Reached by kConfig, the one kind left.
        default:
            return data.getConfigData(m_module, m_key);
        }
    }
    // The configuration family has no path reading: a dotted configuration key reads the transient module.
    if (m_kind == kKnowledgeBase)
        return data.getData(m_module, m_path);
    return data.getTransientData(m_module, m_path);
}

void IDataLocation::SetData(AGData& data, IVariant& value) const {
    // Refused before the key is looked at, so a dotted configuration key, though read from the
    // transient module, is not written there either.
    if (m_kind != kKnowledgeBase && m_kind != kTransient) {
        QX_LOG(AppLog::kWarning, "Supervisor", "IDataLocation", "SetData",
               "Attempting to write config data. Do not allow this for: " << m_module << "." << m_key);
        return;
    }
    if (m_simpleKey) {
        if (m_kind == kKnowledgeBase)
            data.setData(m_module, m_key, value);
        else
            data.setTransientData(m_module, m_key, value);
        return;
    }
    if (m_kind == kKnowledgeBase)
        data.setData(m_module, m_path, value);
    else
        data.setTransientData(m_module, m_path, value);
}

void IDataLocation::markDirty(AGData& data) const {
    if (m_kind == kKnowledgeBase)
        data.markDirty(m_module);
}

Request& operator<<(Request& r, const CountedPointer<IDataLocation>& location) {
    r << static_cast<bool>(location);
    if (location)
        r << location->module() << location->key() << static_cast<unsigned char>(location->kind());
    return r;
}

Request& operator>>(Request& r, CountedPointer<IDataLocation>& location) {
    bool present = false;
    r >> present;
    if (!present) {
        location = nullptr;
        return r;
    }
    QXString<char> module;
    QXString<char> key;
    unsigned char kind = 0;
    r >> module >> key >> kind;
    // The byte is unsigned, so one upper bound covers the range: 2 passes, 3 throws. Checking
    // ahead of the cast keeps foreign values out of the enum, and the caller's pointer is still
    // unchanged at this point.
    if (kind > IDataLocation::kConfig) {
        StringStream ss;
        // Widened so that the message shows a number and not a character.
        ss << "IDataLocation: streamed data location kind " << static_cast<unsigned>(kind)
           << " is not 0, 1 or 2";
        throw IException(IException::kCurriculumData, ss.str());
    }
    location = CountedPointer<IDataLocation>(
        new IDataLocation(module, key, static_cast<IDataLocation::DataLocation>(kind)));
    return r;
}
