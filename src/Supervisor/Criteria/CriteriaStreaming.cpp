// Printing, size estimates, asset requirements and Request streaming of the criteria nodes and operands.

#include "Net/Wire/Request.h"
#include "Res/Assets/IAssetDesc.h"
#include "Supervisor/Criteria/CriteriaCollections.h"
#include "Supervisor/Criteria/CriteriaFactories.h"
#include "Supervisor/Criteria/CriteriaOperators.h"
#include "Supervisor/Criteria/CriteriaParser.h"
#include "Supervisor/Criteria/IAGOperand.h"
#include "Supervisor/Criteria/IStringCriteria.h"
#include "Supervisor/Scripts/IScriptInvoker.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {
// Used where an operand is typed kCriteria but holds no tree. Such an operand is logged and then
// treated as contributing nothing, while an unknown operand type throws in PrintOn and GetSize.
// The caller passes its own method name, so the log entry shows which operation met it.
void logMissingCriteria(const char* function) {
    QX_LOG(AppLog::kError, "Supervisor", "IAGOperand", function, "Criteria is null and should not be.");
}

// The nodes below reach their operands through this and the two helpers after it, because an
// operand pointer may be null, for instance when the stream marked it absent. A null operand
// prints as nothing.
void printCriteriaOperand(const CountedPointer<IAGOperand>& operand, QXString<char>& text) {
    if (operand)
        operand->PrintOn(text);
}

unsigned criteriaOperandSize(const CountedPointer<IAGOperand>& operand) {
    return operand ? operand->GetSize() : 0;
}

unsigned criteriaOperandAssets(const CountedPointer<IAGOperand>& operand,
                               IAGDecisionCriteria::AssetList& list) {
    return operand ? operand->GetAssetRequirements(list) : 0;
}

// Decides on the separator by position, not by whether an item printed something. A null item
// therefore keeps its place: 1, null, 3 with the separator ", " gives "1, , 3".
void printCriteriaOperandList(const IAGDecisionCriteria::OperandList& items, const char* separator,
                              QXString<char>& text) {
    bool first = true;
    for (const auto& item : items) {
        if (!first)
            text += separator;
        first = false;
        printCriteriaOperand(item, text);
    }
}

// Adds three pointer sizes per item on top of the operand's own size, so that a null item still
// counts. With 8-byte pointers, two null items give 48.
unsigned criteriaOperandListSize(const IAGDecisionCriteria::OperandList& items) {
    unsigned size = 0;
    for (const auto& item : items)
        size += criteriaOperandSize(item) + static_cast<unsigned>(sizeof(void*) * 3);
    return size;
}

// Items are visited in list order, and they all add to the same list. The result is the sum of
// what the operands report, not the length of the list, which may already have held entries from
// earlier calls.
unsigned criteriaOperandListAssets(const IAGDecisionCriteria::OperandList& items,
                                   IAGDecisionCriteria::AssetList& list) {
    unsigned count = 0;
    for (const auto& item : items)
        count += criteriaOperandAssets(item, list);
    return count;
}

// How many criteria reads are active on this thread: bounded like the parser's trees.
thread_local unsigned t_criteriaReadDepth = 0;

// Counts one level for as long as it lives. Reading recurses from a node to its operands and from
// an operand to its node, so the guard sits in the node reader, which that cycle has to pass
// through.
class CriteriaReadDepth {
public:
    CriteriaReadDepth() {
        // Levels 1 to 256 pass and the 257th throws. The count is taken back before the throw
        // because the destructor does not run for an object whose constructor throws; without
        // that, the thread would keep one level too many for its later reads.
        if (++t_criteriaReadDepth > CriteriaParser::kMaxTreeDepth) {
            --t_criteriaReadDepth;
            throw IException(IException::kCurriculumData, "Criteria in the stream nest too deep.");
        }
    }
    ~CriteriaReadDepth() { --t_criteriaReadDepth; }
    // A copy would run the destructor a second time for a single increment and push the unsigned
    // count below its true value.
    CriteriaReadDepth(const CriteriaReadDepth&) = delete;
    CriteriaReadDepth& operator=(const CriteriaReadDepth&) = delete;
};

