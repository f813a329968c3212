package sample;

import com.orrindal.Color;
import com.orrindal.FontDesc;
import com.orrindal.FontStyle;
import com.orrindal.Rect;
import com.orrindal.SingleLineEdit;
import com.orrindal.TCursor;
import com.orrindal.TSelection;
import com.orrindal.VisualText;

// A script driving edits, text nodes and font values through the host's natives.
public class TextScript {
    static TSelection sel(int start, int stop) {
        TSelection s = new TSelection();
        s.m_startx = start;
        s.m_stopx = stop;
        return s;
    }
    static Color color(int r, int g, int b, int a) {
        Color c = new Color();
        c.r = r; c.g = g; c.b = b; c.a = a;
        return c;
    }
    // A colour as one int: r, g, b, a in bytes from the top.
    static int packed(Color c) { return (c.r << 24) | (c.g << 16) | (c.b << 8) | c.a; }

    static float side(Rect r, int which) { return which == 0 ? r.left : which == 1 ? r.top : which == 2 ? r.right : r.bottom; }
    // A field of a font properties object: 0 PointSize, 1 Angle, 2 Language, 3 FontEffectBits, 4 the four flags
    // as bits 1, 2, 4, 8, 5 IsBGTransparent, 6 HorzAlignment, 7 VertAlignment, 8 and 9 the colours packed.
    static int prop(MleFontProps p, int which) {
        if (which == 0) return p.PointSize;
        if (which == 1) return p.Angle;
        if (which == 2) return p.Language;
        if (which == 3) return p.FontEffectBits;
        if (which == 4) return p.IsBold | (p.IsItalic << 1) | (p.IsUnderline << 2) | (p.IsStrikeout << 3);
        if (which == 5) return p.IsBGTransparent;
        if (which == 6) return p.HorzAlignment;
        if (which == 7) return p.VertAlignment;
        return packed(which == 8 ? p.FontColor : p.BGColor);
    }
    // A font properties object with red text on a blue background; the other flags follow `bits`.
    static MleFontProps props(String name, int size, int angle, int bits, int bold, int transparent, int horz, int vert) {
        MleFontProps p = new MleFontProps();
        p.FontName = name;
        p.PointSize = size;
        p.Angle = angle;
        p.FontEffectBits = bits;
        p.IsBold = bold;
        p.IsItalic = (bits >> 1) & 1;
        p.IsUnderline = (bits >> 2) & 1;
        p.IsStrikeout = (bits >> 3) & 1;
        p.IsBGTransparent = transparent;
        p.HorzAlignment = horz;
        p.VertAlignment = vert;
        p.FontColor = color(255, 0, 0, 255);
        p.BGColor = color(0, 0, 255, 128);
        return p;
    }

    // SingleLineEdit
    static int setText(int e, String text) { SingleLineEdit.setText(e, text); return 1; }
    static String getText(int e) { return SingleLineEdit.getText(e); }
    // A text with a character above U+FFFF written as a constant (javac stores its two surrogate halves).
    static int setAstral(int e) { SingleLineEdit.setText(e, "a\uD83D\uDE00b"); return 1; }
    static int maxChars(int e, int n) { SingleLineEdit.setMaxNumChars(e, n); return SingleLineEdit.getMaxNumChars(e); }
    static boolean readOnly(int e, boolean on) { SingleLineEdit.setReadOnly(e, on); return SingleLineEdit.isReadOnly(e); }
    static int editDesc(int e) { return SingleLineEdit.getFontDesc(e); }
    static int setEditDesc(int e, int d) { SingleLineEdit.setFontDesc(e, d); return 1; }
    static int editStyle(int e) { return SingleLineEdit.getFontStyle(e); }
    static int setEditStyle(int e, int s) { SingleLineEdit.setFontStyle(e, s); return 1; }
    static int cursor(int e, int at) { SingleLineEdit.moveCursor(e, at); return SingleLineEdit.getCursor(e); }
    static int scroll(int e, int x, int y) {
        TCursor c = new TCursor();
        c.x = x; c.y = y;
        SingleLineEdit.scrollTo(e, c);
        TCursor out = SingleLineEdit.getScroll(e);
        return out.x * 1000 + out.y;
    }
    static int scrollNull(int e) { SingleLineEdit.scrollTo(e, null); return 1; }
    static int range(int e) { return SingleLineEdit.getRange(e); }
    static int select(int e, int start, int stop) {
        SingleLineEdit.setSelection(e, sel(start, stop));
        TSelection s = SingleLineEdit.getSelection(e);
        return s.m_startx * 1000 + s.m_stopx;
    }
    static int selectNull(int e) { SingleLineEdit.setSelection(e, null); return 1; }
    static float editBox(int e, int start, int stop, int which) { return side(SingleLineEdit.getSelectionLocation(e, sel(start, stop)), which); }
    static int editHighlight(int e, int r, int g, int b, int a) {
        SingleLineEdit edit = new SingleLineEdit(e);
        edit.setAutoHLTextColor(color(r, g, b, a));
        edit.setAutoHLBGColor(color(a, b, g, r));
        return packed(edit.getAutoHLTextColor()) ^ ~packed(edit.getAutoHLBGColor());
    }
    static int editTextHighlight(int e) { return packed(new SingleLineEdit(e).getAutoHLTextColor()); }
    static int editBGHighlight(int e) { return packed(new SingleLineEdit(e).getAutoHLBGColor()); }
    static int editProp(int e, int which) { MleFontProps p = new MleFontProps(); SingleLineEdit.getFontProperties(e, p); return prop(p, which); }
    static String editPropName(int e) { MleFontProps p = new MleFontProps(); SingleLineEdit.getFontProperties(e, p); return p.FontName; }
    static int setEditProps(int e, String name, int size, int angle, int bits, int bold, int transparent, int horz, int vert) {
        SingleLineEdit.setFontProperties(e, props(name, size, angle, bits, bold, transparent, horz, vert));
        return 1;
    }
    static int editPropsNull(int e) { SingleLineEdit.setFontProperties(e, null); return 1; }

