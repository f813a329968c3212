// CriteriaParser: compiles criteria text into a tree of criteria nodes in one left-to-right scan. There is no
// operator precedence: every binary operator joins the expression built so far with the next complete
// operand, from the left; parentheses are the only grouping. Bracketed parts are cut out by bracket counting
// and compiled by a parser of their own. Errors are IException code 9218.
//
// Limits that keep outside text from exhausting the stack: brackets nest at most kMaxNesting deep, and a tree
// is at most kMaxTreeDepth nodes deep (evaluation recurses through it).
//
// An Observer given to the parser is told what it reads and where, as it reads it; the parse itself is the
// same with or without one. Tools that check criteria texts (the course builder) use it to see exactly what
// the program makes of a text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Supervisor/Criteria/IAGDecisionCriteria.h"
#include "Supervisor/Criteria/IAGOperand.h"
#include "Utils/Text/QXString.h"

class CriteriaParser {
public:
    static constexpr unsigned kMaxNesting = 64;
    static constexpr unsigned kMaxTreeDepth = 256;

    // What the parser reads. Places are byte offsets into the whole text given to the outermost parser.
    class Observer {
    public:
        // The parts that a parser of their own reads: the whole text, a group "( )", the index of a
        // subscript "{name[ ]}", the arguments of an intrinsic call, the items of an array "@( )" or a
        // dictionary "$( )", the arguments of between or ifelse, and a between or ifelse that is the
        // operand of an operator (read again as a whole "between(...)").
        enum class Part {
            kWhole,
            kGroup,
            kIndex,
            kArguments,
            kArray,
            kDictionary,
            kTrinaryArguments,
            kTrinary
        };

        virtual ~Observer() = default;
        // A parser starts on the part at `at` (its first byte) of `length` bytes, and ends it:
        // `operatorPending` when an operator still waits for its right operand.
        virtual void begin(Part, size_t /*at*/, size_t /*length*/) {}
        virtual void end(bool /*operatorPending*/) {}
        // An operand completed where no operator waits for it although one came just before: the earlier
        // operand stays aside (dropped at the end of a rule, a further item in a list).
        virtual void operandWithoutOperator(size_t /*at*/) {}
        // A binary operator (its code, IAGBinaryOp::Ops) of `length` bytes; `replaces` when it replaces an
        // operator that had no right operand yet.
        virtual void binaryOperator(size_t /*at*/, size_t /*length*/, int32_t /*op*/, bool /*replaces*/) {}
        // A prefix "!".
        virtual void negation(size_t /*at*/) {}
        // A keyword (true, false, null, between, ifelse) of `length` bytes.
        virtual void keyword(size_t /*at*/, size_t /*length*/) {}
        // A number: the run of digits, points and minus signs read as one.
        virtual void number(size_t /*at*/, const QXString<char>& /*run*/) {}
        // A string without quotes: it runs to the end of the text.
        virtual void unquotedString(size_t /*at*/, const QXString<char>& /*text*/) {}
        // A data reference "{name}", or the name of a subscript "{name[index]}".
        virtual void dataReference(size_t /*at*/, const QXString<char>& /*name*/) {}
        // A subscript whose index compiles to nothing: it gives no operand at all.
        virtual void emptyIndex(size_t /*at*/) {}
        // A group "( )" that compiles to nothing: it gives false.
        virtual void emptyGroup(size_t /*at*/) {}
        // An intrinsic call "#name(...)" with the number of its arguments.
        virtual void intrinsicCall(size_t /*at*/, const QXString<char>& /*name*/, size_t /*arguments*/) {}
        // A comma between items.
        virtual void separator(size_t /*at*/) {}
        // A ")", "}" or ":" that the parser skips.
        virtual void skipped(size_t /*at*/, char /*c*/) {}
        // The parse fails here with this message (the IException follows).
        virtual void failure(size_t /*at*/, const QXString<char>& /*message*/) {}
    };

    // Parses at once. `nesting` is the bracket depth of the text (0 for a whole text).
    CriteriaParser(const QXString<char>& text, bool asCriteria, unsigned nesting = 0);
    // Parses a whole text at once, telling `observer` what it reads.
    CriteriaParser(const QXString<char>& text, bool asCriteria, Observer& observer);

    // With `asCriteria`, the tree (empty when the text compiled to nothing) and whether there is one;
    // without, the operand list, and true. An empty text compiles to nothing.
    bool Parse(const QXString<char>& text, bool asCriteria);

    const CountedPointer<IAGDecisionCriteria>& criteria() const noexcept { return m_criteria; }
    const IAGDecisionCriteria::OperandList& operands() const noexcept { return m_operStack; }

private:
    // A part of a text that a parser of its own reads: `base` is the part's place in the whole text.
    CriteriaParser(const QXString<char>& text, bool asCriteria, unsigned nesting, Observer* observer,
                   size_t base, Observer::Part part);
    void reset();
    bool at(const char* word) const;
    bool parseIfBoolean();
    bool parseIfNull();
    bool parseIfTrinary();
    void parseOperator();
    void parseString();
    void parseNumber();
    void parseVariable();
    void parseParens();
    void parseArray();
    void parseDict();
    void parseIntrinsicCall();
    // The text strictly between the bracket at m_pos and its match; m_pos ends on the closing bracket.
    QXString<char> parseParenString(char open, char close);
    // Moves m_pos to the next `(` from m_pos on; an unbalanced-bracket error when there is none.
    void skipToParen();
    void makeCriteriaAnOperand();
    void checkOps();
    void push(const CountedPointer<IAGDecisionCriteria>& node);
    void push(IAGOperand* operand);
    CountedPointer<IAGOperand> pop();
    // Checks the depth of a new node.
    CountedPointer<IAGDecisionCriteria> adopt(IAGDecisionCriteria* node) const;
    [[noreturn]] void unbalanced(char open, char close, unsigned missing) const;
    // Throws IException 9218 with the message, told to the observer at the current place first.
    [[noreturn]] void fail(const QXString<char>& message) const;
    // The place of `offset` of this parser's text in the whole text.
    size_t place(size_t offset) const noexcept { return m_base + offset; }

    QXString<char> m_text;
    size_t m_pos = 0;
    unsigned m_nesting;
    CountedPointer<IAGDecisionCriteria> m_criteria;
    IAGDecisionCriteria::OperandList m_operStack;
    bool m_opPending = false;
    bool m_unaryPending = false;
    bool m_binaryPending = false;
    bool m_trinaryPending = false;
    int32_t m_binaryOp = 0;
    int32_t m_trinaryOp = 0;
    size_t m_trinaryCount = 0;
    bool m_afterOperand = false;
    // How many `!` after a pending operator negate the next operand.
    unsigned m_negations = 0;
    Observer* m_observer = nullptr;
    size_t m_base = 0;
    // Where the token being read starts, and where the text extracted by the last parseParenString starts.
    size_t m_tokenStart = 0;
    size_t m_extractStart = 0;
};