// Indexed directly by m_opType in IAGBinaryOp::PrintOn, so the order has to follow the operator
// codes: 0 gives "=", 6 gives "&&" and 14 gives "&". A new operator needs its text at the matching
// position and the range check there widened.
const char* const kCriteriaOperatorTexts[] = {"=",  "<", "<=", ">", ">=", "!=", "&&", "||",
                                              "^^", "+", "-",  "*", "/",  "%",  "&"};
} // namespace

// Operands.

void IAGOperand::PrintOn(QXString<char>& text) const {
    // Appends the operand in the notation the parser reads: text values in double quotes, other
    // plain values bare, data references in braces. A nested tree prints itself, which is how
    // printing descends through the whole expression.
    switch (m_type) {
    case kValue:
        switch (m_value.type()) {
        case IVariant::kChar:
        case IVariant::kString:
        case IVariant::kUnstr:
            text += "\"" + m_value.toString() + "\"";
            return;
        // Collections held as plain values have no printed form here and throw. Those written in a
        // criteria text as "@( )" or "$( )" have nodes of their own that print them.
        case IVariant::kDictionary:
            throw IException(IException::kRoutingDefinition, "Don't allow dict as value type for print out.");
        case IVariant::kArray:
            throw IException(IException::kRoutingDefinition,
                             "Don't allow array as value type for print out.");
        default:
            text += m_value.toString();
            return;
        }
    case kDataRef:
        text += "{" + m_value.toString() + "}";
        return;
    case kCriteria:
        if (!m_criteria) {
            logMissingCriteria("PrintOn");
            return;
        }
        m_criteria->PrintOn(text);
        return;
    default:
        throw IException(IException::kCurriculumData, "m_type is an unexpected value: IAGOperand::PrintOn");
    }
}

// An estimate, not a measurement: a value or data reference counts as the object plus the length
// of its text form, so a value that prints as 1234 adds 4. A nested tree adds its own estimate.
unsigned IAGOperand::GetSize() const {
    const unsigned own = static_cast<unsigned>(sizeof(IAGOperand));
    switch (m_type) {
    case kValue:
    case kDataRef:
        return own + static_cast<unsigned>(m_value.toString().size());
    case kCriteria:
        if (!m_criteria) {
            logMissingCriteria("GetSize");
            return own;
        }
        return own + m_criteria->GetSize();
    default:
        throw IException(IException::kCurriculumData, "m_type is an unexpected value: IAGOperand::GetSize");
    }
}

// Values and data references need no assets, so only a nested tree is asked. It adds its entries
// to the list and returns how many it added.
unsigned IAGOperand::GetAssetRequirements(IAGDecisionCriteria::AssetList& list) const {
    if (m_type != kCriteria)
        return 0;
    if (!m_criteria) {
        logMissingCriteria("GetAssetRequirements");
        return 0;
    }
    return m_criteria->GetAssetRequirements(list);
}

// Writes to the request; the names are seen from the request's side, so streamOut is the one that
// reads. The type byte goes first because the reader needs it to know whether a tree or a plain
// value follows.
void IAGOperand::streamIn(Request& r) const {
    r << static_cast<unsigned char>(m_type);
    if (m_type == kCriteria)
        r << m_criteria;
    else
        r << m_value;
}

// Must mirror streamIn field by field. A type byte other than kCriteria, even an unknown one, is
// followed by a plain value; PrintOn and GetSize throw later if the type is not one they know.
void IAGOperand::streamOut(Request& r) {
    unsigned char type = 0;
    r >> type;
    m_type = type;
    if (m_type == kCriteria)
        r >> m_criteria;
    else
        r >> m_value;
}

// A presence flag goes ahead of the operand, so a null pointer is written as the flag alone and
// the reader knows not to expect a body.
Request& operator<<(Request& r, const CountedPointer<IAGOperand>& operand) {
    r << static_cast<bool>(operand);
    if (operand)
        operand->streamIn(r);
    return r;
}

// When the flag says absent, the target is left as it was, which is null for a pointer nothing has
// been assigned to. Otherwise a new operand replaces the old one instead of being read into it, so
// other holders of the old operand do not see it change.
Request& operator>>(Request& r, CountedPointer<IAGOperand>& operand) {
    bool present = false;
    r >> present;
    if (!present)
        return r;
    operand = CountedPointer<IAGOperand>(new IAGOperand());
    operand->streamOut(r);
    return r;
}

