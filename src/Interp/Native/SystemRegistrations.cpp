// Registration of the system service script classes. Each registration step stores its classes' natives, each
// class in its order and each method in its class's order, with the argument and result slots of the method's
// declaration (CallNative refuses a call whose method disagrees). initClassDefsUtil: Date, Net, Variant, VArray
// and Dictionary (48 natives).
#include <iterator>

#include "Interp/Native/NativeInterface.h"
#include "Interp/Native/SystemNatives.h"

namespace {

using namespace systemnatives;

const NativeInterface::NativeSpec kUtil[] = {
    {"com.orrindal.Date", "now", 0, 1, Date_now},
    {"com.orrindal.Date", "compare", 2, 1, Date_compare},
    {"com.orrindal.Date", "daysLater", 2, 1, Date_daysLater},
    {"com.orrindal.Date", "toString", 2, 1, Date_toString},
    {"com.orrindal.Date", "getWeekDay", 1, 1, Date_getWeekDay},
    {"com.orrindal.Date", "daysInMonth", 2, 1, Date_daysInMonth},
    {"com.orrindal.Date", "getTime", 1, 1, Date_getTime},
    {"com.orrindal.Net", "ready", 0, 1, Net_ready},
    {"com.orrindal.Net", "encrypt", 2, 1, Net_encrypt},
    {"com.orrindal.Net", "escapeURL", 1, 1, Net_escapeURL},
    {"com.orrindal.Net", "unescapeURL", 1, 1, Net_unescapeURL},
    {"com.orrindal.Variant", "toString", 1, 1, Variant_toString},
    {"com.orrindal.Variant", "toInt", 1, 1, Variant_toInt},
    {"com.orrindal.Variant", "toBoolean", 1, 1, Variant_toBoolean},
    {"com.orrindal.Variant", "toFloat", 1, 1, Variant_toFloat},
    {"com.orrindal.Variant", "toDouble", 1, 2, Variant_toDouble},
    {"com.orrindal.Variant", "toDictionary", 1, 1, Variant_toDictionary},
    {"com.orrindal.Variant", "toDate", 1, 1, Variant_toDate},
    {"com.orrindal.Variant", "toVArray", 1, 1, Variant_toVArray},
    {"com.orrindal.Variant", "clear", 1, 0, Variant_clear},
    {"com.orrindal.Variant", "setString", 2, 0, Variant_setString},
    {"com.orrindal.Variant", "setInt", 2, 0, Variant_setInt},
    {"com.orrindal.Variant", "setBoolean", 2, 0, Variant_setBoolean},
    {"com.orrindal.Variant", "setFloat", 2, 0, Variant_setFloat},
    {"com.orrindal.Variant", "setDouble", 3, 0, Variant_setDouble},
    {"com.orrindal.Variant", "setDictionary", 2, 0, Variant_setDictionary},
    {"com.orrindal.Variant", "setDate", 7, 0, Variant_setDate},
    {"com.orrindal.Variant", "setVariant", 2, 0, Variant_setVariant},
    {"com.orrindal.Variant", "setReference", 2, 0, Variant_setReference},
    {"com.orrindal.Variant", "isNull", 1, 1, Variant_isNull},
    {"com.orrindal.Variant", "compare", 2, 1, Variant_compare},
    {"com.orrindal.Variant", "Create", 0, 1, Variant_Create},
    {"com.orrindal.Variant", "Release", 1, 0, Variant_Release},
    {"com.orrindal.VArray", "Create", 0, 1, VArray_Create},
    {"com.orrindal.VArray", "Release", 1, 0, VArray_Release},
    {"com.orrindal.VArray", "size", 1, 1, VArray_size},
    {"com.orrindal.VArray", "resize", 2, 0, VArray_resize},
    {"com.orrindal.VArray", "item", 2, 1, VArray_item},
    {"com.orrindal.Dictionary", "Create", 0, 1, Dictionary_Create},
    {"com.orrindal.Dictionary", "Release", 1, 0, Dictionary_Release},
    {"com.orrindal.Dictionary", "getVariant", 3, 1, Dictionary_getVariant},
    {"com.orrindal.Dictionary", "getKeys", 1, 1, Dictionary_getKeys},
    {"com.orrindal.Dictionary", "getValues", 1, 1, Dictionary_getValues},
    {"com.orrindal.Dictionary", "erase", 2, 0, Dictionary_erase},
    {"com.orrindal.Dictionary", "clone", 1, 1, Dictionary_clone},
    {"com.orrindal.Dictionary", "setString", 3, 0, Dictionary_setString},
    {"com.orrindal.Dictionary", "setVariant", 3, 0, Dictionary_setVariant},
    {"com.orrindal.Dictionary", "hasKey", 2, 1, Dictionary_hasKey},
};

} // namespace

// Hands the whole table over in one call, in row order, so moving a row changes the order of
// registration. std::size takes the count from the array itself, so an added or removed row needs
// no second number changed here. The table and its name strings have static storage and stay valid
// for the whole run of the program, whatever the life of the bridge that registers them.
void NativeInterface::initClassDefsUtil() {
    addNatives(kUtil, std::size(kUtil));
}
