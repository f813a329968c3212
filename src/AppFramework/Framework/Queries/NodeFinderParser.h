// NodeFinderParser: reads the node query language into a NodeFinder tree. A query is a sequence of
// operations: "A" (ancestor) and "C" (descendant) with up to three integers (match number, minimum and
// maximum depth) and "COND <property> <operator> <value>" conditions, "G <name>" (global reference), "P
// <path>" (node path), "N" (nothing), and "AND { ... }" / "OR { ... }" groups. Query texts come from content:
// any text either parses or raises NodeFinderParseException.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "AppFramework/Framework/Queries/NodeFinder.h"

class NodeFinderParser {
public:
    class NodeFinderParseException : public std::runtime_error {
    public:
        NodeFinderParseException(const char* message, const QXString<char>& query, int64_t position)
            : std::runtime_error(message), m_query(query), m_position(position) {}
        // The whole query text and the position when the error was raised (-1 at the end).
        QXString<char> m_query;
        int64_t m_position;
    };

    // Groups nest at most this deep; a deeper query is refused, so that neither parsing nor deleting nor
    // searching a tree recurses without bound.
    static constexpr int kMaxGroupNesting = 64;

    NodeFinderParser() = default;
    NodeFinderParser(const NodeFinderParser&) = delete;
    NodeFinderParser& operator=(const NodeFinderParser&) = delete;
    // Deletes the partial tree of a failed parse.
    ~NodeFinderParser() { delete m_pFinder; }

    // A new tree owned by the caller; throws NodeFinderParseException on a syntax error, the partial tree
    // staying with the parser until the next Parse or its destruction.
    NodeFinder* Parse(const char* text);

    // Readers: each skips white space first (the position becomes -1 at the end) and, on success, moves past
    // what it read.
    bool get(const QXString<char>& literal);
    bool getInteger(int& out);
    // Whether the run of number characters at the position holds a dot; moves nothing.
    bool isFloat();
    bool getFloat(double& out);
    bool getBool(bool& out);
    bool getNodePath(QXString<char>& out);
    bool getAlphaNumeric(QXString<char>& out);
    bool getConditionalOp(nodeFinderCondition::LogicalOps& out);
    bool getValue(IVariant& out);
    bool parseConditions(nodeFinderOpWithConditions* op);
    bool parseOp(nodeFinderOpGroup* group);

    int64_t GetPosition() const { return m_pos; }

private:
    // Skips white space; false (position -1) at the end.
    bool skipWhite();
    // Moves past `length` characters; the position becomes -1 when that reaches the end.
    void advance(size_t length);
    // The length of the run from the position of characters that do not end a token.
    size_t tokenRun() const;
    size_t numberRun() const;
    [[noreturn]] void fail(const char* message) const;

    QXString<char> m_text;
    int64_t m_pos = 0;
    NodeFinder* m_pFinder = nullptr;
    int m_nesting = 0;
};
