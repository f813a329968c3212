/*
 * Turns learner log entries into readable text and moves records through a Storage stream. One
 * name table serves both directions of the type lookup: a map built from it gives a name's code,
 * and indexing it gives a code's name. The stream operators nest, from record to entry list to
 * single entry, and each reader takes the fields in exactly the order its writer put them. A
 * change to a field or its position therefore has to be made in both, and it changes the format.
 */
#include "Supervisor/Api/SuperLog.h"

#include <map>

#include "Utils/Storage/Storage.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

namespace {

// A name's position is its numeric code, and that code is what m_eventType carries into the
// stream, so inserting or reordering names would change the meaning of stored records. A new name
// goes at the end, and the bound 41 has to grow here, in the map's loop and in typeToString
// together.
const char* const kLogEventTypeNames[41] = {"Error",
                                            "MouseMove",
                                            "KeyUp",
                                            "KeyDown",
                                            "KeyPress",
                                            "BrowseEnter",
                                            "BrowseLeave",
                                            "BrowseOver",
                                            "Event",
                                            "TimeLineBegin",
                                            "TimeLineEnd",
                                            "SceneRun",
                                            "SceneFinished",
                                            "ActivityEnter",
                                            "ActivityExit",
                                            "ActivityBegin",
                                            "ActivityComplete",
                                            "ActivityValue",
                                            "ActivityParameter",
                                            "AnswerCorrect",
                                            "AnswerIncorrect",
                                            "MasteryAchieved",
                                            "DebugDataSet",
                                            "ActivityInterrupt",
                                            "AssessmentComplete",
                                            "Inactivity",
                                            "SkillAssessment",
                                            "AskQuestion",
                                            "SupervisorContext",
                                            "SessionStart",
                                            "RuntimePaused",
                                            "RuntimeResumed",
                                            "AssessmentResult",
                                            "ClickStats",
                                            "TransBegin",
                                            "TransRollback",
                                            "TransCommit",
                                            "TransContinue",
                                            "UserActivityEvent",
                                            "AnalyticsEvent",
                                            "OrfActivityEvent"};

// Built on the first call by the lambda; the initialisation of a local static runs once even when
// several threads arrive together, and the map is read-only afterwards.
const std::map<QXString<char>, unsigned char>& logEventTypeMap() {
    static const std::map<QXString<char>, unsigned char> map = [] {
        std::map<QXString<char>, unsigned char> m;
        for (unsigned i = 0; i < 41; ++i)
            m.emplace(QXString<char>(kLogEventTypeNames[i]), static_cast<unsigned char>(i));
        return m;
    }();
    return map;
}

// The types whose text form shows their data.
enum : unsigned char {
    // These have to match positions in kLogEventTypeNames: counting from 0, "KeyPress" is at 4 and
    // "Inactivity" at 25.
    kLogEventMouseMove = 1,
    kLogEventKeyUp = 2,
    kLogEventKeyDown = 3,
    kLogEventKeyPress = 4,
    kLogEventActivityValue = 17,
    kLogEventActivityParameter = 18,
    kLogEventInactivity = 25,
    kLogEventSupervisorContext = 28,
};

// The text of a dictionary's value under `key` (empty when absent).
QXString<char> logEntryValueText(const IVariant& data, const char* key) {
    // The type is tested before toVDictionary, so data of another kind gives empty text in the log
    // line.
    if (data.type() != IVariant::kDictionary)
        return QXString<char>();
    const CountedPointer<VDictionary> dictionary = data.toVDictionary();
    auto it = dictionary->find(QXString<char>(key));
    return it != dictionary->end() ? it->second.toString() : QXString<char>();
}

} // namespace

ISuperLogEntry::~ISuperLogEntry() = default;
ISuperLogRecord::~ISuperLogRecord() = default;

unsigned char ISuperLogEntry::stringToType(const QXString<char>& name) {
    auto it = logEventTypeMap().find(name);
    return it == logEventTypeMap().end() ? kUnknownType : it->second;
}

void ISuperLogEntry::typeToString(QXString<char>& out, unsigned type) {
    // Codes from 41 up, kUnknownType (255) among them, take the fallback and do not index past the
    // table.
    out = type < 41 ? QXString<char>(kLogEventTypeNames[type]) : QXString<char>("Unknown");
}