// Node references.

Request& operator<<(Request& r, const CountedPointer<IAGDecisionCriteria>& criteria) {
    r << static_cast<bool>(criteria);
    if (criteria)
        criteria->streamIn(r);
    return r;
}

// Reads the flag and the type name, then leaves the remaining fields to the node's streamOut. A
// target that already holds a node is read into as it is: the type name is consumed to keep the
// stream in step, but no node is created from it.
Request& operator>>(Request& r, CountedPointer<IAGDecisionCriteria>& criteria) {
    bool present = false;
    r >> present;
    if (!present)
        return r;
    // Placed after the presence check, so absent nodes cost no level. It lives until the function
    // returns and so covers the nested reads made by streamOut below.
    CriteriaReadDepth depth;
    QXString<char> type;
    r >> type;
    if (!criteria)
        criteria = IAGDecisionCriteriaFactory::Create(type);
    criteria->streamOut(r);
    return r;
}

// The base and the default node.

void IAGDecisionCriteria::streamIn(Request& r) const {
    r << m_typeName;
}

// Nothing to read: the type name is the whole record, and operator>> has already consumed it. The
// overrides below likewise start with the field after the name.
void IAGDecisionCriteria::streamOut(Request&) {}

void IAGDecisionCriteria::PrintOn(QXString<char>&) const {}

unsigned IAGDecisionCriteria::GetSize() const {
    return static_cast<unsigned>(sizeof(IAGDecisionCriteria));
}

unsigned IAGDecisionCriteria::GetAssetRequirements(AssetList&) const {
    return 0;
}

void IAGDefaultCriteria::streamIn(Request& r) const {
    r << m_typeName;
}

void IAGDefaultCriteria::streamOut(Request&) {}

void IAGDefaultCriteria::PrintOn(QXString<char>& text) const {
    text += m_typeName;
}

unsigned IAGDefaultCriteria::GetSize() const {
    return static_cast<unsigned>(sizeof(IAGDefaultCriteria));
}

unsigned IAGDefaultCriteria::GetAssetRequirements(AssetList&) const {
    return 0;
}

// String criteria.

void IStringCriteria::streamIn(Request& r) const {
    r << m_typeName << m_text;
}

// The text is read into a local first, so the mutex is not held while the stream is read. Text and
// compiled tree then change under one lock, because a tree left from the former text would no
// longer match m_text.
void IStringCriteria::streamOut(Request& r) {
    QXString<char> text;
    r >> text;
    QX::MutexLock hold(m_compileMutex);
    m_text = text;
    m_compiled = nullptr;
}

// Gives back the source text as it stands, so printing needs no compiled tree and does not depend
// on whether the text compiles.
void IStringCriteria::PrintOn(QXString<char>& text) const {
    text += m_text;
}

// Counts the source text and, when there is one, the tree compiled from it, as the node holds
// both.
unsigned IStringCriteria::GetSize() const {
    unsigned size = static_cast<unsigned>(sizeof(IStringCriteria) + m_text.size());
    if (CountedPointer<IAGDecisionCriteria> tree = compiled())
        size += tree->GetSize();
    return size;
}

unsigned IStringCriteria::GetAssetRequirements(AssetList& list) const {
    validate();
    // A text that does not compile needs no assets.
    CountedPointer<IAGDecisionCriteria> tree = compiled();
    return tree ? tree->GetAssetRequirements(list) : 0;
}

// Single-operand nodes.

void IAGValueCriteria::streamIn(Request& r) const {
    r << m_typeName << m_operand;
}

// The depth is set after the read because setDepthFrom works on the operand just received; called
// earlier, it would see the former one. The other nodes with operands keep the same order.
void IAGValueCriteria::streamOut(Request& r) {
    r >> m_operand;
    setDepthFrom({m_operand.get()});
}

void IAGValueCriteria::PrintOn(QXString<char>& text) const {
    printCriteriaOperand(m_operand, text);
}

unsigned IAGValueCriteria::GetSize() const {
    return static_cast<unsigned>(sizeof(IAGValueCriteria)) + criteriaOperandSize(m_operand);
}

