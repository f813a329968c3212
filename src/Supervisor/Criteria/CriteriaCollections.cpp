/*
 * Evaluates composite operands against an AGData store, each to one IVariant. The operands they
 * hold are evaluated anew on each call through IAGOperand::valueOf, so results follow the current
 * data. A lookup that finds nothing yields a null variant, not an error.
 */
#include "Supervisor/Criteria/CriteriaCollections.h"

#include "Supervisor/Data/AGData.h"
#include "Supervisor/Scripts/IScriptInvoker.h"

IAGArrayCriteria::IAGArrayCriteria(const OperandList& items) : IAGDecisionCriteria("array"), m_items(items) {
    setDepthFrom(m_items);
}

IVariant IAGArrayCriteria::Evaluate(AGData& data) const {
    auto* values = new IVariant::VArray;
    IVariant result(values); // owns the array from here on
    values->reserve(m_items.size());
    for (const auto& item : m_items)
        values->push_back(IAGOperand::valueOf(item, data));
    return result;
}

IAGDictionaryCriteria::IAGDictionaryCriteria(const OperandList& items)
    : IAGDecisionCriteria("dict"), m_items(items) {
    setDepthFrom(m_items);
}

IVariant IAGDictionaryCriteria::Evaluate(AGData& data) const {
    CountedPointer<VDictionary> dict(new VDictionary);
    // The iterator moves twice per round, key first and then value. Five items thus give two
    // pairs, and a repeated key keeps its last value.
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        const IVariant key = IAGOperand::valueOf(*it, data);
        if (++it == m_items.end())
            break; // an odd last item: evaluated, then ignored
        QXString<char> text;
        key.to(text);
        (*dict)[text] = IAGOperand::valueOf(*it, data);
    }
    return IVariant(dict);
}

IAGSubscriptCriteria::IAGSubscriptCriteria(const QXString<char>& name,
                                           const CountedPointer<IAGOperand>& index)
    : IAGDecisionCriteria("subscript"), m_name(name), m_index(index) {
    setDepthFrom({m_index.get()});
}

IVariant IAGSubscriptCriteria::Evaluate(AGData& data) const {
    // Evaluated before the lock is taken, so the index operand does not run while this method
    // holds the store.
    const IVariant index = IAGOperand::valueOf(m_index, data);
    QX::MutexLock hold(data.mutex()); // the reference below is used under the store's lock
    const CountedPointer<IDataLocation> location = data.GetAlias(m_name);
    if (!location)
        return IVariant();
    const IVariant& value = location->GetData(data);
    if (value.type() == IVariant::kDictionary) {
        const CountedPointer<VDictionary> dict = value.toVDictionary();
        QXString<char> key;
        index.to(key);
        if (!dict)
            return IVariant();
        // The index is turned into text just as the dictionary criteria does with its keys, so
        // both sides compare in the same form. Using find() keeps a failed lookup from adding an
        // entry.
        const auto found = dict->find(key);
        if (found == dict->end())
            return IVariant();
        return found->second;
    }
    if (value.type() == IVariant::kArray) {
        const IVariant::VArray& items = value.toVArray();
        const uint32_t i = static_cast<uint32_t>(index.toInt32()); // negative indexes are out of range
        // The returned variant is built before hold unlocks the store. With three items, index 2
        // gives the last one and 3 falls through to null.
        if (i < items.size())
            return items[i];
    }
    return IVariant();
}

IAGScriptCriteria::IAGScriptCriteria(const QXString<char>& target, const CountedPointer<IAGOperand>& argument)
    : IAGDecisionCriteria("script"), m_target(target), m_argument(argument) {
    setDepthFrom({m_argument.get()});
}

IVariant IAGScriptCriteria::Evaluate(AGData& data) const {
    const IVariant argument = IAGOperand::valueOf(m_argument, data);
    // Starts null, so a call that leaves it untouched evaluates to null.
    IVariant result;
    IScriptInvoker::InvokeScript(result, m_target, argument);
    return result;
}

// The name is stored without a check, so a wrong one goes unnoticed at construction.
IAGIntrinsicCriteria::IAGIntrinsicCriteria(const QXString<char>& name, const OperandList& args)
    : IAGDecisionCriteria("intrinsic"), m_funcName(name), m_args(args) {
    setDepthFrom(m_args);
}
