/*
 * Compiles a criteria text into a tree of nodes in one pass from left to right. Operands go on a
 * stack, and checkOps, called after each one, joins them with the waiting operator at once; there
 * is no precedence, so 1 + 2 * 3 compiles as (1 + 2) * 3. A finished expression waits in
 * m_criteria until an operator or comma moves it to the stack. Bracketed parts are compiled by
 * nested parsers that know their offset in the whole text, so an observer gets places in that
 * text. Errors are reported to the observer and thrown as IException.
 */
#include "Supervisor/Criteria/CriteriaParser.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "Supervisor/Criteria/CriteriaCollections.h"
#include "Supervisor/Criteria/CriteriaOperators.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

namespace {

constexpr const char* kCriteriaParserCategory = "Supervisor";
constexpr const char* kCriteriaParserClass = "CriteriaParser";

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

bool isOperatorChar(char c) {
    // strchr also finds the terminating null of the list, so '\0' has to be excluded separately.
    return std::strchr("!%&*+-/<=>^|", c) != nullptr && c != '\0';
}

} // namespace

CriteriaParser::CriteriaParser(const QXString<char>& text, bool asCriteria, unsigned nesting)
    : CriteriaParser(text, asCriteria, nesting, nullptr, 0, Observer::Part::kWhole) {}

CriteriaParser::CriteriaParser(const QXString<char>& text, bool asCriteria, Observer& observer)
    : CriteriaParser(text, asCriteria, 0, &observer, 0, Observer::Part::kWhole) {}

// Parses during construction, so a parser that exists has finished its text. The nesting check
// comes first because each bracket level constructs another parser inside this one; the limit
// bounds that recursion. When parsing throws, the observer gets a failure but no end.
CriteriaParser::CriteriaParser(const QXString<char>& text, bool asCriteria, unsigned nesting,
                               Observer* observer, size_t base, Observer::Part part)
    : m_nesting(nesting), m_observer(observer), m_base(base) {
    if (m_nesting > kMaxNesting) {
        StringStream ss;
        ss << "Criteria nest deeper than " << kMaxNesting << " brackets.";
        fail(ss.str());
    }
    if (m_observer != nullptr)
        m_observer->begin(part, m_base, text.size());
    Parse(text, asCriteria);
    if (m_observer != nullptr)
        m_observer->end(m_opPending);
}

// The place is held to the last character, since m_pos can already be past the end: for the text
// "between" the keyword moves it to 7, and the failure is reported at 6.
void CriteriaParser::fail(const QXString<char>& message) const {
    if (m_observer != nullptr)
        m_observer->failure(place(std::min(m_pos, m_text.empty() ? 0 : m_text.size() - 1)), message);
    throw IException(IException::kCurriculumData, message);
}

void CriteriaParser::reset() {
    m_criteria = nullptr;
    m_operStack.clear();
    m_opPending = m_unaryPending = m_binaryPending = m_trinaryPending = false;
    m_binaryOp = 0;
    m_trinaryOp = 0;
    m_trinaryCount = 0;
    m_pos = 0;
    m_afterOperand = false;
    m_negations = 0;
}

