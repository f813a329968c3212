// MLEApplyMarkdownFormattedText: styled text written in a small markup, applied to a multi-line edit as one
// text insertion plus bold, italic, strike-through, colour and point-size commands over ranges of it.
//   *a* or _a_ italic, **a** or __a__ bold, ~a~ or ~~a~~ strike-through, one to six # a heading up to the next
//   line feed, \word ... \ a background colour and /word ... / a text colour, where word is one of sixteen
//   colour names or x and six hexadecimal digits.
// Marker characters inside a word (snake_case) are text, and so is a slash or backslash word that names no
// colour (and/or). The translation happens at construction; executing runs the generated commands through
// the edit, which records each of them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "AppFramework/Text/Edit/MleCommandTarget.h"

class MLEApplyMarkdownFormattedText : public MLECommand {
public:
    struct MarkdownToken_t {
        QXString<wchar_t> text;
        int32_t kind = 0;
        int32_t position = 0;
        // Appends a symbol; the first symbol of an empty token decides its kind.
        void addSym(const QXString<wchar_t>& symbol);
    };
    struct ColorToken_t : MarkdownToken_t {
        IRGB color{IRGB(0xFF000000u)};
        // Whether the word (without its slash) names a colour: one of the table's names in any case, or x and
        // six hexadecimal digits.
        static bool IsColorWord(const QXString<wchar_t>& word);
        // The colour of a word IsColorWord accepts; opaque black otherwise.
        static IRGB WordToRGB(const QXString<wchar_t>& word);
        // The colour of a table name in any case; opaque black for any other word (nothing is added).
        void ColorToRGB(const QXString<wchar_t>& name);
    };
    struct ColorName {
        const wchar_t* name;
        uint32_t value;
    };
    // The sixteen colour names and their values (alpha, red, green, blue from the top byte down).
    static const ColorName s_colorTable[16];

    // What a markup text becomes: the plain text and the styles over ranges of it.
    enum StyleKind : int32_t { kBold, kItalic, kStrikethru, kBGColor, kTextColor, kPtSize };
    struct StyleRange {
        StyleKind kind;
        TSelection range;
        uint32_t value; // the colour's packed value, or the point size
    };
    struct Translation {
        QXString<wchar_t> text;
        std::vector<StyleRange> styles; // in the order their commands run
    };

    // Empties the edit's text through a recorded command (inside an open undo sequence it is part of the same
    // step) and translates the text into commands.
    MLEApplyMarkdownFormattedText(MleCommandTarget* target, const QXString<wchar_t>& text);

    // The tokens of a markup text, in text order.
    static std::vector<MarkdownToken_t> tokenize(const QXString<wchar_t>& source);
    // The plain text and style ranges of the tokens; every range lies inside the plain text.
    static Translation translate(const std::vector<MarkdownToken_t>& tokens, const QXString<wchar_t>& source);

    const std::vector<MarkdownToken_t>& tokens() const { return m_tokens; }
    size_t generatedCount() const { return m_generated.size(); }

protected:
    // Runs every generated command through the edit, which records it; the AND of their results.
    bool ExecuteImplementation() override;
    // The generated commands are undo entries of their own.
    bool UndoImplementation() override { return true; }
    bool RedoImplementation() override { return true; }

private:
    void genMLECommands();

    std::vector<MarkdownToken_t> m_tokens;
    QXString<wchar_t> m_source;
    MleCommandTarget* m_target;
    // Owned until each is handed to the edit; a command never executed is destroyed with this one.
    std::vector<std::unique_ptr<MLECommand>> m_generated;
};
