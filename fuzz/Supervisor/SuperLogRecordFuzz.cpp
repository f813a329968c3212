// Fuzz target for the learner log record decoder: the input is a record file's clear body. Only IException
// may leave the decoder; a body it accepts is encoded again and must decode to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Supervisor/Log/SuperLog.h"
#include "Utils/Values/IException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    superengine::SuperLogFile file;
    try {
        superengine::SuperLogFiles::decode(ByteString(std::basic_string<unsigned char>(data, size)), file);
    } catch (const IException&) {
        return 0;
    }
    superengine::SuperLogFile again;
    superengine::SuperLogFiles::decode(
        superengine::SuperLogFiles::encode(file.user, file.record, file.sessionId), again);
    if (again.record.m_entries.size() != file.record.m_entries.size() ||
        again.record.m_activityName != file.record.m_activityName || again.sessionId != file.sessionId)
        abort();
    return 0;
}
