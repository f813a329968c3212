// The built-in functions of the criteria language, #name(arguments): aggregates over lists of numbers, the
// clock and the calendar, the operating system, and reading and changing learner data by alias.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <set>

#include "NetClient/IAdmin.h"
#include "Supervisor/Criteria/CriteriaCollections.h"
#include "Supervisor/Data/AGData.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/IDate.h"
#include "Utils/System/ITime.h"
#include "Utils/System/OS.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

namespace {

using String = QXString<char>;
using Args = IAGDecisionCriteria::OperandList;

// resize and indexed assign refuse sizes and indexes above this (the rule then counts as false).
constexpr uint32_t kMaxIntrinsicArraySize = 1048576;
// The elements that the functions of one outermost call (with every call nested in its arguments) may make:
// one resize may make a million, but a foreach over a million must not resize a million times.
constexpr uint64_t kMaxIntrinsicElementsPerCall = 4 * 1048576;

struct IntrinsicCallBudget {
    unsigned depth = 0;
    uint64_t elements = 0;
};
thread_local IntrinsicCallBudget t_intrinsicBudget;

// Counts the calls nested in one outermost call; the budget starts afresh with the next outermost call.
class IntrinsicCallScope {
public:
    IntrinsicCallScope() { ++t_intrinsicBudget.depth; }
    ~IntrinsicCallScope() {
        if (--t_intrinsicBudget.depth == 0)
            t_intrinsicBudget.elements = 0;
    }
    IntrinsicCallScope(const IntrinsicCallScope&) = delete;
    IntrinsicCallScope& operator=(const IntrinsicCallScope&) = delete;
};

// Charges `count` new elements to the outermost call; IException 9218 when the budget is spent.
void chargeIntrinsicElements(uint64_t count) {
    t_intrinsicBudget.elements += count;
    if (t_intrinsicBudget.elements > kMaxIntrinsicElementsPerCall) {
        StringStream ss;
        ss << "Intrinsic functions made more than " << kMaxIntrinsicElementsPerCall
           << " elements in one call.";
        throw IException(IException::kCurriculumData, ss.str());
    }
}

// The argument at `index`, or null when there are fewer.
const CountedPointer<IAGOperand>* intrinsicArg(const Args& args, size_t index) {
    if (index >= args.size())
        return nullptr;
    auto it = args.begin();
    std::advance(it, index);
    return &*it;
}

IVariant intrinsicArgValue(const Args& args, size_t index, AGData& data) {
    const CountedPointer<IAGOperand>* arg = intrinsicArg(args, index);
    return arg ? IAGOperand::valueOf(*arg, data) : IVariant();
}

// 32-bit when it lies strictly inside the 32-bit range, else 64-bit.
IVariant intrinsicIntegerResult(int64_t value) {
    if (value >= -2147483647LL && value <= 2147483646LL)
        return IVariant(static_cast<int32_t>(value));
    return IVariant(static_cast<long long>(value));
}

bool isIntrinsicIntegerIndex(const IVariant& v) {
    return v.type() == IVariant::kInt16 || v.type() == IVariant::kInt32 || v.type() == IVariant::kInt64;
}

// ---- numeric lists

void expandNumericList(const IVariant& value, IVariant::VArray& out, bool& floating) {
    switch (value.type()) {
    case IVariant::kNull:
    case IVariant::kInt16:
    case IVariant::kInt32:
    case IVariant::kInt64:
        out.push_back(value);
        return;
    case IVariant::kDouble:
    case IVariant::kFloat32:
        floating = true;
        out.push_back(value);
        return;
    case IVariant::kString: {
        IVariant number(value);
        if (value.toStringRef().find('.') != String::npos) {
            number.convert(IVariant::kDouble);
            floating = true;
        } else {
            number.convert(IVariant::kInt64);
        }
        out.push_back(std::move(number));
        return;
    }
    case IVariant::kArray:
        for (const IVariant& element : value.toVArray())
            expandNumericList(element, out, floating);
        return;
    default:
        throw IException(IException::kCurriculumData, "Got unexpected type in numeric calcs.");
    }
}

// Every argument evaluated in order and flattened.
IVariant::VArray expandNumericList(const Args& args, AGData& data, bool& floating) {
    IVariant::VArray out;
    out.reserve(args.size() * 4);
    floating = false;
    for (const auto& arg : args)
        expandNumericList(IAGOperand::valueOf(arg, data), out, floating);
    return out;
}

bool sortIntrinsicValuesPred(const IVariant& a, const IVariant& b) {
    return a.compare(b) < 0;
}

double meanOfIntrinsicValues(const IVariant::VArray& values) {
    double sum = 0;
    for (const IVariant& v : values)
        sum += v.toDouble();
    return sum / static_cast<double>(values.size());
}

// ---- targets of assign, erase and isnull

struct IntrinsicTarget {
    CountedPointer<IDataLocation> location;
    bool hasIndex = false;
    IVariant index;
};

// A literal or a data reference names the alias by its text (the reference is not read); a subscript names
// it and gives the index, evaluated. Any other argument names nothing.
IntrinsicTarget getAliasForLHS(const CountedPointer<IAGOperand>& arg, AGData& data) {
    IntrinsicTarget target;
    if (!arg)
        return target;
    String name;
    if (arg->type() == IAGOperand::kValue || arg->type() == IAGOperand::kDataRef) {
        arg->value().to(name);
    } else if (arg->type() == IAGOperand::kCriteria) {
        const auto* subscript = dynamic_cast<const IAGSubscriptCriteria*>(arg->criteria().get());
        if (!subscript)
            return target;
        name = subscript->name();
        target.hasIndex = true;
        target.index = IAGOperand::valueOf(subscript->index(), data);
    } else {
        return target;
    }
    target.location = data.GetAlias(name);
    return target;
}

// Makes the stored value a container for `index` when it is not one: an array for an integer index, a
// dictionary for any other.
void makeIntrinsicContainer(IVariant& stored, const IVariant& index) {
    if (stored.type() == IVariant::kArray || stored.type() == IVariant::kDictionary)
        return;
    stored.convert(isIntrinsicIntegerIndex(index) ? IVariant::kArray : IVariant::kDictionary);
}

uint32_t boundedIntrinsicSize(const IVariant& value, const char* what) {
    const uint32_t size = static_cast<uint32_t>(value.toInt32());
    if (size > kMaxIntrinsicArraySize) {
        StringStream ss;
        ss << what << " " << size << " is above the limit of " << kMaxIntrinsicArraySize << ".";
        throw IException(IException::kCurriculumData, ss.str());
    }
    return size;
}

// ---- the functions

IVariant eval_last(const IAGIntrinsicCriteria& node, AGData& data) {
    if (node.args().empty())
        return IVariant();
    const IVariant value = intrinsicArgValue(node.args(), 0, data);
    if (value.type() != IVariant::kArray)
        return IVariant();
    return IVariant(static_cast<int32_t>(value.toVArray().size()) - 1);
}

IVariant eval_resize(const IAGIntrinsicCriteria& node, AGData& data) {
    if (node.args().size() < 2)
        return IVariant();
    IVariant value = intrinsicArgValue(node.args(), 0, data);
    const IVariant size = intrinsicArgValue(node.args(), 1, data);
    if (value.type() != IVariant::kArray)
        return IVariant();
    const uint32_t count = boundedIntrinsicSize(size, "resize: size");
    chargeIntrinsicElements(count);
    value.toVArray().resize(count);
    return value;
}

IVariant eval_cnt(const IAGIntrinsicCriteria& node, AGData& data) {
    if (node.args().empty())
        return IVariant();
    const IVariant value = intrinsicArgValue(node.args(), 0, data);
    if (value.type() == IVariant::kArray)
        return IVariant(static_cast<int32_t>(value.toVArray().size()));
    if (value.type() == IVariant::kDictionary) {
        const CountedPointer<VDictionary> dict = value.toVDictionary();
        return IVariant(static_cast<int32_t>(dict ? dict->size() : 0));
    }
    return IVariant(0);
}

IVariant eval_erase(const IAGIntrinsicCriteria& node, AGData& data) {
    for (const auto& arg : node.args()) {
        IntrinsicTarget target = getAliasForLHS(arg, data);
        if (!target.location)
            continue;
        QX::MutexLock hold(data.mutex()); // the stored value is changed in place
        IVariant& stored = target.location->GetData(data);
        if (!target.hasIndex) {
            stored.clear();
        } else {
            makeIntrinsicContainer(stored, target.index);
            if (stored.type() == IVariant::kArray) {
                IVariant::VArray& items = stored.toVArray();
                const uint32_t i = static_cast<uint32_t>(target.index.toInt32());
                if (i < items.size())
                    items.erase(items.begin() + i);
            } else if (const CountedPointer<VDictionary> dict = stored.toVDictionary()) {
                dict->erase(target.index.toString());
            }
        }
        target.location->markDirty(data);
    }
    return IVariant();
}

IVariant eval_sum(const IAGIntrinsicCriteria& node, AGData& data) {
    bool floating = false;
    const IVariant::VArray values = expandNumericList(node.args(), data, floating);
    if (floating) {
        double sum = 0;
        for (const IVariant& v : values)
            sum += v.toDouble();
        return IVariant(sum);
    }
    uint64_t sum = 0; // wraps instead of overflowing
    for (const IVariant& v : values)
        sum += static_cast<uint64_t>(v.toInt64());
    return intrinsicIntegerResult(static_cast<int64_t>(sum));
}

IVariant eval_avg(const IAGIntrinsicCriteria& node, AGData& data) {
    bool floating = false;
    const IVariant::VArray values = expandNumericList(node.args(), data, floating);
    if (values.empty())
        return IVariant();
    return IVariant(meanOfIntrinsicValues(values));
}

template <class Better>
IVariant extremeOfIntrinsicValues(const IAGIntrinsicCriteria& node, AGData& data, int64_t emptyValue,
                                  Better better) {
    bool floating = false;
    const IVariant::VArray values = expandNumericList(node.args(), data, floating);
    if (values.empty())
        return IVariant(static_cast<long long>(emptyValue));
    if (floating) {
        double best = values.front().toDouble();
        for (const IVariant& v : values)
            if (better(v.toDouble(), best))
                best = v.toDouble();
        return IVariant(best);
    }
    int64_t best = values.front().toInt64();
    for (const IVariant& v : values)
        if (better(v.toInt64(), best))
            best = v.toInt64();
    return intrinsicIntegerResult(best);
}

IVariant eval_max(const IAGIntrinsicCriteria& node, AGData& data) {
    return extremeOfIntrinsicValues(node, data, std::numeric_limits<int64_t>::min(),
                                    [](auto a, auto b) { return a > b; });
}

IVariant eval_min(const IAGIntrinsicCriteria& node, AGData& data) {
    return extremeOfIntrinsicValues(node, data, std::numeric_limits<int64_t>::max(),
                                    [](auto a, auto b) { return a < b; });
}

IVariant eval_median(const IAGIntrinsicCriteria& node, AGData& data) {
    bool floating = false;
    IVariant::VArray values = expandNumericList(node.args(), data, floating);
    if (values.empty())
        return IVariant();
    std::stable_sort(values.begin(), values.end(), sortIntrinsicValuesPred);
    const size_t middle = values.size() / 2;
    if (values.size() % 2 != 0)
        return IVariant(values[middle].toDouble());
    return IVariant((values[middle - 1].toDouble() + values[middle].toDouble()) / 2.0);
}

IVariant eval_stddev(const IAGIntrinsicCriteria& node, AGData& data) {
    bool floating = false;
    const IVariant::VArray values = expandNumericList(node.args(), data, floating);
    if (values.size() < 2)
        return IVariant();
    const double mean = meanOfIntrinsicValues(values);
    double squares = 0;
    for (const IVariant& v : values)
        squares += (v.toDouble() - mean) * (v.toDouble() - mean);
    return IVariant(std::sqrt(squares / static_cast<double>(values.size() - 1)));
}

IVariant eval_round(const IAGIntrinsicCriteria& node, AGData& data) {
    if (node.args().empty())
        return IVariant();
    // Plus a half, truncated toward zero (so -2.5 gives -2); the conversion of the double to 32 bits is the
    // variant's own, which never overflows.
    return IVariant(IVariant(intrinsicArgValue(node.args(), 0, data).toDouble() + 0.5).toInt32());
}

IVariant eval_sort(const IAGIntrinsicCriteria& node, AGData& data) {
    bool floating = false;
    IVariant::VArray values = expandNumericList(node.args(), data, floating);
    std::stable_sort(values.begin(), values.end(), sortIntrinsicValuesPred);
    return IVariant(values);
}

IVariant eval_servertime(const IAGIntrinsicCriteria&, AGData&) {
    return IVariant(IAdmin::serverTime());
}

IVariant eval_localtime(const IAGIntrinsicCriteria&, AGData&) {
    return IVariant(ITime());
}

IVariant eval_interval(const IAGIntrinsicCriteria& node, AGData& data) {
    static constexpr uint32_t secPerPeriod[] = {86400, 3600, 60, 1};
    uint32_t total = 0; // 32-bit arithmetic that wraps
    size_t i = 0;
    for (const auto& arg : node.args()) {
        if (i == 4)
            break;
        total += static_cast<uint32_t>(IAGOperand::valueOf(arg, data).toInt32()) * secPerPeriod[i++];
    }
    return IVariant(static_cast<int32_t>(total));
}

IVariant eval_todate(const IAGIntrinsicCriteria& node, AGData& data) {
    int16_t fields[6] = {0, 1, 1, 0, 0, 0};
    size_t i = 0;
    for (const auto& arg : node.args()) {
        if (i == 6)
            break;
        fields[i++] = IAGOperand::valueOf(arg, data).toInt16();
    }
    return IVariant(IDate(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]).toITime(true));
}