// With asCriteria the result is the single node in m_criteria, and the return value says whether
// there is one. Without it the text is a comma-separated list whose items are left on m_operStack
// in order. An empty text returns false and leaves both empty.
bool CriteriaParser::Parse(const QXString<char>& text, bool asCriteria) {
    m_text = text;
    reset();
    if (m_text.empty())
        return false;
    // The whole text must be the word, in any letter case. strcasecmp stops at a null character,
    // so the size check rejects a text that has more after one.
    if (strcasecmp(m_text.c_str(), "default") == 0 && m_text.size() == 7) {
        m_criteria = CountedPointer<IAGDecisionCriteria>(new IAGDefaultCriteria);
        return true;
    }
    // Each handler leaves m_pos on the last character of its token, because the loop's increment
    // then steps past it.
    for (m_pos = 0; m_pos < m_text.size(); ++m_pos) {
        m_tokenStart = m_pos;
        if (parseIfBoolean() || parseIfNull() || parseIfTrinary())
            continue;
        const char c = m_text[m_pos];
        switch (c) {
        case '\t':
        case '\n':
        case ' ':
            break;
        // parseParenString consumes the closing bracket of each pair it matches, so one met here
        // has no partner. It is dropped and parsing goes on.
        case ')':
        case ':':
        case '}':
            if (m_observer != nullptr)
                m_observer->skipped(place(m_pos), c);
            break;
        case '!':
        case '%':
        case '&':
        case '*':
        case '+':
        case '-':
        case '/':
        case '<':
        case '=':
        case '>':
        case '^':
        case '|':
            parseOperator();
            break;
        case '\'':
        case '"':
            parseString();
            break;
        case '{':
            parseVariable();
            break;
        case '(':
            parseParens();
            break;
        case '@':
            parseArray();
            break;
        case '$':
            parseDict();
            break;
        case '#':
            parseIntrinsicCall();
            break;
        case ',':
            if (m_observer != nullptr)
                m_observer->separator(place(m_pos));
            // Finishes the current item, so that the next one starts fresh. Clearing
            // m_afterOperand lets a minus after the comma be read as a sign and keeps the next
            // operand from being reported as lacking an operator.
            makeCriteriaAnOperand();
            m_afterOperand = false;
            break;
        default:
            if (c >= '0' && c <= '9')
                parseNumber();
            else
                parseString();
            break;
        }
    }
    // The last item has no comma after it, so it is moved to the stack here. For "1, 2 + 3" the
    // stack then holds 1 and the sum.
    if (!asCriteria) {
        makeCriteriaAnOperand();
        return true;
    }
    // A text without operators, such as "5", leaves its operand on the stack and no node, so it is
    // wrapped in one. If several operands remain, the last is used and the rest are cleared.
    if (!m_criteria && !m_operStack.empty())
        m_criteria = adopt(new IAGValueCriteria(pop()));
    m_operStack.clear();
    return static_cast<bool>(m_criteria);
}

// Compares at m_pos with case, and does not look at the character after the word.
bool CriteriaParser::at(const char* word) const {
    return m_text.compare(m_pos, std::strlen(word), word) == 0;
}

bool CriteriaParser::parseIfBoolean() {
    const bool isTrue = at("true");
    if (!isTrue && !at("false"))
        return false;
    if (m_observer != nullptr)
        m_observer->keyword(place(m_pos), isTrue ? 4 : 5);
    push(new IAGOperand(IVariant(isTrue)));
    // Stops on the last letter of the word: three on for "true", four for "false".
    m_pos += isTrue ? 3 : 4;
    checkOps();
    return true;
}

bool CriteriaParser::parseIfNull() {
    if (!at("null"))
        return false;
    if (m_observer != nullptr)
        m_observer->keyword(place(m_pos), 4);
    push(new IAGOperand(IVariant()));
    m_pos += 3;
    checkOps();
    return true;
}

// Compiles a between or ifelse call. With no operator waiting, its three arguments go on this
// parser's stack and checkOps builds the node at once. Otherwise a nested parser builds it first,
// because checkOps serves a waiting unary or binary operator before a trinary one and would take
// the call's arguments as that operator's operands.
bool CriteriaParser::parseIfTrinary() {
    const bool between = at("between");
    if (!between && !at("ifelse"))
        return false;
    const char* keyword = between ? "between" : "ifelse";
    const size_t length = std::strlen(keyword);
    if (m_observer != nullptr)
        m_observer->keyword(place(m_pos), length);
    m_pos += length;
    skipToParen();
    const QXString<char> args = parseParenString('(', ')');
    if (m_opPending) {
        // The right operand of an operator, or negated: the call compiles as one operand. Its arguments keep
        // their places in the whole text.
        CriteriaParser call(QXString<char>(keyword) + "(" + args + ")", true, m_nesting, m_observer,
                            place(m_extractStart) - length - 1, Observer::Part::kTrinary);
        // The nested parser starts with no operator waiting, so it takes the other path and does
        // not recurse here again. Its base is counted back from the arguments because the rebuilt
        // text drops blanks before the bracket: in "1 + between (1,2,3)" the arguments start at
        // 13, the base is 13 - 7 - 1 = 5, and index 8 of the rebuilt text maps back to 13.
        push(call.criteria());
        checkOps();
        return true;
    }
    CriteriaParser list(args, false, m_nesting + 1, m_observer, place(m_extractStart),
                        Observer::Part::kTrinaryArguments);
    m_trinaryCount = list.operands().size();
    // Reported here because m_opPending is set below, and checkOps stays silent while an operator
    // is pending.
    if (m_observer != nullptr && m_afterOperand)
        m_observer->operandWithoutOperator(place(m_tokenStart));
    if (m_trinaryCount != 3) {
        QX_LOG(AppLog::kError, kCriteriaParserCategory, kCriteriaParserClass, "parseIfTrinary",
               "Expected to have m_trinaryCount == 3, not == " << static_cast<unsigned>(m_trinaryCount));
        m_pos = m_tokenStart; // the failure is the keyword's
        fail("Wrong number of args to trinary operator");
    }
    m_operStack.insert(m_operStack.end(), list.operands().begin(), list.operands().end());
    m_trinaryPending = true;
    m_opPending = true;
    m_trinaryOp = between ? IAGTrinaryOp::kBetween : IAGTrinaryOp::kIfElse;
    checkOps();
    return true;
}

