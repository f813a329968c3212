// IVisualText: the scene node that shows one line of text in one font and one style. Its rectangle follows
// the measured size of the text (plus a margin of 2) around the centre it is given, unless the node is sized
// to an enclosing actor; it keeps a selection painted in two highlight colours, measures itself through the
// font renderer of the graphics system's commune (cached until the text, font or style changes) and draws
// either upright at whole pixels with its point size scaled by the transform, or, when rotation is allowed,
// through its full transform. Its font and style live in the scene file's shared tables; its record stores
// their ids. Active text nodes register with the automation manager when the configuration allows it.
#pragma once

#include "AppFramework/Framework/Visuals/AVisualRect.h"
#include "AppFramework/GRAPHICS/Paint/IRGB.h"
#include "AppFramework/GRAPHICS/Text/IFontDesc.h"
#include "AppFramework/Text/Api/TSelection.h"

class APrimitiveRendererFont;

// The text of a text node with its font and style, and their measured size.
struct TextMetrics {
    QXString<char> m_text;
    IFontStyle m_style;
    IFontDesc m_fontDesc;
    bool m_dirty = true;
    float m_leftOverhang = 0.0f;  // ink left of the text's origin, never negative
    float m_rightOverhang = 0.0f; // ink past the last advance, never negative
    float m_textWidth = 0.0f;     // advance width + 2
    float m_totalWidth = 0.0f;    // m_textWidth + both overhangs
    float m_height = 0.0f;        // line height + 2

    // Empty text, default style and font, dirty, measurements 0.
    void Reset();
    // Measures through the font renderer of the graphics system's commune when dirty; without a commune the
    // measurements stay 0 and still count as done.
    void updateMetrics();
};

class IVisualText : public AVisualRect {
public:
    // Bit of the class word: drawn through the full transform ("AllowRotation"). kTextSizeToContent (sized
    // to the text) is the visual's own.
    static constexpr uint16_t kTextAllowRotation = 0x2000;

    explicit IVisualText(const char* name = nullptr);
    // Copies the rectangle visual, the selection, the colours, the text with its measurements and the font
    // scale; the drawing geometry waits for the next bounds pass.
    IVisualText(const IVisualText& other);
    IVisualText& operator=(const IVisualText&) = delete;
    ~IVisualText() override;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new IVisualText()); }
    ISceneGNode* Clone() const override { return new IVisualText(*this); }

    // Text, font, style, selection, highlight colours.
    virtual void SetText(const QXString<char>& text);
    QXString<char> GetText() const { return m_metrics.m_text; }
    void SetFontDesc(IFontDesc& desc);
    void SetFontStyle(IFontStyle& style);
    const IFontDesc& GetFontDesc() const { return m_metrics.m_fontDesc; }
    const IFontStyle& GetFontStyle() const { return m_metrics.m_style; }
    // Stores the selection with both ends clamped to 0 .. the text's length in characters.
    void SetSelection(const TSelection& selection);
    void GetSelection(TSelection& out) const { out = m_selection; }
    void SetAutoHLTextColor(const IRGB& color);
    void SetAutoHLBGColor(const IRGB& color);
    const IRGB& GetAutoHLTextColor() const { return m_autoHLTextColor; }
    const IRGB& GetAutoHLBGColor() const { return m_autoHLBGColor; }
    bool AllowsRotation() const { return (m_subclassWord & kTextAllowRotation) != 0; }
    void SetAllowRotation(bool allow);
    // The box of the characters of `sel` (ends ordered and clamped to the text) relative to the text's
    // start, at the unscaled font: (x, 0, x + width, line height); all 0 for an empty range.
    void GetSelectionLocation(const TSelection& sel, tRect<float>& out);
    // The measurements, brought up to date.
    const TextMetrics& GetMetrics();

    // Drawing state of the last bounds pass.
    float GetFontScale() const { return m_fontScale; }
    const tPoint<int>& GetDrawPos() const { return m_drawPos; }
    const tPoint<float>& GetOrigin() const { return m_origin; }

    // Size-and-move overrides.
    void SetSize(float, float, bool) override {}
    void SetPositionLocked(PosLocked_t locked) override;
    void SetDimensionLocked(DimsLocked_t locked) override;
    SizingOption GetSizeTo() const override;
    void SetSizeTo(SizingOption option) override;
    // Takes the requested size only when sized to an enclosing actor; otherwise the text's own size,
    // centred on the request on each axis unless that axis is locked (and the locks count).
    bool SetWorldRect(const tRect<float>& rect, bool ignoreLocks) override;
    bool SizeRectToActor(ISceneGNode* actor) override;
    void calcLocalBounds(const ITransform2d& xform) override;

    // Node base overrides.
    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void RegisterSharedResources(FileBase& fb) override;
    bool DrawTraversal(IDrawContext& ctx) override;
    void onActiveTraversal(bool active) override;
    void Visit(IVisitor& visitor) override;
    void Dump(int) override {}
    bool Validate() override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;

private:
    // The upright box of the finalized rectangle under `xform`: its transformed width rounded, the height
    // scaled alike, at the transformed centre; the text's origin in it and the scale of the point size.
    void CalcUprightWorldMetrics(const ITransform2d& xform, tRect<float>& world, tPoint<float>& origin,
                                 float& scale);
    bool takesRequestedSize() const;
    // Draws `count` characters at `p` from the text's start, moved by the context's pixel `offset`.
    void drawTextWithOffsets(const wchar_t* text, unsigned count, const tPoint<float>& p,
                             const tPoint<int>& offset, APrimitiveRendererFont& renderer);
    // Text, font or style changed: re-measure, refit the rectangle, report, redraw.
    void onTextLayoutChanged(const _data_member_info* reported);

    TSelection m_selection;
    IRGB m_autoHLTextColor{0, 0, 0, 255};
    IRGB m_autoHLBGColor{255, 255, 0, 255};
    TextMetrics m_metrics;
    tPoint<float> m_origin;
    tPoint<int> m_drawPos;
    float m_fontScale = 1.0f;
    ITransform2d m_drawXform;
    // What the last draw drew, kept for the next: the text it was made from, its characters as drawn (line
    // breaks shown as spaces, widened) and the font asked of the renderer. A frame that redraws an unchanged
    // text allocates nothing.
    QXString<char> m_drawnFrom;
    QXString<wchar_t> m_drawnWide;
    bool m_drawnValid = false;
    IFontDesc m_drawFont;
};