IDate serverIntrinsicDate() {
    IDate date(IAdmin::serverTime(), true);
    date.breakOut();
    return date;
}

int32_t serverIntrinsicClockField(int tm::*field) {
    tm local{};
    if (!IAdmin::serverTime().localTime(local))
        return 0;
    return local.*field;
}

IVariant eval_year(const IAGIntrinsicCriteria&, AGData&) {
    return IVariant(serverIntrinsicDate().year());
}

IVariant eval_month(const IAGIntrinsicCriteria&, AGData&) {
    return IVariant(serverIntrinsicDate().month());
}

IVariant eval_day(const IAGIntrinsicCriteria&, AGData&) {
    return IVariant(serverIntrinsicDate().day());
}

IVariant eval_hour(const IAGIntrinsicCriteria&, AGData&) {
    return IVariant(serverIntrinsicClockField(&tm::tm_hour));
}

IVariant eval_minute(const IAGIntrinsicCriteria&, AGData&) {
    return IVariant(serverIntrinsicClockField(&tm::tm_min));
}

IVariant eval_second(const IAGIntrinsicCriteria&, AGData&) {
    return IVariant(serverIntrinsicClockField(&tm::tm_sec));
}

IVariant eval_wday(const IAGIntrinsicCriteria&, AGData&) {
    // Day numbers count from a Monday: plus one, modulo 7, makes Sunday 0.
    return IVariant(static_cast<int32_t>((static_cast<int64_t>(serverIntrinsicDate().dayNumber()) + 1) % 7));
}