unsigned IAGValueCriteria::GetAssetRequirements(AssetList& list) const {
    return criteriaOperandAssets(m_operand, list);
}

void IAGGroupCriteria::streamIn(Request& r) const {
    r << m_typeName << m_operand;
}

void IAGGroupCriteria::streamOut(Request& r) {
    r >> m_operand;
    setDepthFrom({m_operand.get()});
}

// The parentheses have to be printed by this node, as binary operators add none and the parser
// knows no precedence. For 3*(1+2), dropping them would give 3*1+2, which reads back as (3*1)+2: 5
// instead of 9.
void IAGGroupCriteria::PrintOn(QXString<char>& text) const {
    text += "(";
    printCriteriaOperand(m_operand, text);
    text += ")";
}

unsigned IAGGroupCriteria::GetSize() const {
    return static_cast<unsigned>(sizeof(IAGGroupCriteria)) + criteriaOperandSize(m_operand);
}

unsigned IAGGroupCriteria::GetAssetRequirements(AssetList& list) const {
    return criteriaOperandAssets(m_operand, list);
}

// The operator code travels as one byte, so codes have to stay within 0 to 255. The same holds for
// the binary and trinary nodes.
void IAGUnaryOp::streamIn(Request& r) const {
    r << m_typeName << static_cast<unsigned char>(m_opType) << m_operand;
}

void IAGUnaryOp::streamOut(Request& r) {
    unsigned char op = 0;
    r >> op >> m_operand;
    m_opType = op;
    setDepthFrom({m_operand.get()});
}

// Prints "!" whatever m_opType holds, so a further unary operator would need a choice here.
void IAGUnaryOp::PrintOn(QXString<char>& text) const {
    text += "!";
    printCriteriaOperand(m_operand, text);
}

unsigned IAGUnaryOp::GetSize() const {
    return static_cast<unsigned>(sizeof(IAGUnaryOp)) + criteriaOperandSize(m_operand);
}

unsigned IAGUnaryOp::GetAssetRequirements(AssetList& list) const {
    return criteriaOperandAssets(m_operand, list);
}

// Binary and trinary operators.

void IAGBinaryOp::streamIn(Request& r) const {
    r << m_typeName << static_cast<unsigned char>(m_opType) << m_left << m_right;
}

void IAGBinaryOp::streamOut(Request& r) {
    unsigned char op = 0;
    r >> op >> m_left >> m_right;
    m_opType = op;
    setDepthFrom({m_left.get(), m_right.get()});
}

void IAGBinaryOp::PrintOn(QXString<char>& text) const {
    // The code may come from a stream byte, which streamOut stores unchecked. This test keeps a
    // value such as 200 from indexing past the 15 operator texts.
    if (m_opType < kEqual || m_opType > kConcat)
        throw IException(IException::kCurriculumData,
                         "m_opType is an unexpected value: IAGBinaryOp::printOp");
    // No parentheses are needed for a tree built from left to right: 1+2*3 is held as (1+2)*3, and
    // its printed form 1+2*3 parses to that same tree.
    printCriteriaOperand(m_left, text);
    text += kCriteriaOperatorTexts[m_opType];
    printCriteriaOperand(m_right, text);
}

unsigned IAGBinaryOp::GetSize() const {
    return static_cast<unsigned>(sizeof(IAGBinaryOp)) + criteriaOperandSize(m_left) +
           criteriaOperandSize(m_right);
}

unsigned IAGBinaryOp::GetAssetRequirements(AssetList& list) const {
    // The left count is taken in a statement of its own because C++ does not fix the order in
    // which the operands of + are evaluated. Both calls change the list, so one expression could
    // leave its entries in either order.
    const unsigned left = criteriaOperandAssets(m_left, list);
    return left + criteriaOperandAssets(m_right, list);
}

void IAGTrinaryOp::streamIn(Request& r) const {
    r << m_typeName << static_cast<unsigned char>(m_opType) << m_first << m_second << m_third;
}

void IAGTrinaryOp::streamOut(Request& r) {
    unsigned char op = 0;
    r >> op >> m_first >> m_second >> m_third;
    m_opType = op;
    setDepthFrom({m_first.get(), m_second.get(), m_third.get()});
}