    // VisualText
    static int setNodeText(int n, String text) { VisualText.setText(n, text); return 1; }
    static String nodeText(int n) { return VisualText.getText(n); }
    static int nodeDesc(int n) { return VisualText.getFontDesc(n); }
    static int setNodeDesc(int n, int d) { VisualText.setFontDesc(n, d); return 1; }
    static int nodeStyle(int n) { return VisualText.getFontStyle(n); }
    static int setNodeStyle(int n, int s) { VisualText.setFontStyle(n, s); return 1; }
    static int place(int n, float x, float y) { VisualText.setLocation(n, x, y); return 1; }
    static float locationX(int n) { return VisualText.getLocation(n).x; }
    static float locationY(int n) { return VisualText.getLocation(n).y; }
    static int x(int n) { return VisualText.getX(n); }
    static int y(int n) { return VisualText.getY(n); }
    // The width stored in element 0 of an array of `length` (-1: a null array) times 1000, plus the height.
    static int dimensions(int n, int length) {
        int[] out = length < 0 ? null : new int[length];
        int h = VisualText.getTextDimensions(n, out);
        return out[0] * 1000 + h;
    }
    static int nodeSelect(int n, int start, int stop) {
        VisualText.setSelection(n, sel(start, stop));
        TSelection s = VisualText.getSelection(n);
        return s.m_startx * 1000 + s.m_stopx;
    }
    static int nodeHighlight(int n, int r, int g, int b, int a) {
        VisualText.setAutoHLTextColor(n, color(r, g, b, a));
        VisualText.setAutoHLBGColor(n, color(a, b, g, r));
        return packed(VisualText.getAutoHLTextColor(n)) ^ ~packed(VisualText.getAutoHLBGColor(n));
    }
    static float nodeBox(int n, int start, int stop, int which) { return side(VisualText.getSelectionLocation(n, sel(start, stop)), which); }
    static int nodeProp(int n, int which) { MleFontProps p = new MleFontProps(); VisualText.getFontProperties(n, p); return prop(p, which); }
    static String nodePropName(int n) { MleFontProps p = new MleFontProps(); VisualText.getFontProperties(n, p); return p.FontName; }
    static int setNodeProps(int n, String name, int size, int angle, int bits, int bold, int transparent, int horz, int vert) {
        VisualText.setFontProperties(n, props(name, size, angle, bits, bold, transparent, horz, vert));
        return 1;
    }

    // FontDesc
    static String fontName(int d) { return FontDesc.getFontName(d); }
    static int setFontName(int d, String name) { FontDesc.setFontName(d, name); return 1; }
    static int pointSize(int d, int size) { FontDesc.setPointSize(d, size); return FontDesc.getPointSize(d); }
    static int angle(int d, int a) { FontDesc.setAngle(d, a); return FontDesc.getAngle(d); }
    static int getAngle(int d) { return FontDesc.getAngle(d); }
    static int language(int d, int l) { FontDesc.setLanguage(d, l); return FontDesc.getLanguage(d); }
    static int leading(int d, int l) { FontDesc.setLeading(d, l); return FontDesc.getLeading(d); }
    static int effects(int d, int bits) { FontDesc.setFontEffectBits(d, bits); return FontDesc.getFontEffectBits(d); }
    static int getEffects(int d) { return FontDesc.getFontEffectBits(d); }
    // The four flags as bits 1, 2, 4 and 8.
    static int flags(int d) {
        return (FontDesc.isBold(d) ? 1 : 0) | (FontDesc.isItalic(d) ? 2 : 0) | (FontDesc.isUnderline(d) ? 4 : 0) |
               (FontDesc.isStrikeout(d) ? 8 : 0);
    }
    // Sets one flag (1 bold, 2 italic, 4 underline, 8 strike-out) and answers the effect bits.
    static int setFlag(int d, int which, boolean on) {
        if (which == 1) FontDesc.setBold(d, on);
        if (which == 2) FontDesc.setItalic(d, on);
        if (which == 4) FontDesc.setUnderline(d, on);
        if (which == 8) FontDesc.setStrikeout(d, on);
        return FontDesc.getFontEffectBits(d);
    }

    // FontStyle
    static int textColor(int s, int r, int g, int b, int a) { FontStyle.setTextColor(s, color(r, g, b, a)); return packed(FontStyle.getTextColor(s)); }
    static int bgColor(int s, int r, int g, int b, int a) { FontStyle.setBGColor(s, color(r, g, b, a)); return packed(FontStyle.getBGColor(s)); }
    static int getTextColor(int s) { return packed(FontStyle.getTextColor(s)); }
    static int getBGColor(int s) { return packed(FontStyle.getBGColor(s)); }
    static int textColorNull(int s) { FontStyle.setTextColor(s, null); return 1; }
    static boolean transparent(int s, boolean on) { FontStyle.setBGTransparency(s, on); return FontStyle.isBGTransparent(s); }
    static boolean isTransparent(int s) { return FontStyle.isBGTransparent(s); }
    static int align(int s, int h, int v) {
        FontStyle.setTextAlignment(s, h, v);
        return FontStyle.getHorzAlignment(s) * 100 + FontStyle.getVertAlignment(s);
    }
}
