/*
 * Copies, clears, visits and streams the activity record. Streaming works by reference: writer and
 * reader each consult the shared table sm_fixup, so a record's four fields cross once and later
 * mentions carry just its number. Both operators must agree on what counts as a first occurrence
 * and on the field order, or the reader would take the wrong bytes for a field.
 */
#include "Supervisor/Data/IActivityInformation.h"

#include "Net/Wire/Request.h"
#include "Supervisor/Visitor/ASupervisorVisitor.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

ThreadFixupMap<CountedPointer<IActivityInformation>> IActivityInformation::sm_fixup;

// Copies the four fields and leaves the CountedBody base alone, because the holders of this object
// stay the same whatever `other` is held by.
IActivityInformation& IActivityInformation::operator=(const IActivityInformation& other) {
    m_name = other.m_name;
    m_category = other.m_category;
    m_difficulty = other.m_difficulty;
    m_scoring = other.m_scoring;
    return *this;
}

void IActivityInformation::reset() {
    m_name.clear();
    m_category.clear();
    m_difficulty = 0;
    m_scoring.clear();
}

const std::set<QXString<char>>& IActivityInformation::SetupAllowedCategories() {
    // Filled once, safely, by the initialisation of a function-local static.
    static const std::set<QXString<char>> categories = {"Bench", "Fluency", "IP",    "Teach",
                                                        "Super", "PTI",     "PreTI", "Review"};
    return categories;
}

bool IActivityInformation::IsAllowedCategory(const QXString<char>& category) {
    return SetupAllowedCategories().count(category) != 0;
}

void IActivityInformation::Accept(ASupervisorVisitor* visitor, std::set<void*>& visited) {
    // The insert tests and marks in one step, so a record reached through two nodes is visited at
    // the first. It is marked even when the visitor is null.
    if (!visited.insert(this).second)
        return;
    if (visitor)
        visitor->VisitActivityInformation(this);
}

void IActivityInformation::CleanThreadFixupMap() {
    sm_fixup.CleanThreadFixupMap();
}

void IActivityInformation::CleanupFixupMaps() {
    try {
        sm_fixup.CleanupFixupMaps();
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "Supervisor", "IActivityInformation", "CleanupFixupMaps",
               "Caught " << e.toString());
    } catch (...) {
        QX_LOG(AppLog::kError, "Supervisor", "IActivityInformation", "CleanupFixupMaps",
               "Caught unknown exception.");
    }
}

Request& operator<<(Request& r, const CountedPointer<IActivityInformation>& info) {
    ThreadFixupMapGuard guard;
    const uint32_t number = IActivityInformation::sm_fixup.getFixupMapKey(info.get());
    r << number;
    // A false answer from addToFixupMap means the number has gone out before, so it suffices
    // alone: a record numbered 7 and written twice gives 7 and four fields, then just 7.
    if (number == 0 || !IActivityInformation::sm_fixup.addToFixupMap(number, info))
        return r;
    return r << info->m_name << info->m_category << info->m_difficulty << info->m_scoring;
}

Request& operator>>(Request& r, CountedPointer<IActivityInformation>& info) {
    ThreadFixupMapGuard guard;
    uint32_t number = 0;
    r >> number;
    if (number == 0) {
        info = nullptr;
        return r;
    }
    if (CountedPointer<IActivityInformation> known = IActivityInformation::sm_fixup.findInFixupMap(number)) {
        info = known;
        return r;
    }
    QXString<char> name;
    QXString<char> category;
    int32_t difficulty = 0;
    QXString<char> scoring;
    r >> name >> category >> difficulty >> scoring;
    info =
        CountedPointer<IActivityInformation>(new IActivityInformation(name, category, difficulty, scoring));
    // Registered before returning, so that the same number met later yields this very object and
    // the sharing between nodes survives the trip.
    IActivityInformation::sm_fixup.addToFixupMap(number, info);
    return r;
}