// An unknown code prints a visible error mark instead of throwing as the binary node does. With
// between and the operands 5, 1 and 9 the result is " between ( 5, 1, 9) ", including the outer
// spaces.
void IAGTrinaryOp::PrintOn(QXString<char>& text) const {
    text += m_opType == kBetween ? " between ( " : m_opType == kIfElse ? " ifelse ( " : " *ERROR* ( ";
    printCriteriaOperand(m_first, text);
    text += ", ";
    printCriteriaOperand(m_second, text);
    text += ", ";
    printCriteriaOperand(m_third, text);
    text += ") ";
}

unsigned IAGTrinaryOp::GetSize() const {
    return static_cast<unsigned>(sizeof(IAGTrinaryOp)) + criteriaOperandSize(m_first) +
           criteriaOperandSize(m_second) + criteriaOperandSize(m_third);
}

unsigned IAGTrinaryOp::GetAssetRequirements(AssetList& list) const {
    // Separate statements fix the order first, second, third in which the operands add to the
    // list, as in the binary node.
    unsigned count = criteriaOperandAssets(m_first, list);
    count += criteriaOperandAssets(m_second, list);
    return count + criteriaOperandAssets(m_third, list);
}

// Collections and calls.

void IAGArrayCriteria::streamIn(Request& r) const {
    r << m_typeName << m_items;
}

void IAGArrayCriteria::streamOut(Request& r) {
    r >> m_items;
    setDepthFrom(m_items);
}

void IAGArrayCriteria::PrintOn(QXString<char>& text) const {
    text += "@(";
    printCriteriaOperandList(m_items, ", ", text);
    text += ")";
}

unsigned IAGArrayCriteria::GetSize() const {
    return static_cast<unsigned>(sizeof(IAGArrayCriteria)) + criteriaOperandListSize(m_items);
}

unsigned IAGArrayCriteria::GetAssetRequirements(AssetList& list) const {
    return criteriaOperandListAssets(m_items, list);
}

void IAGDictionaryCriteria::streamIn(Request& r) const {
    r << m_typeName << m_items;
}

void IAGDictionaryCriteria::streamOut(Request& r) {
    r >> m_items;
    setDepthFrom(m_items);
}

void IAGDictionaryCriteria::PrintOn(QXString<char>& text) const {
    text += "$(";
    // The items lie flat, key and value in turn, so the parity of the index tells them apart. Keys
    // 1 and 2 with values 10 and 20 print as "$(1,10, 2,20)": a bare comma inside a pair, a comma
    // and a space between pairs.
    size_t index = 0;
    for (const auto& item : m_items) {
        if (index % 2 == 0) {
            if (index > 0)
                text += ", ";
            printCriteriaOperand(item, text);
            text += ",";
        } else {
            printCriteriaOperand(item, text);
        }
        ++index;
    }
    text += ")";
}

unsigned IAGDictionaryCriteria::GetSize() const {
    return static_cast<unsigned>(sizeof(IAGDictionaryCriteria)) + criteriaOperandListSize(m_items);
}

unsigned IAGDictionaryCriteria::GetAssetRequirements(AssetList& list) const {
    return criteriaOperandListAssets(m_items, list);
}

void IAGSubscriptCriteria::streamIn(Request& r) const {
    r << m_typeName << m_name << m_index;
}

void IAGSubscriptCriteria::streamOut(Request& r) {
    r >> m_name >> m_index;
    setDepthFrom({m_index.get()});
}

// The name is a plain string, not an operand, so it prints without quotes. With the name scores
// and the index 2 the result is "{scores[2]}".
void IAGSubscriptCriteria::PrintOn(QXString<char>& text) const {
    text += "{" + m_name + "[";
    printCriteriaOperand(m_index, text);
    text += "]}";
}

unsigned IAGSubscriptCriteria::GetSize() const {
    return static_cast<unsigned>(sizeof(IAGSubscriptCriteria) + m_name.size()) + criteriaOperandSize(m_index);
}

unsigned IAGSubscriptCriteria::GetAssetRequirements(AssetList& list) const {
    return criteriaOperandAssets(m_index, list);
}