IVariant eval_assign(const IAGIntrinsicCriteria& node, AGData& data) {
    if (node.args().size() < 2)
        return IVariant();
    IntrinsicTarget target = getAliasForLHS(*intrinsicArg(node.args(), 0), data);
    IVariant value = intrinsicArgValue(node.args(), 1, data);
    if (!target.location)
        return IVariant();
    if (!target.hasIndex) {
        target.location->SetData(data, value);
        return IVariant();
    }
    QX::MutexLock hold(data.mutex()); // the stored value is changed in place
    IVariant& stored = target.location->GetData(data);
    const bool asArray = stored.type() == IVariant::kArray ||
                         (stored.type() != IVariant::kDictionary && isIntrinsicIntegerIndex(target.index));
    if (asArray) {
        // Checked before anything changes: a refused index leaves the stored value as it was.
        const uint32_t i = boundedIntrinsicSize(target.index, "assign: index");
        if (stored.type() != IVariant::kArray || stored.toVArray().size() <= i)
            chargeIntrinsicElements(static_cast<uint64_t>(i) + 1);
        makeIntrinsicContainer(stored, target.index);
        IVariant::VArray& items = stored.toVArray();
        if (items.size() <= i)
            items.resize(static_cast<size_t>(i) + 1);
        items[i] = std::move(value);
    } else {
        makeIntrinsicContainer(stored, target.index);
        if (const CountedPointer<VDictionary> dict = stored.toVDictionary())
            (*dict)[target.index.toString()] = std::move(value);
    }
    target.location->markDirty(data);
    return IVariant();
}