// Reads one operator and records it; the node is built later by checkOps, once the right operand
// is there. A finished expression is first moved to the stack to become the left operand. An op
// still at -1 after the switch means a `!` that negates.
void CriteriaParser::parseOperator() {
    makeCriteriaAnOperand();
    const char c = m_text[m_pos];
    const char next = m_pos + 1 < m_text.size() ? m_text[m_pos + 1] : '\0';
    int32_t op = -1;
    switch (c) {
    case '=':
        op = IAGBinaryOp::kEqual;
        if (next == '=')
            ++m_pos;
        break;
    case '<':
        op = next == '=' ? IAGBinaryOp::kLessEqual : IAGBinaryOp::kLess;
        if (next == '=')
            ++m_pos;
        break;
    case '>':
        op = next == '=' ? IAGBinaryOp::kGreaterEqual : IAGBinaryOp::kGreater;
        if (next == '=')
            ++m_pos;
        break;
    case '!':
        if (next == '=') {
            op = IAGBinaryOp::kNotEqual;
            ++m_pos;
        }
        break;
    case '&':
        // One or two characters matter here: & joins texts and && is a logical and. For =, | and ^
        // the doubled form means the same as the single one.
        op = next == '&' ? IAGBinaryOp::kAnd : IAGBinaryOp::kConcat;
        if (next == '&')
            ++m_pos;
        break;
    case '|':
        op = IAGBinaryOp::kOr;
        if (next == '|')
            ++m_pos;
        break;
    case '^':
        op = IAGBinaryOp::kXor;
        if (next == '^')
            ++m_pos;
        break;
    case '+':
        op = IAGBinaryOp::kAdd;
        break;
    case '-':
        // Without an operand before it, a minus belongs to a number: in "3 - -2" the first minus
        // subtracts and the second is a sign.
        if (!m_afterOperand) {
            parseNumber(); // the sign of a number
            return;
        }
        op = IAGBinaryOp::kSubtract;
        break;
    case '*':
        op = IAGBinaryOp::kMultiply;
        break;
    case '/':
        op = IAGBinaryOp::kDivide;
        break;
    default: // '%'
        op = IAGBinaryOp::kRemainder;
        break;
    }
    if (op >= 0) {
        // Has to run before m_binaryPending is set, as it passes on whether another binary
        // operator was already waiting. If one was, the new operator replaces it.
        if (m_observer != nullptr)
            m_observer->binaryOperator(place(m_tokenStart), m_pos + 1 - m_tokenStart, op, m_binaryPending);
        m_binaryPending = true;
        m_binaryOp = op;
    } else if (!m_opPending) {
        // A leading `!` applies to the next operand alone, not to the rest of the text: "!1 = 2"
        // compares the negation of 1 with 2.
        if (m_observer != nullptr) {
            if (m_afterOperand)
                m_observer->operandWithoutOperator(place(m_pos));
            m_observer->negation(place(m_pos));
        }
        m_unaryPending = true; // a prefix not: negates the next completed operand
    } else {
        // After an operator, `!` negates the operand that follows it, which must be there.
        size_t look = m_pos + 1;
        while (look < m_text.size() && isBlank(m_text[look]))
            ++look;
        const char following = look < m_text.size() ? m_text[look] : '\0';
        // Another `!` or a minus sign may follow, but not the end of the text, a separator, a
        // closing bracket, another operator or null. "1 = !-2" passes: the negation is counted, -2
        // is read as a number, and checkOps negates it before comparing.
        const bool accepted = following != '\0' && following != ',' && following != ')' && following != '}' &&
                              following != ':' &&
                              (!isOperatorChar(following) || following == '!' || following == '-') &&
                              m_text.compare(look, 4, "null") != 0;
        if (!accepted)
            fail("Syntax Error parsing operator '!'.");
        if (m_observer != nullptr)
            m_observer->negation(place(m_pos));
        ++m_negations;
    }
    m_afterOperand = false;
    m_opPending = m_unaryPending || m_binaryPending ? true : m_trinaryPending;
}

