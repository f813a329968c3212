/*
 * Turns query text into a tree of operations by recursive descent over a single cursor, m_pos.
 * Parse calls parseOp until it finds no further operation; parseOp reads a keyword, attaches the
 * new operation to its group and calls itself for the contents of a nested group. The small
 * readers return false when their token is absent, which lets callers try another form or treat
 * the part as optional. Where a part is required, the caller raises the exception through fail.
 */
#include "AppFramework/Framework/Queries/NodeFinderParser.h"

#include <cstdlib>
#include <string>

namespace {

bool isQueryWhite(char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

// Operators and braces end a token without white space around them: "height>=10" yields "height",
// and "AND{" yields "AND".
bool endsQueryToken(char c) {
    return isQueryWhite(c) || c == '!' || c == '<' || c == '=' || c == '>' || c == '{' || c == '}';
}

bool isQueryNumberChar(char c, bool withDot) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || (withDot && c == '.');
}

bool isQueryLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

// While parsing, the tree hangs from m_pFinder, so an exception leaves it owned by the parser. On
// success the pointer is cleared before returning, which hands the tree to the caller.
NodeFinder* NodeFinderParser::Parse(const char* text) {
    delete m_pFinder;
    m_pFinder = nullptr;
    m_text = text != nullptr ? text : "";
    m_pos = 0;
    // A parse that threw inside a group skipped the matching decrement, so the depth has to start
    // again from zero.
    m_nesting = 0;
    m_pFinder = new NodeFinder();
    // parseOp returns false at the end of the text or at a character that is not a letter.
    while (parseOp(m_pFinder)) {
    }
    NodeFinder* result = m_pFinder;
    m_pFinder = nullptr;
    return result;
}

void NodeFinderParser::fail(const char* message) const {
    throw NodeFinderParseException(message, m_text, m_pos);
}

bool NodeFinderParser::skipWhite() {
    // The end marker -1 must be caught before the casts below, which would turn it into a huge
    // index.
    if (m_pos < 0)
        return false;
    while (static_cast<size_t>(m_pos) < m_text.size() && isQueryWhite(m_text[static_cast<size_t>(m_pos)]))
        ++m_pos;
    if (static_cast<size_t>(m_pos) >= m_text.size()) {
        m_pos = -1;
        return false;
    }
    return true;
}

void NodeFinderParser::advance(size_t length) {
    // Callers have passed skipWhite first, so the position is not the end marker here.
    m_pos += static_cast<int64_t>(length);
    if (static_cast<size_t>(m_pos) >= m_text.size())
        m_pos = -1;
}

size_t NodeFinderParser::tokenRun() const {
    size_t end = static_cast<size_t>(m_pos);
    while (end < m_text.size() && !endsQueryToken(m_text[end]))
        ++end;
    return end - static_cast<size_t>(m_pos);
}

size_t NodeFinderParser::numberRun() const {
    size_t end = static_cast<size_t>(m_pos);
    while (end < m_text.size() && isQueryNumberChar(m_text[end], true))
        ++end;
    return end - static_cast<size_t>(m_pos);
}

bool NodeFinderParser::get(const QXString<char>& literal) {
    if (!skipWhite())
        return false;
    if (m_text.compare(static_cast<size_t>(m_pos), literal.size(), literal) != 0)
        return false;
    advance(literal.size());
    return true;
}

// Takes a run of digits and signs and moves past the whole run, even where the conversion stops
// sooner: "3-4" gives 3 and moves three characters. A dot ends the run.
bool NodeFinderParser::getInteger(int& out) {
    if (!skipWhite())
        return false;
    size_t end = static_cast<size_t>(m_pos);
    while (end < m_text.size() && isQueryNumberChar(m_text[end], false))
        ++end;
    if (end == static_cast<size_t>(m_pos))
        return false;
    // atoi's conversion, without its undefined behaviour on a value out of range: strtol's result cut to 32
    // bits.
    const std::string token(m_text, static_cast<size_t>(m_pos), end - static_cast<size_t>(m_pos));
    out = static_cast<int>(std::strtol(token.c_str(), nullptr, 10));
    advance(end - static_cast<size_t>(m_pos));
    return true;
}

bool NodeFinderParser::isFloat() {
    if (!skipWhite())
        return false;
    return m_text.substr(static_cast<size_t>(m_pos), numberRun()).find('.') != QXString<char>::npos;
}

bool NodeFinderParser::getFloat(double& out) {
    // Without a dot this fails and moves past white space at most, leaving whole numbers to
    // getInteger.
    if (!isFloat())
        return false;
    const size_t length = numberRun();
    const std::string token(m_text, static_cast<size_t>(m_pos), length);
    out = std::atof(token.c_str());
    advance(length);
    return true;
}

bool NodeFinderParser::getBool(bool& out) {
    if (!skipWhite())
        return false;
    for (const char* word : {"true", "false"}) {
        const size_t length = std::char_traits<char>::length(word);
        const size_t pos = static_cast<size_t>(m_pos);
        // White space must follow the word, so "trueish" is not split into a bool and a rest. A
        // word that ends the text or touches a brace is also left for getAlphaNumeric.
        if (m_text.compare(pos, length, word) == 0 && pos + length < m_text.size() &&
            isQueryWhite(m_text[pos + length])) {
            out = word[0] == 't';
            advance(length);
            return true;
        }
    }
    return false;
}

bool NodeFinderParser::getNodePath(QXString<char>& out) {
    if (!skipWhite())
        return false;
    const size_t length = tokenRun();
    if (length == 0)
        return false;
    out = m_text.substr(static_cast<size_t>(m_pos), length);
    advance(length);
    return true;
}

bool NodeFinderParser::getAlphaNumeric(QXString<char>& out) {
    // The first character alone must be a letter; the rest of the token may hold digits, dots or
    // slashes.
    if (!skipWhite() || !isQueryLetter(m_text[static_cast<size_t>(m_pos)]))
        return false;
    return getNodePath(out);
}

bool NodeFinderParser::getConditionalOp(nodeFinderCondition::LogicalOps& out) {
    if (!skipWhite())
        return false;
    // The two-character operators come first. If "<" were tried before "<=", the text "<= 5" would
    // leave "= 5", which is no value.
    static const struct {
        const char* text;
        nodeFinderCondition::LogicalOps op;
    } kQueryOperators[] = {
        {"==", nodeFinderCondition::kEqual},       {"!=", nodeFinderCondition::kNotEqual},
        {"<=", nodeFinderCondition::kLessOrEqual}, {">=", nodeFinderCondition::kGreaterOrEqual},
        {"<", nodeFinderCondition::kLess},         {">", nodeFinderCondition::kGreater}};
    for (const auto& entry : kQueryOperators) {
        const size_t length = std::char_traits<char>::length(entry.text);
        if (m_text.compare(static_cast<size_t>(m_pos), length, entry.text) == 0) {
            out = entry.op;
            advance(length);
            return true;
        }
    }
    return false;
}

// Tries the forms from the narrowest on. The float test has to precede getInteger, which would
// take the 1 of "1.5" and leave ".5" behind.
bool NodeFinderParser::getValue(IVariant& out) {
    if (isFloat()) {
        double d = 0;
        if (getFloat(d)) {
            out = d;
            return true;
        }
    }
    int i = 0;
    if (getInteger(i)) {
        out = i;
        return true;
    }
    bool b = false;
    if (getBool(b)) {
        out = b;
        return true;
    }
    QXString<char> word;
    if (getAlphaNumeric(word)) {
        out = word;
        return true;
    }
    return false;
}

bool NodeFinderParser::parseConditions(nodeFinderOpWithConditions* op) {
    // Stops without an error at other text, so an operation may have no conditions. Once the
    // keyword is read, name, operator and value are all required.
    while (skipWhite() && m_text.compare(static_cast<size_t>(m_pos), 4, "COND") == 0) {
        advance(4);
        QXString<char> name;
        nodeFinderCondition::LogicalOps logicalOp = nodeFinderCondition::kEqual;
        IVariant value;
        if (!getAlphaNumeric(name) || !getConditionalOp(logicalOp) || !getValue(value))
            fail("parsing condition");
        op->m_conditions.emplace_back(name, value, logicalOp);
    }
    return true;
}

// Returns true after one whole operation and false when no word starts here. Keywords are matched
// exactly, in upper case.
bool NodeFinderParser::parseOp(nodeFinderOpGroup* group) {
    QXString<char> word;
    if (!getAlphaNumeric(word))
        return false;
    if (word == "A" || word == "C") {
        nodeFinderOpWithConditions* op;
        if (word == "A")
            op = new nodeFinderOpAncestor();
        else
            op = new nodeFinderOpChild();
        // Attached before its arguments are read, so that a failure further on finds it in the
        // tree, which deletes it.
        group->AddOp(op);
        int value = 0;
        // Integers are taken by position, and missing ones keep their defaults. "A 2 1 5" sets
        // match number 2 and depths 1 to 5; "C 3" sets the match number to 3 and leaves the depths
        // alone.
        if (getInteger(value)) {
            op->m_matchNumber = value;
            if (getInteger(value)) {
                op->m_minDepth = value;
                if (getInteger(value))
                    op->m_maxDepth = value;
            }
        }
        parseConditions(op);
    } else if (word == "G") {
        auto* op = new nodeFinderOpGlobal();
        group->AddOp(op);
        if (!getAlphaNumeric(op->m_refName))
            fail("parsing Global reference");
    } else if (word == "P") {
        auto* op = new nodeFinderOpPath();
        group->AddOp(op);
        if (!getNodePath(op->m_path))
            fail("parsing Path reference");
    } else if (word == "N") {
        // Nothing to add.
    } else if (word == "AND" || word == "OR") {
        if (!get("{"))
            fail("Expecting '{'");
        // Checked before the group is made: 64 groups may be open inside one another, and the 65th
        // raises the error.
        if (m_nesting >= kMaxGroupNesting)
            fail("groups nested too deeply");
        auto* inner = new nodeFinderOpGroup(word == "OR" ? 1 : 0);
        group->AddOp(inner);
        ++m_nesting;
        // The inner loop ends at the closing brace, because that is not a letter; the get below
        // then consumes it.
        while (parseOp(inner)) {
        }
        --m_nesting;
        if (!get("}"))
            fail("Expecting '}'");
    } else {
        fail("Invalid Op code.");
    }
    return true;
}