// Removes the aliases foreach added when the loop ends, also when an argument throws.
class ForeachAliasCleanup {
public:
    ForeachAliasCleanup(AGData& data, const String& loopName, bool loopAdded)
        : m_data(data), m_loopName(loopName), m_loopAdded(loopAdded) {}
    ~ForeachAliasCleanup() {
        m_data.RemoveAlias("foreach_index");
        if (m_loopAdded)
            m_data.RemoveAlias(m_loopName);
    }
    ForeachAliasCleanup(const ForeachAliasCleanup&) = delete;
    ForeachAliasCleanup& operator=(const ForeachAliasCleanup&) = delete;

private:
    AGData& m_data;
    String m_loopName;
    bool m_loopAdded;
};

IVariant eval_foreach(const IAGIntrinsicCriteria& node, AGData& data) {
    const Args& args = node.args();
    if (args.size() < 3) {
        QX_LOG(AppLog::kWarning, "Supervisor", "IAGIntrinsicCriteria", "eval_foreach",
               "Wrong number of arguments for 'foreach'. Expected 3, got "
                   << static_cast<uint64_t>(args.size()));
        return IVariant();
    }
    const String loopName = intrinsicArgValue(args, 0, data).toString();
    CountedPointer<IDataLocation> loopLocation = data.GetAlias(loopName);
    const bool loopAdded = !loopLocation;
    if (loopAdded) {
        loopLocation = CountedPointer<IDataLocation>(
            new IDataLocation("SuperReserved", loopName, IDataLocation::kTransient));
        data.AddAlias(loopName, loopLocation);
    }
    const CountedPointer<IDataLocation> indexLocation(
        new IDataLocation("SuperReserved", "foreach_index", IDataLocation::kTransient));
    data.AddAlias("foreach_index", indexLocation);
    ForeachAliasCleanup cleanup(data, loopName, loopAdded);

    IVariant::VArray list;
    intrinsicArgValue(args, 1, data).to(list);
    chargeIntrinsicElements(list.size());
    const CountedPointer<IAGOperand>& body = *intrinsicArg(args, 2);
    IVariant::VArray results;
    results.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        IVariant index(static_cast<long long>(i));
        indexLocation->SetData(data, index);
        loopLocation->SetData(data, list[i]);
        results.push_back(IAGOperand::valueOf(body, data));
    }
    return IVariant(results);
}