IVariant& ISuperLogEntry::getData(const QXString<char>& key) {
    if (m_data.type() == IVariant::kDictionary)
        return (*m_data.toVDictionary())[key];
    // Not the entry's: put back to null for every caller, whatever an earlier one wrote into it.
    thread_local IVariant none;
    none = IVariant();
    // Valid as a blank only until the next such call on this thread, which resets the same object.
    return none;
}

// Writes the common prefix, then a suffix chosen by type. A KeyDown entry named "k" at offset 12
// with the text "a" gives: k 12 sec. KeyDown'a'. Types without a case end after their name.
void ISuperLogEntry::formatData(StringStream& out) const {
    QXString<char> type;
    typeToString(type, m_eventType);
    out << m_name << " " << m_offset << " sec. " << type;
    switch (m_eventType) {
    case kLogEventMouseMove:
        out << " X: " << logEntryValueText(m_data, "X") << " Y: " << logEntryValueText(m_data, "Y");
        break;
    case kLogEventKeyUp:
    case kLogEventKeyDown:
    case kLogEventKeyPress:
        out << "'" << m_data.toString() << "'";
        break;
    case kLogEventActivityValue:
    case kLogEventActivityParameter: {
        QXString<char> text;
        if (m_data.type() == IVariant::kDictionary)
            m_data.toVDictionary()->toString(text, 1);
        // Data that is no dictionary still gets the heading, followed by nothing.
        out << "[dictionary]:\n" << text;
        break;
    }
    case kLogEventInactivity:
        out << " " << m_data.toInt32() << " sec.";
        break;
    case kLogEventSupervisorContext:
        out << m_data.toString();
        break;
    default:
        break;
    }
}

void ISuperLogEntry::toString(QXString<char>& out) const {
    out.clear();
    StringStream text(out);
    formatData(text);
}

Storage& operator<<(Storage& s, const CountedPointer<ISuperLogEntry>& entry) {
    // The flag is written for null entries too, so the number of entries read matches the count
    // written before them.
    s << static_cast<bool>(entry);
    if (entry)
        s << entry->m_name << entry->m_eventType << entry->m_offset << entry->m_data;
    return s;
}

Storage& operator<<(Storage& s, const std::list<CountedPointer<ISuperLogEntry>>& entries) {
    s << static_cast<unsigned int>(entries.size());
    for (const CountedPointer<ISuperLogEntry>& entry : entries)
        s << entry;
    return s;
}

Storage& operator<<(Storage& s, const ISuperLogRecord& record) {
    // Tested before the first write, so a refused record leaves nothing in the stream. 4294967295
    // is the last start that fits.
    if (record.m_startTime >= 4294967296ull)
        throw IException(IException::kOutOfRange, "ISuperLogRecord::operator<<");
    return s << static_cast<unsigned int>(record.m_startTime) << record.m_activityName
             << record.m_activityCategory << record.m_activityDifficulty << record.m_activityScoring
             << record.m_entries << record.m_flag;
}

Storage& operator>>(Storage& s, CountedPointer<ISuperLogEntry>& entry) {
    bool present = false;
    s >> present;
    if (!present) {
        entry = CountedPointer<ISuperLogEntry>();
        return s;
    }
    CountedPointer<ISuperLogEntry> read(new ISuperLogEntry());
    s >> read->m_name >> read->m_eventType >> read->m_offset >> read->m_data;
    // Assigned after the last field has been read, so a read that throws leaves the caller's
    // pointer as it was.
    entry = read;
    return s;
}

Storage& operator>>(Storage& s, std::list<CountedPointer<ISuperLogEntry>>& entries) {
    unsigned int count = 0;
    s >> count;
    // Every entry takes at least its present flag.
    const uint64_t remaining = s.Remaining();
    // With 10 bytes left, a count of 11 is refused before the old list is cleared or any entry is
    // allocated. A stream that cannot tell its remaining size skips this test.
    if (remaining != Storage::kUnknownRemaining && count > remaining)
        throw IException(IException::kOutOfRange, "ISuperLogRecord: entry count past the end");
    entries.clear();
    for (unsigned int i = 0; i < count; ++i) {
        CountedPointer<ISuperLogEntry> entry;
        s >> entry;
        entries.push_back(entry);
    }
    return s;
}

Storage& operator>>(Storage& s, ISuperLogRecord& record) {
    unsigned int start = 0;
    s >> start >> record.m_activityName >> record.m_activityCategory >> record.m_activityDifficulty >>
        record.m_activityScoring >> record.m_entries >> record.m_flag;
    record.m_startTime = start;
    return s;
}
