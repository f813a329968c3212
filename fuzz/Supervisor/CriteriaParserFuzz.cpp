// Fuzz target for the criteria language: arbitrary text compiled as a rule and as an operand list, and every
// compiled tree evaluated against a store with aliases over every family (and through a string criteria and
// an activity value, which compile again). The built-in functions run too, changing the store as they do.
// Only IException may leave (an activity value throws nothing); a tree deeper than the parser's bound is a
// finding.
#include <cstddef>
#include <cstdint>

#include "Supervisor/Criteria/CriteriaParser.h"
#include "Supervisor/Criteria/IStringCriteria.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Data/IActivityValue.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

namespace {

CountedPointer<AGData> makeStore() {
    CountedPointer<AGData> data(new AGData(5));
    data->AddAlias("a",
                   CountedPointer<IDataLocation>(new IDataLocation("M", "a", IDataLocation::kKnowledgeBase)));
    data->AddAlias("b",
                   CountedPointer<IDataLocation>(new IDataLocation("M", "b.c", IDataLocation::kTransient)));
    data->AddAlias(
        "list", CountedPointer<IDataLocation>(new IDataLocation("M", "list", IDataLocation::kKnowledgeBase)));
    data->AddAlias("d", CountedPointer<IDataLocation>(new IDataLocation("C", "d", IDataLocation::kConfig)));
    data->getData("M", "a") = IVariant(3);
    data->getData("M", "list") = IVariant(IVariant::VArray{IVariant(1), IVariant("x"), IVariant(2.5)});
    CountedPointer<VDictionary> dict(new VDictionary);
    (*dict)["k"] = IVariant(7);
    data->getConfigData_NP("C", "d") = IVariant(dict);
    return data;
}

void evaluate(const CountedPointer<IAGDecisionCriteria>& tree, AGData& data) {
    if (!tree)
        return;
    if (tree->depth() > CriteriaParser::kMaxTreeDepth)
        __builtin_trap();
    try {
        tree->Evaluate(data).toBool();
    } catch (const IException&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const bool quiet = [] {
        AppLog::setMaxLogLevel(-1);
        return true;
    }();
    (void)quiet;
    const QXString<char> text(reinterpret_cast<const char*>(bytes), size);
    CountedPointer<AGData> data = makeStore();
    try {
        CriteriaParser rule(text, true);
        evaluate(rule.criteria(), *data);
    } catch (const IException&) {
    }
    try {
        CriteriaParser list(text, false);
        for (const auto& operand : list.operands())
            if (operand && operand->type() == IAGOperand::kCriteria)
                evaluate(operand->criteria(), *data);
    } catch (const IException&) {
    }
    CountedPointer<IStringCriteria> rule(new IStringCriteria(text));
    try {
        rule->Evaluate(*data);
    } catch (const IException&) {
    }
    IVariant result;
    IActivityValue("a", text).CalculateValue(*data, result);
    return 0;
}