IVariant eval_cast(const IAGIntrinsicCriteria& node, AGData& data) {
    static const std::map<String, IVariant::IVariantType> castTypes = {
        {"time", IVariant::kTime},      {"bool", IVariant::kBool},       {"int", IVariant::kInt32},
        {"int32", IVariant::kInt32},    {"short", IVariant::kInt16},     {"int16", IVariant::kInt16},
        {"longlong", IVariant::kInt64}, {"int64", IVariant::kInt64},     {"double", IVariant::kDouble},
        {"float64", IVariant::kDouble}, {"string", IVariant::kString},   {"date", IVariant::kDate},
        {"float", IVariant::kFloat32},  {"float32", IVariant::kFloat32}, {"char", IVariant::kChar},
    };
    if (node.args().size() < 2)
        return IVariant();
    const String typeName = intrinsicArgValue(node.args(), 0, data).toString();
    IVariant value = intrinsicArgValue(node.args(), 1, data);
    const auto found = castTypes.find(typeName);
    if (found != castTypes.end())
        value.convert(found->second);
    return value;
}

IVariant eval_isnull(const IAGIntrinsicCriteria& node, AGData& data) {
    if (node.args().empty())
        return IVariant(true);
    IntrinsicTarget target = getAliasForLHS(*intrinsicArg(node.args(), 0), data);
    if (!target.location)
        return IVariant(true);
    QX::MutexLock hold(data.mutex());
    const IVariant& stored = target.location->GetData(data);
    if (!target.hasIndex)
        return IVariant(stored.isNull());
    if (stored.type() == IVariant::kArray) {
        const IVariant::VArray& items = stored.toVArray();
        const uint32_t i = static_cast<uint32_t>(target.index.toInt32());
        return IVariant(i >= items.size() || items[i].isNull());
    }
    if (stored.type() == IVariant::kDictionary) {
        const CountedPointer<VDictionary> dict = stored.toVDictionary();
        if (!dict)
            return IVariant(true);
        const auto found = dict->find(target.index.toString()); // never adds the key
        return IVariant(found == dict->end() || found->second.isNull());
    }
    return IVariant(true);
}

