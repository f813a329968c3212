// The script bindings of text: the multi-line edit (MultiLineEditNatives.cpp), the single-line edit and the
// text node (EditTextNatives.cpp) and the font values (FontNatives.cpp), registered in that order by
// initClassDefsText. This header holds what they share: the result objects the bridge keeps for scripts (a
// font description and a font style, and lists of them), and the readers and writers of the value objects
// (selections, caret positions, font properties; colours and rectangles are NativeCall's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "AppFramework/GRAPHICS/Text/IFontDesc.h"
#include "AppFramework/Text/Api/TSelection.h"
#include "Interp/Native/NativeInterface.h"

class NativeCall;

namespace textnatives {

// A list of result values whose elements never move: it only grows, so a handle given out for element k keeps
// naming element k, which shows the latest value stored there (never freed memory). Storing fewer values than
// before leaves the elements past them as they were; `size` tells how many the latest store filled.
template <class T> class GrowOnlyList {
public:
    // Element k, made (default) when the list is shorter.
    T& at(size_t k) {
        while (m_elements.size() <= k)
            m_elements.emplace_back();
        return m_elements[k];
    }
    // Stores `count` values from `values` at elements 0 .. count - 1.
    template <class It> void assign(It values, size_t count) {
        for (size_t k = 0; k < count; ++k, ++values)
            at(k) = *values;
        m_filled = count;
    }
    size_t size() const { return m_filled; }
    size_t capacity() const { return m_elements.size(); }

private:
    std::deque<T> m_elements; // a deque keeps its elements in place as it grows at the back
    size_t m_filled = 0;
};

// The result objects the text natives hand to scripts by handle. The bridge owns them (they end with it);
// every call of a native overwrites its object, so a handle describes the latest call's result.
struct ScriptTextResults {
    // "getFontDesc" / "getFontStyle" of the multi-line edit, of the single-line edit class on a multi-line
    // edit, and of the text node.
    IFontDesc m_fontDesc;
    IFontStyle m_fontStyle;
    // The multi-line edit's lists: "getFontDescs", "getFontDescs2", "getFontStyles", "getFontStyles2".
    GrowOnlyList<IFontDesc> m_fontDescs;
    GrowOnlyList<IFontDesc> m_fontDescs2;
    GrowOnlyList<IFontStyle> m_fontStyles;
    GrowOnlyList<IFontStyle> m_fontStyles2;
};

// A description's float angle as scripts see it: truncated toward zero, within int's range (NaN gives 0).
int32_t angleToInt(float angle);

// The handle of a shared (or an edit's own) description or style, registered with its kind when new. `owner`
// is the handle of the object it belongs to (0: the bridge's own).
int32_t fontDescHandle(NativeInterface& bridge, const IFontDesc& desc, int32_t owner = 0);
int32_t fontStyleHandle(NativeInterface& bridge, const IFontStyle& style, int32_t owner = 0);
// Copies `value` into the bridge's shared description (style) and returns its handle.
int32_t shareFontDesc(NativeInterface& bridge, const IFontDesc& value);
int32_t shareFontStyle(NativeInterface& bridge, const IFontStyle& value);

// A "com.orrindal.TSelection" argument (null fails the call) as a range, both ends clamped to 0 .. range.
TSelection selectionArg(const NativeCall& call, uint32_t slot, int32_t range);
// A new "com.orrindal.TSelection" holding the range's begin and end; returns its reference.
int32_t newSelection(const NativeCall& call, const TSelection& selection);
// A new "com.orrindal.TCursor" holding x and y; returns its reference.
int32_t newCursor(const NativeCall& call, int32_t x, int32_t y);

// The font properties object (any class with its fields): written from a description and a style in the
// writing order ("PointSize" .. "HorzAlignment", "FontColor", "BGColor", "FontName"), and read into a
// default description and style in the reading order ("FontName" .. "FontEffectBits", the four flags winning
// over the bits, "IsBGTransparent", the alignments, the colours; a null face name or colour keeps the
// default). Every field is found before any is written; a missing field or a null object fails the call.
void writeFontProperties(const NativeCall& call, uint32_t slot, const IFontDesc& desc,
                         const IFontStyle& style);
void readFontProperties(const NativeCall& call, uint32_t slot, IFontDesc& desc, IFontStyle& style);

// Registration blocks of initClassDefsText, in its order.
void addMultiLineEditNatives(NativeInterface& bridge);
void addEditTextNatives(NativeInterface& bridge); // VisualText, then SingleLineEdit
void addFontNatives(NativeInterface& bridge);     // FontDesc, then FontStyle

} // namespace textnatives
