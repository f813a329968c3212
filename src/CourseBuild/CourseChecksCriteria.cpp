// The criteria of a course's routing files, checked at build time as the program reads them. Every criterion
// (a rule's condition, a value's expression, an information section's score) is compiled by the program's own
// criteria parser with an observer that is told every token and where it stands; what the program would read
// otherwise than an author means is refused (or, for the grouping of operators and for data references whose
// name nothing of the course declares, warned about), naming the file, the line, the column, the section and
// the key. The program's reading of criteria does not change: the language stays as it is, the builder
// protects the author.
#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/CourseChecks.h"
#include "CourseBuild/CourseIniSource.h"
#include "Supervisor/Criteria/CriteriaCollections.h"
#include "Supervisor/Criteria/CriteriaOperators.h"
#include "Supervisor/Criteria/CriteriaParser.h"
#include "Utils/Values/IException.h"

namespace coursebuild {

namespace {

namespace fs = std::filesystem;
using CriteriaPart = CriteriaParser::Observer::Part;

// Names the program itself gives data locations: the Supervisor's developer flag and the loop index of
// #foreach.
constexpr const char* kProgramDataNames[] = {"bDeveloper", "foreach_index"};

// Binding strength with the usual precedence (as in C, with & joining texts as + joins numbers, and ^^
// between
// && and ||); the program has none, so a text whose operators would group otherwise by it is read otherwise
// than a reader expects.
int criteriaPrecedence(int32_t op) {
    // Only the order of these numbers counts: finishItem compares neighbouring operators with <
    // and >, so operators of equal strength, such as + and &, never lead to a warning between
    // them.
    switch (op) {
    case IAGBinaryOp::kMultiply:
    case IAGBinaryOp::kDivide:
    case IAGBinaryOp::kRemainder:
        return 7;
    case IAGBinaryOp::kAdd:
    case IAGBinaryOp::kSubtract:
    case IAGBinaryOp::kConcat:
        return 6;
    case IAGBinaryOp::kLess:
    case IAGBinaryOp::kLessEqual:
    case IAGBinaryOp::kGreater:
    case IAGBinaryOp::kGreaterEqual:
        return 5;
    case IAGBinaryOp::kEqual:
    case IAGBinaryOp::kNotEqual:
        return 4;
    case IAGBinaryOp::kAnd:
        return 3;
    case IAGBinaryOp::kXor:
        return 2;
    default:
        return 1;
    }
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string criteriaTrimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t\r\n");
    // A text of nothing but blanks has no first character to keep; without this return, substr
    // would be called with npos and throw.
    if (first == std::string::npos)
        return std::string();
    // For "  a b " first is 2 and the last non-blank is at 4, so 4 - 2 + 1 = 3 bytes are kept: "a
    // b", with the blank inside untouched.
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

std::string criteriaLower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool isWordByte(char c) {
    // The cast matters for bytes above 127: where char is signed they would reach isalnum as
    // negative numbers, for which its behaviour is undefined.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The characters that have a meaning of their own in criteria: inside an unquoted text they are swallowed.
constexpr const char* kSwallowedSyntax = "!%&*+-/<=>^|{}()#@$'\",[]";

// What one parser of the text (the whole text or a bracketed part) has read so far.
struct CriteriaPartState {
    // Has no default value: begin() sets it before the state goes on the stack.
    CriteriaPart part;
    size_t begin = 0;
    // One past the last byte of the part, never beyond the text; end() hands it to finishItem as
    // the end of the last item.
    size_t end = 0;
    // Where the current item starts: the start of the part at first, then the byte after each
    // comma of a list.
    size_t itemBegin = 0;
    // The binary operators of the current item (between commas): code, place, length.
    struct Operator {
        int32_t op;
        size_t at;
        size_t length;
    };
    // finishItem empties this at every comma of a list and at the end of the part, so operators of
    // different items are never compared with each other.
    std::vector<Operator> operators;
    // Unlike the list above, this also records a "!", so that end() can quote whichever operator
    // was left without its operand.
    size_t lastOperatorAt = 0;
    size_t lastOperatorLength = 0;
    bool trinaryKeywordSeen = false;
};

// Turns the parser's calls into findings. Parts nest, so their states form a stack: begin() pushes
// one, end() pops it, and the calls between them work on the innermost. Most of them read
// m_parts.back() without a test and so rely on an open part. Offsets count from the start of the
// whole text, also inside nested parts, because messages are cut from m_text with them.
class CriteriaChecker : public CriteriaParser::Observer {
public:
    // Keeps a reference and no copy, so the text must outlive the checker.
    explicit CriteriaChecker(const std::string& text) : m_text(text) {}

    // In the order the parser reported them, which need not be the order of the text;
    // checkCriteriaText sorts them afterwards.
    std::vector<CriteriaFinding> findings;
    // Offset and name of each well-formed data reference. They are only collected here, because
    // the loop variables that #foreach adds to the known names can be read only from the finished
    // tree.
    std::vector<std::pair<size_t, std::string>> references;

    void error(size_t at, const std::string& what) {
        findings.push_back({CriteriaFinding::kError, at, what});
    }
    void warning(size_t at, const std::string& what) {
        findings.push_back({CriteriaFinding::kWarning, at, what});
    }

    void begin(Part part, size_t at, size_t length) override {
        CriteriaPartState state;
        state.part = part;
        state.begin = state.itemBegin = at;
        // The clamp keeps end inside the text even when the announced length runs past it.
        state.end = std::min(at + length, m_text.size());
        // This can move the states in memory, so a reference to an outer state must not be kept
        // across a push; the other methods fetch m_parts.back() anew on each call.
        m_parts.push_back(state);
    }

    void end(bool operatorPending) override {
        if (m_parts.empty())
            return;
        CriteriaPartState& state = m_parts.back();
        if (operatorPending)
            error(state.lastOperatorAt, quoted(text(state.lastOperatorAt, state.lastOperatorLength)) +
                                            " has no operand after it" + inWhat(state));
        // Must come before pop_back, since state refers to the element that is removed there. This
        // also checks the last item, which no comma ends.
        finishItem(state, state.end);
        m_parts.pop_back();
    }

    void operandWithoutOperator(size_t at) override {
        // Keeps one mistake from being reported twice: if unquotedString has just explained the
        // text that starts here, its finding stands at this offset or later and is the last one.
        // An unquoted text that drew no finding of its own is still reported below.
        if (at == m_unquotedAt && !findings.empty() && findings.back().at >= at)
            return;
        // The same slip has two effects, so the message depends on the part: in a list both
        // operands survive as separate items, elsewhere the earlier one is lost.
        const bool list = inList();
        error(at, "no operator joins this to what stands before it: the program " +
                      std::string(list ? "takes the two as separate items of the list"
                                       : "drops what stands before it and keeps only this") +
                      " (quote a text with blanks: 'like this')");
    }

    void binaryOperator(size_t at, size_t length, int32_t op, bool replaces) override {
        CriteriaPartState& state = m_parts.back();
        if (replaces)
            error(at, quoted(text(at, length)) + " follows " +
                          quoted(text(state.lastOperatorAt, state.lastOperatorLength)) +
                          " with no operand between them: the program keeps only " +
                          quoted(text(at, length)));
        else
            state.operators.push_back({op, at, length});
        // Moves on in both cases, so that in a run of three operators the third is reported as
        // following the second, not the first.
        state.lastOperatorAt = at;
        state.lastOperatorLength = length;
    }

    // A negation is not added to operators, because only binary ones take part in the grouping
    // check. It is noted as the last operator so that a "!" at the end of a part can be named by
    // end().
    void negation(size_t at) override {
        CriteriaPartState& state = m_parts.back();
        state.lastOperatorAt = at;
        state.lastOperatorLength = 1;
    }

    void keyword(size_t at, size_t length) override {
        CriteriaPartState& state = m_parts.back();
        const std::string word = text(at, length);
        const bool trinary = word == "between" || word == "ifelse";
        // Only the first between or ifelse in a kTrinary part is passed over. A later one in the
        // same part is a keyword of its own and goes through the checks below.
        if (state.part == Part::kTrinary && trinary && !state.trinaryKeywordSeen) {
            // The part re-reads the keyword its parent has read already.
            state.trinaryKeywordSeen = true;
            return;
        }
        if (trinary) {
            // Looks for the next "(" and reports whatever but blanks stands before it: in "between
            // x (1, 2, 3)" that is "x". If no "(" follows at all, between stays empty and nothing
            // is reported here.
            const size_t paren = m_text.find('(', at + length);
            const std::string between =
                paren == std::string::npos ? "" : m_text.substr(at + length, paren - at - length);
            if (!criteriaTrimmed(between).empty())
                error(at + length, "the program skips " + quoted(criteriaTrimmed(between)) + " between " +
                                       quoted(word) + " and its \"(\"");
            return;
        }
        const size_t after = at + length;
        // A keyword that runs straight on into more word characters was meant as a longer text.
        // For "trueish" the keyword covers 4 bytes, after is 4 and wordEnd reaches 7, so the
        // message shows "trueish" read as "true" followed by "ish".
        if (after < m_text.size() && isWordByte(m_text[after])) {
            size_t wordEnd = after;
            while (wordEnd < m_text.size() && isWordByte(m_text[wordEnd]))
                ++wordEnd;
            error(at, quoted(text(at, wordEnd - at)) + " is read as the keyword " + quoted(word) +
                          " followed by " + quoted(text(after, wordEnd - after)) +
                          ": a text that starts with true, false, null, between or ifelse must be quoted");
        }
    }

    void number(size_t at, const QXString<char>& runText) override {
        const std::string run = runText.c_str();
        // The search starts at 1 because a minus at 0 is the sign of the number. In "5-3" minus is
        // 1: the finding points at the minus and names "5" as the number that is read.
        const size_t minus = run.find('-', 1);
        const size_t point = run.find('.');
        if (minus != std::string::npos) {
            error(at + minus, quoted(run) + " is read as one number (" + run.substr(0, minus) +
                                  "): put blanks around a minus that subtracts");
        } else if (point != std::string::npos && run.find('.', point + 1) != std::string::npos) {
            error(at, quoted(run) + " is no number (it has more than one point)");
        } else if (point == std::string::npos) {
            // Steps over the sign to the first digit. "-010" has digits 1, more than one digit and
            // a 0 in front, so it is refused; "0" and "-0" pass because nothing follows the 0, and
            // "0.5" never gets here because it has a point.
            const size_t digits = run[0] == '-' ? 1 : 0;
            if (run.size() > digits + 1 && run[digits] == '0')
                error(at, quoted(run) + " is read as an octal number (a leading 0): write it without the 0");
        }
    }

    // Reports at most one finding per text, with the most telling cause first: a spelled-out
    // logical operator, then a swallowed syntax character, then a number without its leading
    // digit, then a keyword in the wrong case.
    void unquotedString(size_t at, const QXString<char>& value) override {
        // What follows explains the text; the operand it makes is not reported again as one without operator.
        m_unquotedAt = at;
        const std::string s = value.c_str();
        const std::string where = inWhat(m_parts.back());
        // The words of the other spelling of the logical operators.
        for (size_t i = 0; i < s.size();) {
            if (!isWordByte(s[i])) {
                ++i;
                continue;
            }
            // Takes whole words, so "android" is not mistaken for "and". For "a and b" i is 2 and
            // j is 5, and the finding stands at the word itself. The comparison ignores case, so
            // "AND" is caught as well.
            size_t j = i;
            while (j < s.size() && isWordByte(s[j]))
                ++j;
            const std::string word = criteriaLower(s.substr(i, j - i));
            const char* instead = word == "and" ? "&&" : word == "or" ? "||" : word == "not" ? "!" : nullptr;
            if (instead != nullptr) {
                error(at + i, quoted(s.substr(i, j - i)) + " is no operator: from " + quoted(shortened(s)) +
                                  " on, the program reads one text without quotes to the end" + where +
                                  " (write " + instead + "; quote a text)");
                return;
            }
            i = j;
        }
        // The first such character is blamed, and the text before it is offered as the part to
        // quote: for "x>3" syntax is 1 and the message suggests 'x'.
        const size_t syntax = s.find_first_of(kSwallowedSyntax);
        if (syntax != std::string::npos) {
            error(at + syntax, "from " + quoted(shortened(s)) +
                                   " on, the program reads one text without quotes to the end" + where +
                                   ", the " + quoted(std::string(1, s[syntax])) +
                                   " in it too (quote a text: '" + criteriaTrimmed(s.substr(0, syntax)) +
                                   "')");
            return;
        }
        // For ".5" the message puts a 0 in front and suggests 0.5.
        if (s[0] == '.' && s.size() > 1 && std::isdigit(static_cast<unsigned char>(s[1]))) {
            error(at, quoted(s) + " is read as a text: a number starts with a digit (write 0" + s + ")");
            return;
        }
        // Catches spellings such as "True" or "NULL", which stay plain texts. It is a warning, so
        // the build goes on.
        const std::string lower = criteriaLower(criteriaTrimmed(s));
        if (lower == "true" || lower == "false" || lower == "null" || lower == "default")
            warning(at, quoted(criteriaTrimmed(s)) + " is a text, not the keyword " + quoted(lower) +
                            " (keywords are written in lower case)");
    }

    void dataReference(size_t at, const QXString<char>& nameText) override {
        const std::string name = nameText.c_str();
        if (criteriaTrimmed(name).empty())
            error(at, "an empty data reference: name what it reads, {name}");
        else if (criteriaTrimmed(name) != name)
            error(at,
                  "{" + name + "}: the blanks inside the braces are part of the name the program looks up");
        else
            references.emplace_back(at, name);
    }

    void emptyIndex(size_t at) override {
        error(at, "the index between \"[\" and \"]\" is empty: the program then reads nothing at all here");
    }

    void emptyGroup(size_t at) override { error(at, "empty brackets: the program reads them as false"); }

    void intrinsicCall(size_t at, const QXString<char>& nameText, size_t arguments) override {
        const std::string name = nameText.c_str();
        const auto& counts = IAGIntrinsicCriteria::argumentCounts();
        // The lookup is exact, so a name in the wrong case fails here. The loop below then
        // searches again without regard to case, only to offer the right spelling in the message.
        const auto found = counts.find(nameText);
        if (found == counts.end()) {
            std::string like;
            for (const auto& [known, count] : counts)
                if (criteriaLower(known.c_str()) == criteriaLower(name))
                    like = known.c_str();
            error(at, "#" + name + " is no function of the criteria language" +
                          (like.empty() ? std::string(" (docs/courses.md lists them)")
                                        : " (names are case-sensitive: #" + like + ")") +
                          "; the program gives null for it");
            return;
        }
        const IAGIntrinsicCriteria::ArgumentCount count = found->second;
        // Both bounds are inclusive.
        if (arguments >= count.least && arguments <= count.most)
            return;
        std::string takes;
        // A fixed count is tested first, so that it reads as "2" and not as "2 to 2". A function
        // that takes exactly 2, called with 3, gives "takes 2 arguments, not 3".
        if (count.least == count.most)
            takes = std::to_string(count.least);
        else if (count.most == IAGIntrinsicCriteria::kAnyNumber)
            takes = std::to_string(count.least) + " or more";
        else
            takes = std::to_string(count.least) + " to " + std::to_string(count.most);
        error(at, "#" + name + " takes " + takes + " argument" + (takes == "1" ? "" : "s") + ", not " +
                      std::to_string(arguments));
    }

    void separator(size_t at) override {
        CriteriaPartState& state = m_parts.back();
        // Outside a list the comma ends no item: the operators gathered so far stay, and itemBegin
        // does not move.
        if (!inList()) {
            error(at, "a \",\" outside a list: the program drops what stands before it");
            return;
        }
        // The item must be finished before itemBegin moves on, because finishItem cuts the first
        // operand from itemBegin. The comma itself belongs to neither item.
        finishItem(state, at);
        state.itemBegin = at + 1;
    }

    void skipped(size_t at, char c) override {
        // A colon is accepted in silence only directly in a dictionary; inside brackets nested in
        // one, the innermost part is a different one and the colon is reported.
        if (c == ':') {
            if (m_parts.back().part != Part::kDictionary)
                error(at,
                      "\":\" separates a key from its value in a dictionary $(key: value) only: the program "
                      "skips it here");
            return;
        }
        error(at,
              std::string("\"") + c + "\" closes nothing: no \"" + (c == ')' ? "(" : "{") + "\" opens it");
    }

    // Rewords the parser's messages for course authors by comparing their exact text, so these
    // strings must be kept in step with the parser. A message that matches none of them is shown
    // as the parser wrote it.
    void failure(size_t at, const QXString<char>& messageText) override {
        const std::string message = messageText.c_str();
        // A failure can be reported at the end of the text, where there is no character to quote.
        const char c = at < m_text.size() ? m_text[at] : '\0';
        std::string what;
        if (message == "Unbalanced parentheses!")
            what = (c == '(' || c == '{') ? quoted(std::string(1, c)) + " is never closed"
                                          : quoted(text(at, 1)) + " needs a \"(\" after it";
        else if (message == "Could not find end of string.")
            what = "the quote " + quoted(std::string(1, c)) +
                   " is never closed (a text cannot hold the quote it is written in)";
        else if (message == "Could not find end tag for variable subscript.")
            what = "the \"[\" of this data reference has no \"]\"";
        else if (message == "Syntax Error parsing operator '!'.")
            what = "\"!\" is not followed by what it negates";
        else if (message == "Wrong number of args to trinary operator")
            what = "between and ifelse take three arguments";
        else if (message == "Binary operator without a left operand.")
            what = "an operator with nothing before it";
        else if (message.empty())
            what = "\"#\" starts a function call, #name(arguments): there is no \"(\" after it";
        else
            what = message;
        error(at, what);
        // Tells checkCriteriaText that the cause is already among the findings, so the exception's
        // own message is not added as well.
        m_failed = true;
    }

    bool failed() const { return m_failed; }

private:
    std::string text(size_t at, size_t length) const {
        // substr throws when it starts beyond the end, hence the test; a length that runs past the
        // end is simply cut short.
        return at < m_text.size() ? m_text.substr(at, length) : std::string();
    }

    static std::string shortened(const std::string& s) {
        const std::string t = criteriaTrimmed(s);
        // 37 bytes and the three points make 40, so the result never exceeds the limit it is
        // tested against.
        return t.size() > 40 ? t.substr(0, 37) + "..." : t;
    }

    // Completes the phrase "to the end" in the messages. For the whole text nothing is added, so
    // the phrase then means the end of the criterion.
    static std::string inWhat(const CriteriaPartState& state) {
        switch (state.part) {
        case Part::kWhole:
            return std::string();
        case Part::kGroup:
            return " of the brackets";
        case Part::kIndex:
            return " of the index";
        default:
            return " of the item";
        }
    }

    // The parts in which a comma separates items. kTrinary is not among them: the commas of
    // between and ifelse belong to kTrinaryArguments.
    bool inList() const {
        const Part part = m_parts.back().part;
        return part == Part::kArguments || part == Part::kArray || part == Part::kDictionary ||
               part == Part::kTrinaryArguments;
    }

    // Two or more binary operators in one item: when the usual precedence would group them otherwise than the
    // program's left-to-right reading, a warning shows the program's grouping.
    void finishItem(CriteriaPartState& state, size_t itemEnd) {
        const std::vector<CriteriaPartState::Operator> ops = std::move(state.operators);
        // A moved-from vector is valid but its content is unspecified, so it is cleared before the
        // next item adds to it.
        state.operators.clear();
        if (ops.size() < 2)
            return;
        size_t rising = 0;
        // Left to right and the usual precedence agree as long as no operator binds tighter than
        // the one before it. "1 * 2 + 3" has 7 then 6 and passes; "1 + 2 * 3" has 6 then 7, so
        // rising becomes 1. Index 0 can stand for "none" because the first operator has no
        // predecessor.
        for (size_t i = 1; i < ops.size() && rising == 0; ++i)
            if (criteriaPrecedence(ops[i].op) > criteriaPrecedence(ops[i - 1].op))
                rising = i;
        if (rising == 0)
            return;
        // The program's grouping with the brackets a reader who expects the usual precedence needs: around
        // the left operand of an operator that binds tighter than the operator at the top of that operand.
        std::string grouping = criteriaTrimmed(text(state.itemBegin, ops[0].at - state.itemBegin));
        for (size_t i = 0; i < ops.size(); ++i) {
            // For "1 + 2 * 3" the first round gives "1 + 2"; in the second, 6 < 7 puts brackets
            // around it, giving "(1 + 2) * 3". For "2 * 3 + 4 * 5" the brackets come only at the
            // last operator: "(2 * 3 + 4) * 5".
            if (i > 0 && criteriaPrecedence(ops[i - 1].op) < criteriaPrecedence(ops[i].op))
                grouping = "(" + grouping + ")";
            const size_t operandStart = ops[i].at + ops[i].length;
            // An operand reaches up to the next operator; the last one reaches to the end of the
            // item, which is the comma or the end of the part.
            const size_t operandEnd = i + 1 < ops.size() ? ops[i + 1].at : itemEnd;
            grouping += " " + text(ops[i].at, ops[i].length) + " " +
                        criteriaTrimmed(text(operandStart, operandEnd - operandStart));
        }
        warning(ops[rising].at, "the program reads operators from left to right without precedence: " +
                                    grouping + "; write brackets for the grouping you mean");
    }

    const std::string& m_text;
    // The open parts, innermost last.
    std::vector<CriteriaPartState> m_parts;
    bool m_failed = false;
    // Starts as npos, which equals no offset of a text, so operandWithoutOperator suppresses
    // nothing before the first unquoted text.
    size_t m_unquotedAt = std::string::npos;
};

// The operands of a node of a compiled tree, for the walk below.
std::vector<const IAGOperand*> criteriaOperands(const IAGDecisionCriteria& node) {
    std::vector<const IAGOperand*> out;
    auto add = [&](const CountedPointer<IAGOperand>& operand) {
        // Absent operands are left out, so the walk can use each pointer without a test. A node of
        // a kind not listed here yields no operands, and the walk ends at it.
        if (operand)
            out.push_back(operand.get());
    };
    if (const auto* n = dynamic_cast<const IAGBinaryOp*>(&node)) {
        add(n->left());
        add(n->right());
    } else if (const auto* u = dynamic_cast<const IAGUnaryOp*>(&node)) {
        add(u->operand());
    } else if (const auto* g = dynamic_cast<const IAGGroupCriteria*>(&node)) {
        add(g->operand());
    } else if (const auto* v = dynamic_cast<const IAGValueCriteria*>(&node)) {
        add(v->operand());
    } else if (const auto* t = dynamic_cast<const IAGTrinaryOp*>(&node)) {
        add(t->first());
        add(t->second());
        add(t->third());
    } else if (const auto* a = dynamic_cast<const IAGArrayCriteria*>(&node)) {
        for (const auto& item : a->items())
            add(item);
    } else if (const auto* d = dynamic_cast<const IAGDictionaryCriteria*>(&node)) {
        for (const auto& item : d->items())
            add(item);
    } else if (const auto* s = dynamic_cast<const IAGSubscriptCriteria*>(&node)) {
        add(s->index());
    } else if (const auto* i = dynamic_cast<const IAGIntrinsicCriteria*>(&node)) {
        for (const auto& arg : i->args())
            add(arg);
    }
    return out;
}

// The names a compiled tree gives data (the loop variables of #foreach) and names as text (the targets of
// #assign, #erase and #isnull written as a quoted name).
void criteriaNamesOfTree(const IAGDecisionCriteria& node, std::set<std::string>& given,
                         std::vector<std::string>& named) {
    if (const auto* call = dynamic_cast<const IAGIntrinsicCriteria*>(&node)) {
        const std::string name = call->funcName().c_str();
        size_t index = 0;
        for (const auto& arg : call->args()) {
            // Only a constant text can be judged at build time; a name that is computed or read
            // from data is passed over.
            const bool literal =
                arg && arg->type() == IAGOperand::kValue && arg->value().type() == IVariant::kString;
            if (literal && index == 0 && name == "foreach")
                given.insert(arg->value().toString().c_str());
            else if (literal && (name == "erase" || ((name == "assign" || name == "isnull") && index == 0)))
                named.push_back(arg->value().toString().c_str());
            // Counts arguments that are not literals too; otherwise a later text would be taken
            // for the first argument.
            ++index;
        }
    }
    // Runs for calls as well as for other nodes, so a call nested in the arguments of another is
    // also found.
    for (const IAGOperand* operand : criteriaOperands(node))
        if (operand->type() == IAGOperand::kCriteria && operand->criteria())
            criteriaNamesOfTree(*operand->criteria(), given, named);
}

std::vector<std::string> criteriaListItems(const std::string& text, const char* separators) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start < text.size()) {
        // Each character of separators splits by itself: with ", " both a comma and a blank end an
        // item. "a,, b" gives "a" and "b", because the empty pieces between are dropped.
        const size_t stop = text.find_first_of(separators, start);
        const std::string item =
            criteriaTrimmed(text.substr(start, stop == std::string::npos ? stop : stop - start));
        if (!item.empty())
            items.push_back(item);
        if (stop == std::string::npos)
            break;
        start = stop + 1;
    }
    return items;
}

std::vector<fs::path> routingSources(const fs::path& source) {
    std::vector<fs::path> files;
    std::error_code error;
    const fs::path routing = source / "routing";
    // A course without a routing directory simply has no files here; that is no error.
    if (!fs::is_directory(routing, error))
        return files;
    // The error_code forms report trouble without throwing, and the loop stops at the first error
    // with the files found so far.
    for (fs::recursive_directory_iterator it(routing, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error) && it->path().extension() == ".ini")
            files.push_back(it->path());
    // Directory order is unspecified, so sorting keeps the order of the findings the same from one
    // build to the next.
    std::sort(files.begin(), files.end());
    return files;
}

// One criterion of a routing file: where it stands and its text.
struct CriteriaSite {
    // Both pointers lead into the caller's IniSource objects, so a site is valid only while those
    // are neither moved nor changed.
    const IniSource* file;
    const IniSourceEntry* entry;
};

// The criteria of one routing file: rule conditions, value expressions, and the scores of the information
// sections that some "info" of the course names.
std::vector<CriteriaSite> criteriaSites(const IniSource& file, const std::set<std::string>& infoSections) {
    // Per section, the entry of each key as the configuration reader keeps it (the last one wins).
    std::map<std::string, std::map<std::string, const IniSourceEntry*>> sections;
    for (const IniSourceEntry& entry : file.entries)
        sections[entry.section][entry.key] = &entry;
    std::vector<CriteriaSite> sites;
    for (const auto& section : sections) {
        const std::string& name = section.first;
        const auto& keys = section.second;
        auto key = [&](const std::string& k) -> const IniSourceEntry* {
            const auto found = keys.find(k);
            return found == keys.end() ? nullptr : found->second;
        };
        if (key("include") != nullptr)
            continue; // a forwarding section: its content is the included file's
        // The type is compared without regard to case, but the condition is then looked up under a
        // key spelled exactly like the type's value.
        if (const IniSourceEntry* type = key("type");
            type != nullptr && criteriaLower(type->value) == "criteria")
            if (const IniSourceEntry* condition = key(type->value))
                sites.push_back({&file, condition});
        // The entry lists names, and each name is itself a key of the same section that holds the
        // expression. Names without such a key, or with an empty one, add no site.
        if (const IniSourceEntry* values = key("values"))
            for (const std::string& value : criteriaListItems(values->value, ", "))
                if (const IniSourceEntry* expression = key(value);
                    expression != nullptr && !expression->value.empty())
                    sites.push_back({&file, expression});
        // A key called score is treated as a criterion only where some info entry points at the
        // section; elsewhere it is left alone.
        if (infoSections.count(name) != 0)
            if (const IniSourceEntry* score = key("score"); score != nullptr && !score->value.empty())
                sites.push_back({&file, score});
    }
    // The map yields sections by name; sorting by line restores the order in which an author reads
    // the file.
    std::sort(sites.begin(), sites.end(),
              [](const CriteriaSite& a, const CriteriaSite& b) { return a.entry->line < b.entry->line; });
    return sites;
}

} // namespace

std::vector<CriteriaFinding> checkCriteriaText(const std::string& text, const std::set<std::string>* names) {
    CriteriaChecker checker(text);
    CountedPointer<IAGDecisionCriteria> tree;
    try {
        CriteriaParser parser(QXString<char>(text.data(), text.size()), true, checker);
        tree = parser.criteria();
    } catch (const IException& e) {
        // An exception the observer was not told about still becomes an error, placed at the start
        // of the text for want of an offset.
        if (!checker.failed())
            checker.error(0, e.message().c_str());
    }
    std::vector<CriteriaFinding> findings = std::move(checker.findings);
    // Without a tree there are no names to look up, so the findings go back as they are. At least
    // one is always present, so a criterion that gives no tree never passes in silence.
    if (!tree) {
        if (findings.empty())
            findings.push_back({CriteriaFinding::kError, 0, "the program compiles this to nothing"});
        return findings;
    }
    if (names != nullptr) {
        std::set<std::string> given;
        std::vector<std::string> named;
        criteriaNamesOfTree(*tree, given, named);
        // A loop variable of #foreach counts as known in the whole criterion, not just inside its
        // loop.
        auto known = [&](const std::string& name) {
            return names->count(name) != 0 || given.count(name) != 0;
        };
        for (const auto& [at, name] : checker.references)
            if (!known(name))
                findings.push_back({CriteriaFinding::kWarning, at,
                                    "{" + name +
                                        "}: no alias, value, activity parameter or learner data of the "
                                        "course is named " +
                                        quoted(name) +
                                        ": it reads null unless the server's "
                                        "learner data makes it"});
        // These names come from the tree, which gives no offsets here, so the warnings point at
        // the start of the criterion.
        for (const std::string& name : named)
            if (!known(name))
                findings.push_back({CriteriaFinding::kWarning, 0,
                                    quoted(name) +
                                        ": no alias, value, activity parameter or learner data of the "
                                        "course is named so"});
    }
    // A stable sort keeps findings at the same offset in the order they were reported.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const CriteriaFinding& a, const CriteriaFinding& b) { return a.at < b.at; });
    return findings;
}

std::set<std::string> courseDataNames(const fs::path& source) {
    std::set<std::string> names(std::begin(kProgramDataNames), std::end(kProgramDataNames));
    for (const fs::path& path : routingSources(source)) {
        IniSource file;
        // A file that cannot be read only adds no names here; checkRoutingCriteria reads the same
        // files and reports the failure.
        if (!file.read(path))
            continue;
        std::map<std::string, std::map<std::string, std::string>> sections;
        // A key repeated in a section keeps its last value, as in criteriaSites.
        for (const IniSourceEntry& entry : file.entries)
            sections[entry.section][entry.key] = entry.value;
        for (const auto& [section, keys] : sections) {
            for (const auto& [key, value] : keys) {
                if (key == "aliases") {
                    for (const std::string& alias : criteriaListItems(value, ", "))
                        names.insert(alias.substr(0, alias.find(':')));
                } else if (key == "values" || key == "parameters") {
                    for (const std::string& name : criteriaListItems(value, ", "))
                        names.insert(name);
                }
            }
        }
    }
    IniSource learners;
    if (learners.read(source / "learners.ini")) {
        for (const IniSourceEntry& entry : learners.entries) {
            const std::string section = criteriaLower(entry.section);
            // The size test comes first because the subtraction would wrap around for a shorter
            // name.
            if (section.size() < 5 || section.compare(section.size() - 5, 5, ".data") != 0)
                continue;
            names.insert(entry.key);
            // Keys with points are known by their last part too: "course.score" adds both
            // "course.score" and "score". Without a point, rfind gives npos, npos + 1 is 0, and
            // the whole key is inserted again, which the set ignores.
            names.insert(entry.key.substr(entry.key.rfind('.') + 1));
        }
    }
    return names;
}

bool checkRoutingCriteria(BuildContext& ctx) {
    // Filled completely before the passes below take pointers into it; a file added later could
    // move the others.
    std::vector<IniSource> files;
    for (const fs::path& path : routingSources(ctx.source)) {
        files.emplace_back();
        if (!files.back().read(path)) {
            files.pop_back();
            ctx.fail(path, "cannot be read");
        }
    }
    // Gathered over all files first, because an info entry may name a section that stands in
    // another file.
    std::set<std::string> infoSections;
    for (const IniSource& file : files)
        for (const IniSourceEntry& entry : file.entries)
            if (entry.key == "info" && !entry.value.empty())
                infoSections.insert(entry.value);
    const std::set<std::string> names = courseDataNames(ctx.source);
    std::set<std::string> aliases;
    for (const IniSource& file : files)
        for (const IniSourceEntry& entry : file.entries)
            if (entry.key == "aliases")
                for (const std::string& alias : criteriaListItems(entry.value, ", "))
                    aliases.insert(alias.substr(0, alias.find(':')));
    // A value is written where the alias of its name points: without one, its result goes nowhere.
    for (const IniSource& file : files)
        for (const IniSourceEntry& entry : file.entries) {
            if (entry.key != "values")
                continue;
            for (const std::string& value : criteriaListItems(entry.value, ", "))
                if (aliases.count(value) == 0)
                    ctx.warnings.push_back(
                        file.place(entry.line, entry.valueColumn + entry.value.find(value)) + ": [" +
                        entry.section + "] values: no alias of the course is named " + quoted(value) +
                        ", so the value's result is written nowhere (add " + value +
                        ":<Module>.<Key>@K to an aliases of the node or rule)");
        }
    // Errors do not end the loops, so one build shows the findings of every criterion; only errors
    // change ok, warnings leave it as it is.
    bool ok = true;
    for (const IniSource& file : files) {
        for (const CriteriaSite& site : criteriaSites(file, infoSections)) {
            const IniSourceEntry& entry = *site.entry;
            for (const CriteriaFinding& finding : checkCriteriaText(entry.value, &names)) {
                // finding.at counts from the start of the value, so adding the column where the
                // value begins gives the column in the file.
                const std::string where = file.place(entry.line, entry.valueColumn + finding.at);
                const std::string what = "[" + entry.section + "] " + entry.key + ": " + finding.what;
                if (finding.kind == CriteriaFinding::kError)
                    ok = ctx.fail(where, what);
                else
                    ctx.warnings.push_back(where + ": " + what);
            }
        }
    }
    return ok;
}

} // namespace coursebuild