IVariant eval_arch(const IAGIntrinsicCriteria&, AGData&) {
    String name;
    return IVariant(OS::MapArchToStr(OS::GetArch(), name));
}

IVariant eval_system(const IAGIntrinsicCriteria&, AGData&) {
    String name;
    return IVariant(OS::MapSystemToStr(OS::GetSystem(), name));
}

IVariant eval_platform(const IAGIntrinsicCriteria&, AGData&) {
    String name;
    return IVariant(OS::MapPlatformToStr(OS::GetPlatform(), name));
}

// The names of a value (an array's elements, else the value itself) mapped to their enumeration values;
// names that map to the unknown value (0) are dropped. `named` tells whether the value named anything.
template <class Enum>
std::set<Enum> mapIntrinsicNames(const IVariant& value, Enum (*map)(const String&), bool& named) {
    IVariant::VArray names;
    if (value.type() == IVariant::kArray)
        names = value.toVArray();
    else if (!value.isNull())
        names.push_back(value);
    named = !names.empty();
    std::set<Enum> out;
    for (const IVariant& name : names)
        if (const Enum mapped = map(name.toString()); mapped != 0)
            out.insert(mapped);
    return out;
}

template <class Enum>
IVariant isCurrentIntrinsic(const IAGIntrinsicCriteria& node, AGData& data, Enum current,
                            Enum (*map)(const String&)) {
    if (node.args().empty())
        return IVariant(true);
    bool named = false;
    const std::set<Enum> names = mapIntrinsicNames(intrinsicArgValue(node.args(), 0, data), map, named);
    return IVariant(names.count(current) != 0);
}

IVariant eval_isarch(const IAGIntrinsicCriteria& node, AGData& data) {
    return isCurrentIntrinsic(node, data, OS::GetArch(), &OS::MapStrToArch);
}

IVariant eval_issystem(const IAGIntrinsicCriteria& node, AGData& data) {
    return isCurrentIntrinsic(node, data, OS::GetSystem(), &OS::MapStrToSystem);
}

IVariant eval_isplatform(const IAGIntrinsicCriteria& node, AGData& data) {
    return isCurrentIntrinsic(node, data, OS::GetPlatform(), &OS::MapStrToPlatform);
}

IVariant eval_isOurOS(const IAGIntrinsicCriteria& node, AGData& data) {
    // A missing or null argument, or one that names nothing, sets no condition; one that names something
    // holds only when the current value is among the known names.
    const IVariant platforms = intrinsicArgValue(node.args(), 0, data);
    const IVariant systems = intrinsicArgValue(node.args(), 1, data);
    const IVariant archs = intrinsicArgValue(node.args(), 2, data);
    bool named = false;
    const auto platformSet = mapIntrinsicNames(platforms, &OS::MapStrToPlatform, named);
    if (named && platformSet.count(OS::GetPlatform()) == 0)
        return IVariant(false);
    const auto systemSet = mapIntrinsicNames(systems, &OS::MapStrToSystem, named);
    if (named && systemSet.count(OS::GetSystem()) == 0)
        return IVariant(false);
    const auto archSet = mapIntrinsicNames(archs, &OS::MapStrToArch, named);
    if (named)
        return IVariant(archSet.count(OS::GetArch()) != 0);
    return IVariant(true);
}