void IAGScriptCriteria::streamIn(Request& r) const {
    r << m_typeName << m_target << m_argument;
}

void IAGScriptCriteria::streamOut(Request& r) {
    r >> m_target >> m_argument;
    setDepthFrom({m_argument.get()});
}

void IAGScriptCriteria::PrintOn(QXString<char>& text) const {
    text += "[" + m_target + "(";
    printCriteriaOperand(m_argument, text);
    text += ")]";
}

unsigned IAGScriptCriteria::GetSize() const {
    return static_cast<unsigned>(sizeof(IAGScriptCriteria) + m_target.size()) +
           criteriaOperandSize(m_argument);
}

unsigned IAGScriptCriteria::GetAssetRequirements(AssetList& list) const {
    // The argument goes first and this node's class is then put at the front, so an outer script's
    // class stands ahead of those its argument needs. If the argument is itself a script call, the
    // result is 2, with the outer class first.
    unsigned count = criteriaOperandAssets(m_argument, list);
    if (m_target.empty())
        return count;
    QXString<char> className;
    QXString<char> method;
    // Only the class part is used, because the asset is the script class and not the single
    // method. Two calls into one class add two entries, as nothing here looks for duplicates.
    IScriptInvoker::SplitClassAndMethod(m_target, className, method);
    CountedPointer<IAssetDesc> desc(new IAssetDesc(className, 0, KeyAssetFile::kScriptClass));
    list.push_front(CountedPointer<IAssetDescSubset>(new IAssetDescSubset(desc)));
    return count + 1;
}

void IAGIntrinsicCriteria::streamIn(Request& r) const {
    r << m_typeName << m_funcName << m_args;
}

void IAGIntrinsicCriteria::streamOut(Request& r) {
    r >> m_funcName >> m_args;
    setDepthFrom(m_args);
}

void IAGIntrinsicCriteria::PrintOn(QXString<char>& text) const {
    text += "#" + m_funcName + "(";
    printCriteriaOperandList(m_args, ", ", text);
    text += ")";
}

unsigned IAGIntrinsicCriteria::GetSize() const {
    return static_cast<unsigned>(sizeof(IAGIntrinsicCriteria) + m_funcName.size()) +
           criteriaOperandListSize(m_args);
}

unsigned IAGIntrinsicCriteria::GetAssetRequirements(AssetList& list) const {
    return criteriaOperandListAssets(m_args, list);
}

// Has to run before criteria nodes are read from a request, since operator>> passes the type name
// from the stream to the factory's Create. These names are thus part of the stream format: each
// has to equal the name that the node's streamIn writes, and a new node class that is to be
// streamed needs an entry.
void registerCriteriaFactories() {
    IAGDecisionCriteriaFactory::RegisterFactory(new CriteriaNodeFactory<IAGUnaryOp>("unary"));
    IAGDecisionCriteriaFactory::RegisterFactory(new CriteriaNodeFactory<IAGBinaryOp>("binary"));
    IAGDecisionCriteriaFactory::RegisterFactory(new CriteriaNodeFactory<IAGTrinaryOp>("trinary"));
    IAGDecisionCriteriaFactory::RegisterFactory(new CriteriaNodeFactory<IAGDefaultCriteria>("default"));
    IAGDecisionCriteriaFactory::RegisterFactory(new CriteriaNodeFactory<IStringCriteria>("string"));
    IAGDecisionCriteriaFactory::RegisterFactory(new CriteriaNodeFactory<IAGScriptCriteria>("script"));
    IAGDecisionCriteriaFactory::RegisterFactory(new CriteriaNodeFactory<IAGArrayCriteria>("array"));
    IAGDecisionCriteriaFactory::RegisterFactory(new CriteriaNodeFactory<IAGDictionaryCriteria>("dict"));
    IAGDecisionCriteriaFactory::RegisterFactory(new CriteriaNodeFactory<IAGSubscriptCriteria>("subscript"));
    IAGDecisionCriteriaFactory::RegisterFactory(new CriteriaNodeFactory<IAGIntrinsicCriteria>("intrinsic"));
    IAGDecisionCriteriaFactory::RegisterFactory(new CriteriaNodeFactory<IAGGroupCriteria>("group"));
}
