// The learner event log as the script natives reach it (supapi::ScriptLog).
#include "Supervisor/Data/IActivityInformation.h"
#include "Supervisor/Log/SuperLog.h"

namespace superengine {

namespace {

int32_t nameModeOf(int32_t mode) {
    return mode >= 1 && mode <= 3 ? mode : 0;
}

int32_t scoreModeOf(int32_t mode) {
    return mode == 1 || mode == 2 ? mode : 0;
}

void reset(LogRecordCustomization& custom) {
    custom.m_nameMode = 0;
    custom.m_nameText.clear();
    custom.m_category.clear();
    custom.m_scoringMode = 0;
}

} // namespace

SuperLog* SuperLogScripts::running() {
    auto* log = dynamic_cast<SuperLog*>(&ISuperLog::installed());
    return log != nullptr && !log->isShutDown() ? log : nullptr;
}

CountedPointer<LogRecordCustomization> SuperLogScripts::customization() {
    if (SuperLog* log = running())
        return log->GetCustomization();
    return CountedPointer<LogRecordCustomization>(new LogRecordCustomization);
}

void SuperLogScripts::logEvent(const String& name, unsigned char type, const IVariant& data) {
    ISuperLog::LogEvent(name, type, data);
}

bool SuperLogScripts::currentLogStartTime(uint64_t& seconds) {
    SuperLog* log = running();
    if (log == nullptr)
        return false;
    seconds = log->GetCurrentLogStartTime();
    return true;
}

SuperLogScripts::String SuperLogScripts::currentLogName() {
    SuperLog* log = running();
    return log != nullptr ? log->GetCurrentLogName() : String();
}

bool SuperLogScripts::currentLogScoring() {
    SuperLog* log = running();
    return log != nullptr && log->GetCurrentLogScoring();
}

SuperLogScripts::String SuperLogScripts::currentLogCategory() {
    SuperLog* log = running();
    return log != nullptr ? log->GetCurrentLogCategory() : String();
}

int32_t SuperLogScripts::currentLogDifficulty() {
    SuperLog* log = running();
    return log != nullptr ? log->GetCurrentLogDifficulty() : 0;
}

void SuperLogScripts::customize(const String& category, const String& name, int32_t nameMode, int32_t scoreMode) {
    CountedPointer<LogRecordCustomization> custom = customization();
    reset(*custom);
    custom->m_nameText = name;
    custom->m_nameMode = nameModeOf(nameMode);
    if (IActivityInformation::IsAllowedCategory(category))
        custom->m_category = category;
    custom->m_scoringMode = scoreModeOf(scoreMode);
}

void SuperLogScripts::clearCustomization() {
    reset(*customization());
}

void SuperLogScripts::customizeName(const String& name, int32_t nameMode) {
    CountedPointer<LogRecordCustomization> custom = customization();
    custom->m_nameText = name;
    custom->m_nameMode = nameModeOf(nameMode);
}

void SuperLogScripts::customizeCategory(const String& category) {
    CountedPointer<LogRecordCustomization> custom = customization();
    if (category.empty())
        custom->m_category.clear();
    else if (IActivityInformation::IsAllowedCategory(category))
        custom->m_category = category;
}

void SuperLogScripts::customizeScore(int32_t scoreMode) {
    customization()->m_scoringMode = scoreModeOf(scoreMode);
}

} // namespace superengine