IVariant eval_atLeastOS(const IAGIntrinsicCriteria& node, AGData& data) {
    if (node.args().empty())
        return IVariant(true);
    bool named = false;
    const auto systems =
        mapIntrinsicNames(intrinsicArgValue(node.args(), 0, data), &OS::MapStrToSystem, named);
    OS::ePlatform platform;
    OS::eSystem current;
    OS::GetInfo(platform, current);
    for (const OS::eSystem system : systems) { // ascending: older releases first
        if (system == current)
            return IVariant(true);
        if (OS::GetPlatformForSystem(system) == platform)
            return IVariant(current >= system);
    }
    return IVariant();
}

IVariant eval_beforeOS(const IAGIntrinsicCriteria&, AGData&) {
    return IVariant();
}

std::map<String, IAGIntrinsicCriteria::Helper> setupFuncs() {
    return {
        {"last", &eval_last},
        {"resize", &eval_resize},
        {"cnt", &eval_cnt},
        {"erase", &eval_erase},
        {"sum", &eval_sum},
        {"avg", &eval_avg},
        {"max", &eval_max},
        {"min", &eval_min},
        {"median", &eval_median},
        {"stddev", &eval_stddev},
        {"round", &eval_round},
        {"sort", &eval_sort},
        {"servertime", &eval_servertime},
        {"localtime", &eval_localtime},
        {"interval", &eval_interval},
        {"todate", &eval_todate},
        {"year", &eval_year},
        {"month", &eval_month},
        {"day", &eval_day},
        {"hour", &eval_hour},
        {"minute", &eval_minute},
        {"second", &eval_second},
        {"wday", &eval_wday},
        {"assign", &eval_assign},
        {"foreach", &eval_foreach},
        {"cast", &eval_cast},
        {"isnull", &eval_isnull},
        {"arch", &eval_arch},
        {"system", &eval_system},
        {"platform", &eval_platform},
        {"isarch", &eval_isarch},
        {"issystem", &eval_issystem},
        {"isplatform", &eval_isplatform},
        {"isOurOS", &eval_isOurOS},
        {"atLeastOS", &eval_atLeastOS},
        {"beforeOS", &eval_beforeOS},
    };
}

} // namespace

IVariant IAGIntrinsicCriteria::Evaluate(AGData& data) const {
    const auto& helpers = helperMap();
    const auto found = helpers.find(m_funcName);
    if (found == helpers.end())
        return IVariant();
    IntrinsicCallScope scope;
    return found->second(*this, data);
}

const std::map<QXString<char>, IAGIntrinsicCriteria::Helper>& IAGIntrinsicCriteria::helperMap() {
    // Filled once, on first use, by the thread-safe initialisation of a function-local static.
    static const std::map<QXString<char>, Helper> helpers = setupFuncs();
    return helpers;
}

const std::map<QXString<char>, IAGIntrinsicCriteria::ArgumentCount>& IAGIntrinsicCriteria::argumentCounts() {
    constexpr unsigned any = kAnyNumber;
    static const std::map<QXString<char>, ArgumentCount> counts = {
        {"last", {1, 1}},       {"resize", {2, 2}},    {"cnt", {1, 1}},       {"erase", {1, any}},
        {"sum", {1, any}},      {"avg", {1, any}},     {"max", {1, any}},     {"min", {1, any}},
        {"median", {1, any}},   {"stddev", {1, any}},  {"round", {1, 1}},     {"sort", {1, any}},
        {"servertime", {0, 0}}, {"localtime", {0, 0}}, {"interval", {1, 4}},  {"todate", {1, 6}},
        {"year", {0, 0}},       {"month", {0, 0}},     {"day", {0, 0}},       {"hour", {0, 0}},
        {"minute", {0, 0}},     {"second", {0, 0}},    {"wday", {0, 0}},      {"assign", {2, 2}},
        {"foreach", {3, 3}},    {"cast", {2, 2}},      {"isnull", {1, 1}},    {"arch", {0, 0}},
        {"system", {0, 0}},     {"platform", {0, 0}},  {"isarch", {1, 1}},    {"issystem", {1, 1}},
        {"isplatform", {1, 1}}, {"isOurOS", {1, 3}},   {"atLeastOS", {1, 1}}, {"beforeOS", {0, any}},
    };
    return counts;
}