void CriteriaParser::parseString() {
    QXString<char> value;
    try {
        const char quote = m_text[m_pos];
        if (quote == '\'' || quote == '"') {
            // The string ends at the next quote of the same kind, with no escapes, so a text in
            // single quotes can contain double quotes and the other way round. If there is none,
            // m_pos is still on the opening quote and the failure is reported there.
            const size_t end = m_text.find(quote, m_pos + 1);
            if (end == QXString<char>::npos)
                fail("Could not find end of string.");
            value = QXString<char>(m_text.substr(m_pos + 1, end - m_pos - 1));
            m_pos = end;
        } else {
            // An unquoted string runs to the end of the text.
            value = QXString<char>(m_text.substr(m_pos));
            if (m_observer != nullptr)
                m_observer->unquotedString(place(m_pos), value);
            m_pos = m_text.size() - 1;
        }
        push(new IAGOperand(IVariant(value)));
        checkOps();
    } catch (const IException& e) {
        // IException passes on unchanged, including one thrown by checkOps. Other exceptions are
        // turned into an IException below, so callers can rely on one type.
        QX_LOG(AppLog::kNote, kCriteriaParserCategory, kCriteriaParserClass, "parseString",
               "Caught " << e.toString());
        throw;
    } catch (...) {
        QX_LOG(AppLog::kError, kCriteriaParserCategory, kCriteriaParserClass, "parseString",
               "Caught unknown exception in CriteriaParser::parseString for: " << value);
        throw IException(IException::kGeneral, "Unknown exception in CriteriaParser::parseString.");
    }
}

// Callers start on a digit or a minus, so the run has at least one character and end - 1 is a
// valid place to stop.
void CriteriaParser::parseNumber() {
    size_t end = m_pos;
    bool hasPoint = false;
    while (end < m_text.size()) {
        const char c = m_text[end];
        if (c == '.')
            hasPoint = true;
        else if (!(c >= '0' && c <= '9') && c != '-')
            break;
        ++end;
    }
    const std::string run = m_text.substr(m_pos, end - m_pos);
    if (m_observer != nullptr)
        m_observer->number(place(m_pos), QXString<char>(run.c_str()));
    m_pos = end - 1;
    // The point decides the type, and with it the arithmetic: 7 / 2 divides integers, 7.0 / 2
    // divides doubles.
    if (hasPoint) {
        push(new IAGOperand(IVariant(std::strtof(run.c_str(), nullptr))));
    } else {
        // As the C library reads an unsigned number whose base follows its prefix, cut to 32 bits.
        push(new IAGOperand(
            IVariant(static_cast<int>(static_cast<uint32_t>(std::strtoul(run.c_str(), nullptr, 0))))));
    }
    checkOps();
}

void CriteriaParser::parseVariable() {
    const size_t brace = m_pos;
    const QXString<char> inner = parseParenString('{', '}');
    const size_t open = inner.find('[');
    if (open == QXString<char>::npos) {
        if (m_observer != nullptr)
            m_observer->dataReference(place(brace), inner);
        push(new IAGOperand(inner, IAGOperand::kDataRef));
        checkOps();
        return;
    }
    if (m_observer != nullptr)
        m_observer->dataReference(place(brace), QXString<char>(inner.substr(0, open)));
    // Searching from the end lets the index contain subscripts of its own: in {a[{b[0]}]} the
    // first [ pairs with the last ], and the index is {b[0]}.
    const size_t close = inner.rfind(']');
    if (close == QXString<char>::npos || close < open)
        fail("Could not find end tag for variable subscript.");
    CriteriaParser index(QXString<char>(inner.substr(open + 1, close - open - 1)), true, m_nesting + 1,
                         m_observer, place(brace + 1 + open + 1), Observer::Part::kIndex);
    if (!index.criteria()) {
        // checkOps is not reached, so an operator that was waiting goes on waiting for the next
        // operand.
        if (m_observer != nullptr)
            m_observer->emptyIndex(place(brace));
        return; // an index that compiles to nothing gives no operand at all
    }
    push(adopt(new IAGSubscriptCriteria(QXString<char>(inner.substr(0, open)),
                                        CountedPointer<IAGOperand>(new IAGOperand(index.criteria())))));
    checkOps();
}

