#include "Supervisor/Api/SuperLog.h"

ISuperLogEntry::~ISuperLogEntry() = default;
ISuperLogRecord::~ISuperLogRecord() = default;
