// CriteriaParser: compiles criteria text into a tree of criteria nodes in one left-to-right scan. There is no
// operator precedence: every binary operator joins the expression built so far with the next complete
// operand, from the left; parentheses are the only grouping. Bracketed parts are cut out by bracket counting
// and compiled by a parser of their own. Errors are IException code 9218.
//
// Limits that keep outside text from exhausting the stack: brackets nest at most kMaxNesting deep, and a tree
// is at most kMaxTreeDepth nodes deep (evaluation recurses through it).
#pragma once

#include "Supervisor/Criteria/IAGDecisionCriteria.h"
#include "Supervisor/Criteria/IAGOperand.h"
#include "Utils/Text/QXString.h"

class CriteriaParser {
public:
    static constexpr unsigned kMaxNesting = 64;
    static constexpr unsigned kMaxTreeDepth = 256;

    // Parses at once. `nesting` is the bracket depth of the text (0 for a whole text).
    CriteriaParser(const QXString<char>& text, bool asCriteria, unsigned nesting = 0);

    // With `asCriteria`, the tree (empty when the text compiled to nothing) and whether there is one;
    // without, the operand list, and true. An empty text compiles to nothing.
    bool Parse(const QXString<char>& text, bool asCriteria);

    const CountedPointer<IAGDecisionCriteria>& criteria() const noexcept { return m_criteria; }
    const IAGDecisionCriteria::OperandList& operands() const noexcept { return m_operStack; }

private:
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
};