// Brackets are how a text overrides the left-to-right order: 1 + (2 * 3) gives 7, where 1 + 2 * 3
// gives 9.
void CriteriaParser::parseParens() {
    const size_t open = m_pos;
    const QXString<char> inner = parseParenString('(', ')');
    CriteriaParser group(inner, true, m_nesting + 1, m_observer, place(m_extractStart),
                         Observer::Part::kGroup);
    if (!group.criteria()) {
        if (m_observer != nullptr)
            m_observer->emptyGroup(place(open));
        QX_LOG(AppLog::kError, kCriteriaParserCategory, kCriteriaParserClass, "parseParens",
               "Error parsing '" << inner << "'");
        // Empty brackets count as false, so a waiting operator still gets its operand.
        push(new IAGOperand(IVariant(false)));
    } else {
        push(adopt(new IAGGroupCriteria(CountedPointer<IAGOperand>(new IAGOperand(group.criteria())))));
    }
    checkOps();
}

// The items are compiled as a list, so each may be an expression, and @() gives an array without
// items.
void CriteriaParser::parseArray() {
    skipToParen();
    const QXString<char> inner = parseParenString('(', ')');
    CriteriaParser items(inner, false, m_nesting + 1, m_observer, place(m_extractStart),
                         Observer::Part::kArray);
    push(adopt(new IAGArrayCriteria(items.operands())));
    checkOps();
}

// Keys and values come in one flat list; the dictionary node pairs them up when it is evaluated.
void CriteriaParser::parseDict() {
    skipToParen();
    const QXString<char> inner = parseParenString('(', ')');
    CriteriaParser items(inner, false, m_nesting + 1, m_observer, place(m_extractStart),
                         Observer::Part::kDictionary);
    push(adopt(new IAGDictionaryCriteria(items.operands())));
    checkOps();
}

void CriteriaParser::parseIntrinsicCall() {
    const size_t hash = m_pos;
    const size_t paren = m_text.find('(', m_pos);
    if (paren == QXString<char>::npos)
        fail("");
    // The name is the text between # and the bracket, without surrounding blanks. It is not
    // checked here, since the function is looked up at evaluation.
    QXString<char> name(m_text.substr(m_pos + 1, paren - m_pos - 1));
    name.trim();
    m_pos = paren;
    QXString<char> args = parseParenString('(', ')');
    // The arguments' place in the whole text: after the blanks that trimming drops.
    const size_t length = args.size();
    // Works on a copy because trim changes its string. With "  1, 2" the length is 6 and the
    // trimmed length 4, so the arguments start 2 places later.
    const size_t argsStart =
        m_extractStart + (length - QXString<char>(args).trim(QXString<char>::kLeading).size());
    args.trim();
    IAGDecisionCriteria::OperandList list;
    // With no arguments there is no nested parser, so the observer sees no begin or end for them.
    if (!args.empty())
        list = CriteriaParser(args, false, m_nesting + 1, m_observer, place(argsStart),
                              Observer::Part::kArguments)
                   .operands();
    if (m_observer != nullptr)
        m_observer->intrinsicCall(place(hash), name, list.size());
    push(adopt(new IAGIntrinsicCriteria(name, list)));
    checkOps();
}

// Expects m_pos on the opening character. Returns the text up to its partner, leaves m_pos on that
// partner and sets m_extractStart to where the returned text begins: "(1 + (2))" gives "1 + (2)".
// Callers read m_extractStart to place nested parsers.
QXString<char> CriteriaParser::parseParenString(char open, char close) {
    unsigned depth = 1;
    for (size_t i = m_pos + 1; i < m_text.size(); ++i) {
        if (m_text[i] == open)
            ++depth;
        else if (m_text[i] == close)
            --depth;
        if (depth == 0) {
            QXString<char> inner(m_text.substr(m_pos + 1, i - m_pos - 1));
            m_extractStart = m_pos + 1;
            m_pos = i;
            return inner;
        }
    }
    // The depth left over is the number of closing characters still needed. This call ends in a
    // throw, so there is nothing to return.
    unbalanced(open, close, depth);
}

