// Fuzz target for the learner log record decoder: the input is a record file's clear body. Only IException
// may leave the decoder; a body it accepts is encoded again and must decode to the same fields. The same
// bytes are then read as a whole record file from the disk is before its upload (deciphered with the current
// or the legacy cipher, then decoded): that gives a record or false, nothing else. Seeds: clear bodies, and
// whole files of both ciphers (ORRINDAL_FUZZ_WRITE_SEEDS=<folder> superlog_record_fuzz writes the latter).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Supervisor/Log/SuperLog.h"
#include "Support/FuzzSupport.h"
#include "Utils/Values/IException.h"

namespace {

fuzzsupport::Seeds superLogFileSeeds() {
    ISuperLogRecord record;
    record.m_startTime = 1700000000;
    record.m_activityName = "Reading.Cats";
    record.m_activityCategory = "Reading";
    record.m_activityScoring = "stars";
    const ByteString clear = superengine::SuperLogFiles::encode(42, record, "sess-1");
    return {{"file_current", superengine::SuperLogFiles::encipher(clear)},
            {"file_legacy", superengine::SuperLogFiles::encipherLegacy(clear)}};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::writeSeedsIfAsked(superLogFileSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        superengine::SuperLogFile whole;
        try {
            superengine::SuperLogFiles::decipherAndDecode(ByteString(data, size), whole);
        } catch (const IException&) {
            __builtin_trap(); // a damaged file is refused, not raised
        }
    }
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
