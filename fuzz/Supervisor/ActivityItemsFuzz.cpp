// Fuzz target for the small items a curriculum stream carries for its nodes: activity values, aliases,
// activity parameters and activity information records, read in turn from a whole message under one fixup
// guard (so that information records are shared by number). Every value read is computed against a store
// that holds every alias read so far. Only IException may leave the reading; computing a value throws
// nothing.
//
// Input: a whole message, read as value, alias, parameter, information, value, ... until the data ends or an
// exception stops it.
#include <cstddef>
#include <cstdint>

#include "Net/Wire/Request.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Data/IActivityInformation.h"
#include "Supervisor/Data/IActivityValue.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/ThreadFixupMapGuard.h"
#include "Utils/Values/IException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const bool quiet = [] {
        AppLog::setMaxLogLevel(-1);
        return true;
    }();
    (void)quiet;
    CountedPointer<AGData> data(new AGData(5));
    ThreadFixupMapGuard guard;
    try {
        Request r("Supervisor", "items");
        r.construct(MemStorage(ByteString(bytes, size), false), ByteOrder(ByteOrder::sm_hostByteOrder));
        for (int i = 0; i < 16; ++i) {
            CountedPointer<IActivityValue> value;
            r >> value;
            CountedPointer<IAlias> alias;
            r >> alias;
            data->AddAlias(alias);
            CountedPointer<IActivityParameter> parameter;
            r >> parameter;
            if (!parameter)
                __builtin_trap(); // reading a parameter always makes one
            CountedPointer<IActivityInformation> info;
            r >> info;
            if (value) {
                IVariant result;
                value->CalculateValue(*data, result);
            }
        }
    } catch (const IException&) {
    }
    return 0;
}