void CriteriaParser::skipToParen() {
    const size_t paren = m_text.find('(', m_pos);
    if (paren == QXString<char>::npos)
        unbalanced('(', ')', 1);
    m_pos = paren;
}

void CriteriaParser::unbalanced(char open, char close, unsigned missing) const {
    QX_LOG(AppLog::kError, kCriteriaParserCategory, kCriteriaParserClass, "parseParenString",
           "Error parsing '" << open << close << "'. Unbalanced parens. Need " << missing << " more.");
    fail("Unbalanced parentheses!");
}

// Clearing m_criteria keeps the same expression from being pushed twice.
void CriteriaParser::makeCriteriaAnOperand() {
    if (m_criteria) {
        push(m_criteria);
        m_criteria = nullptr;
    }
}

// Must be called after each operand is pushed. It applies counted negations first, as they stand
// closest to the operand, and then the one waiting operator, whose result goes to m_criteria. For
// "!!x" the second `!` is the counted one and wraps x, and the first then wraps the result.
void CriteriaParser::checkOps() {
    if (m_observer != nullptr && m_afterOperand && !m_opPending)
        m_observer->operandWithoutOperator(place(m_tokenStart));
    m_afterOperand = true;
    for (; m_negations > 0 && !m_operStack.empty(); --m_negations)
        push(adopt(new IAGUnaryOp(pop(), IAGUnaryOp::kNot)));
    if (!m_opPending)
        return;
    if (m_unaryPending) {
        m_criteria = adopt(new IAGUnaryOp(pop(), IAGUnaryOp::kNot));
        m_opPending = m_unaryPending = false;
    } else if (m_binaryPending) {
        // The right operand is already on the stack, so fewer than two means nothing stood to the
        // left, as in "+ 2".
        if (m_operStack.size() < 2)
            fail("Binary operator without a left operand.");
        // The right operand was pushed last and comes off first; swapping these lines would turn 5
        // - 3 into 3 - 5.
        CountedPointer<IAGOperand> right = pop();
        CountedPointer<IAGOperand> left = pop();
        m_criteria = adopt(new IAGBinaryOp(left, right, static_cast<IAGBinaryOp::Ops>(m_binaryOp)));
        m_opPending = m_binaryPending = false;
    } else if (m_trinaryPending && m_trinaryCount == 3) {
        CountedPointer<IAGOperand> third = pop();
        CountedPointer<IAGOperand> second = pop();
        CountedPointer<IAGOperand> first = pop();
        m_criteria =
            adopt(new IAGTrinaryOp(first, second, third, static_cast<IAGTrinaryOp::Ops>(m_trinaryOp)));
        m_opPending = m_trinaryPending = false;
        m_trinaryCount = 0;
    }
}

void CriteriaParser::push(const CountedPointer<IAGDecisionCriteria>& node) {
    m_operStack.emplace_back(new IAGOperand(node));
}

void CriteriaParser::push(IAGOperand* operand) {
    m_operStack.emplace_back(operand);
}

// The stack must not be empty. Callers make sure of it by pushing first or by checking the size.
CountedPointer<IAGOperand> CriteriaParser::pop() {
    CountedPointer<IAGOperand> last = std::move(m_operStack.back());
    m_operStack.pop_back();
    return last;
}

// Takes ownership before the check, so the node is released if fail throws. This limit is separate
// from the bracket limit: "1 + 1 + 1" has no brackets, yet each operator puts the tree so far
// under a new node, and evaluation recurses through that depth.
CountedPointer<IAGDecisionCriteria> CriteriaParser::adopt(IAGDecisionCriteria* node) const {
    CountedPointer<IAGDecisionCriteria> held(node);
    if (held->depth() > kMaxTreeDepth) {
        StringStream ss;
        ss << "Criteria nest deeper than " << kMaxTreeDepth << " nodes.";
        fail(ss.str());
    }
    return held;
}
