// TBase: the one interface of every element of the rich-text tree (column, row, run): reading text, editing,
// word access, caret geometry, layout and drawing. Positions and ranges are given in the receiving element's
// own coordinates; each level finds the children an operation touches and calls the same operation on them.
// A column owns its rows and a row its runs; every element is destroyed through this class.
#pragma once

#include "AppFramework/Text/Api/TSelection.h"
#include "AppFramework/Utils/tRect.h"
#include "Utils/Text/QXString.h"

class TTextRenderContext;
class TTextUpdateContext;

class TBase {
public:
    TBase() = default;
    TBase(const TBase&) = default;
    TBase& operator=(const TBase&) = default;
    virtual ~TBase() = default;

    // The whole text: the ranged GetText over (0, GetRange() + 1).
    virtual void GetText(QXString<wchar_t>& text);
    virtual void GetText(QXString<wchar_t>& text, const TSelection& range) = 0;
    virtual unsigned GetNumberOfWords() = 0;
    virtual bool GetWord(unsigned index, QXString<wchar_t>& text, TSelection& range) = 0;
    // The caret rectangle and height of `position`, seen from `origin`; may adjust the position.
    virtual void GetCursorRect(const TCursor& origin, TCursor& position, tRect<float>& rect, int& height) = 0;
    virtual void Draw(TTextRenderContext& ctx) = 0;
    virtual bool UpdateText(const TTextUpdateContext& ctx) = 0;
    virtual void Append(wchar_t c) = 0;
    virtual void Append(const QXString<wchar_t>& text) = 0;
    virtual bool Replace(const TSelection& range, const QXString<wchar_t>& text) = 0;
    virtual bool Insert(const TCursor& at, wchar_t c) = 0;
    virtual bool Insert(const TCursor& at, const QXString<wchar_t>& text) = 0;
    // The last character.
    virtual void Remove() = 0;
    virtual bool Remove(const TCursor& at) = 0;
    virtual bool Remove(const TSelection& range) = 0;
    // The extent in positions.
    virtual int GetRange() const = 0;
    // Selection adjustment hooks.
    virtual void Select(TSelection& range) = 0;
    virtual void SelectSubRange(const TSelection& range, TSelection& out) = 0;
    virtual void ShiftSelectForward(TSelection& range) = 0;
    virtual void ShiftSelectBackward(TSelection& range) = 0;
};
