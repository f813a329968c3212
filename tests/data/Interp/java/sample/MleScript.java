package sample;

import com.orrindal.Color;
import com.orrindal.FontDesc;
import com.orrindal.FontStyle;
import com.orrindal.MultiLineEdit;
import com.orrindal.Rect;
import com.orrindal.TSelection;
import com.orrindal.WordHitParams;

// A script driving a multi-line edit through the host's natives; `e` is the edit's handle.
public class MleScript {
    static TSelection sel(int a, int b) {
        TSelection s = new TSelection();
        s.m_startx = a;
        s.m_stopx = b;
        return s;
    }
    static int pair(TSelection s) { return s.m_startx * 1000 + s.m_stopx; }

    // Text
    static int setText(int e, String text, int a, int b) { MultiLineEdit.setText(e, text, sel(a, b)); return 1; }
    static int append(int e, String text) { MultiLineEdit.appendText(e, text); return 1; }
    static String text(int e) { return MultiLineEdit.getFormattedText(e, false); }
    static String textIn(int e, int a, int b, boolean both) {
        return MultiLineEdit.getFormattedTextSelection(e, sel(a, b), both);
    }
    static int formatted(int e, String text) { MultiLineEdit.setFormattedText(e, text); return 1; }
    static int markdown(int e, String text) { MultiLineEdit.setMarkdownText(e, text); return 1; }
    static int unicode(int e, int code, int index) { MultiLineEdit.setUnicodeChar(e, code, index); return 1; }
    static int version(int e) { return MultiLineEdit.getVersion(e); }

    // Styling
    static int bold(int e, boolean on, int a, int b) { MultiLineEdit.setBold(e, on, sel(a, b)); return MultiLineEdit.getBold(e, sel(a, b)); }
    static int getBold(int e, int a, int b) { return MultiLineEdit.getBold(e, sel(a, b)); }
    static int italic(int e, boolean on, int a, int b) { MultiLineEdit.setItalic(e, on, sel(a, b)); return MultiLineEdit.getItalic(e, sel(a, b)); }
    static int strike(int e, boolean on, int a, int b) { MultiLineEdit.setStrikethru(e, on, sel(a, b)); return MultiLineEdit.getStrikethru(e, sel(a, b)); }
    static int underline(int e, boolean on, int a, int b) { MultiLineEdit.setUnderline(e, on, sel(a, b)); return MultiLineEdit.getUnderline(e, sel(a, b)); }
    static int readOnly(int e, boolean on, int a, int b) { MultiLineEdit.setReadOnly(e, on, sel(a, b)); return MultiLineEdit.getReadOnly(e, sel(a, b)); }
    static int leading(int e, int v, int a, int b) { MultiLineEdit.setLeading(e, v, sel(a, b)); return 1; }
    static int ptSize(int e, int v, int a, int b) { MultiLineEdit.setPtSize(e, v, sel(a, b)); return 1; }
    static int horz(int e, int v, int a, int b) { MultiLineEdit.setHorzAlign(e, v, sel(a, b)); return 1; }
    static int vert(int e, int v) { MultiLineEdit.setVertAlign(e, v); return MultiLineEdit.getVertAlign(e); }
    static int getVert(int e) { return MultiLineEdit.getVertAlign(e); }
    static int fontName(int e, String name, int a, int b) { MultiLineEdit.setFontName(e, name, sel(a, b)); return 1; }
    static int colours(int e, int r, int g, int b, int a, int from, int to) {
        Color c = new Color();
        c.r = r; c.g = g; c.b = b; c.a = a;
        MultiLineEdit.setTextColor(e, c, sel(from, to));
        MultiLineEdit.setBGColor(e, c, sel(from, to));
        return 1;
    }
    // Two descriptions fetched into two objects: 1 when both objects hold the same handle.
    static int sharedDesc(int e, int a1, int b1, int a2, int b2) {
        FontDesc first = new FontDesc();
        FontDesc second = new FontDesc();
        MultiLineEdit.getFontDesc(e, sel(a1, b1), first);
        MultiLineEdit.getFontDesc(e, sel(a2, b2), second);
        return first.m_resource == second.m_resource ? first.m_resource : -1;
    }
    static int singleDesc(int e, int a, int b) { return MultiLineEdit.getFontDesc(e, sel(a, b), new FontDesc()); }
    static int styleHandle(int e, int a, int b) {
        FontStyle s = new FontStyle();
        int single = MultiLineEdit.getFontStyle(e, sel(a, b), s);
        return s.m_resource * 10 + single;
    }
    static int setDesc(int e, int handle, int a, int b) { MultiLineEdit.setFontDesc(e, handle, sel(a, b)); return 1; }
    static int setStyle(int e, int handle, int a, int b) { MultiLineEdit.setFontStyle(e, handle, sel(a, b)); return 1; }
    // The font properties of a range, kept for the getters below.
    static MleFontProps props;
    static int props(int e, int a, int b) {
        props = new MleFontProps();
        MultiLineEdit.getFontProperties(e, sel(a, b), props);
        return 1;
    }
    // 0 PointSize, 1 Angle, 2 Language, 3 FontEffectBits, 4-7 IsBold, IsItalic, IsUnderline, IsStrikeout,
    // 8 IsBGTransparent, 9 VertAlignment, 10 HorzAlignment, 11/12 text/background colour as 0xRRGGBBAA.
    static int prop(int k) {
        MleFontProps p = props;
        int[] v = {p.PointSize, p.Angle, p.Language, p.FontEffectBits, p.IsBold, p.IsItalic, p.IsUnderline,
                   p.IsStrikeout, p.IsBGTransparent, p.VertAlignment, p.HorzAlignment, rgba(p.FontColor),
                   rgba(p.BGColor)};
        return v[k];
    }
    static String propName() { return props.FontName; }
    static int rgba(Color c) { return c == null ? -1 : (c.r << 24) | (c.g << 16) | (c.b << 8) | c.a; }
    static int setProps(int e, int a, int b, String name, int size, int bits, int isBold) {
        MleFontProps p = new MleFontProps();
        p.FontName = name;
        p.PointSize = size;
        p.FontEffectBits = bits;
        p.IsBold = isBold;
        p.IsItalic = (bits & 2) != 0 ? 1 : 0;
        p.IsUnderline = (bits & 4) != 0 ? 1 : 0;
        p.IsStrikeout = (bits & 8) != 0 ? 1 : 0;
        p.FontColor = new Color();
        p.FontColor.a = 255;
        p.BGColor = new Color();
        MultiLineEdit.setFontProperties(e, sel(a, b), p);
        return 1;
    }
    static int setPropsInSequence(int e, int a, int b, String name) {
        MultiLineEdit.startUndoSequence(e);
        setProps(e, a, b, name, 20, 1, 1);
        MultiLineEdit.stopUndoSequence(e);
        return 1;
    }
    static int setPropsNull(int e) { MultiLineEdit.setFontProperties(e, sel(0, 1), null); return 1; }

    // Lists: the last call's list objects, read by the getters below.
    static MleRangeList ranges;
    static MleDescList descList;
    static MleStyleList styleList;
    static int descs(int e, int a, int b) {
        ranges = new MleRangeList();
        descList = new MleDescList();
        MultiLineEdit.getFontDescs(e, sel(a, b), ranges, descList);
        return 1;
    }
    static int styles(int e, int a, int b) {
        ranges = new MleRangeList();
        styleList = new MleStyleList();
        MultiLineEdit.getFontStyles(e, sel(a, b), ranges, styleList);
        return 1;
    }
    // The "2" natives into arrays of n elements; numElements starts at -7.
    static int descs2(int e, int a, int b, int n) {
        ranges = new MleRangeList();
        descList = new MleDescList();
        ranges.list = new TSelection[n];
        descList.list = new FontDesc[n];
        ranges.numElements = -7;
        descList.numElements = -7;
        MultiLineEdit.getFontDescs2(e, sel(a, b), ranges, descList);
        return 1;
    }
    static int styles2(int e, int a, int b, int n) {
        ranges = new MleRangeList();
        styleList = new MleStyleList();
        ranges.list = new TSelection[n];
        styleList.list = new FontStyle[n];
        ranges.numElements = -7;
        styleList.numElements = -7;
        MultiLineEdit.getFontStyles2(e, sel(a, b), ranges, styleList);
        return 1;
    }
    // Arrays of another class where the selections go (kind 0: descriptions, 1: ints, 2: none) or where the
    // descriptions go (kind 3: styles).
    static int descs2Wrong(int e, int kind) {
        MleDescList values = new MleDescList();
        values.list = new FontDesc[8];
        if (kind == 0) {
            MleDescList wrong = new MleDescList();
            wrong.list = new FontDesc[8];
            MultiLineEdit.getFontDescs2(e, sel(0, 9), wrong, values);
        } else if (kind == 1) {
            MleIntList wrong = new MleIntList();
            wrong.list = new int[8];
            MultiLineEdit.getFontDescs2(e, sel(0, 9), wrong, values);
        } else if (kind == 2) {
            MultiLineEdit.getFontDescs2(e, sel(0, 9), new MleRangeList(), values);
        } else {
            MleRangeList r = new MleRangeList();
            r.list = new TSelection[8];
            MleStyleList wrong = new MleStyleList();
            wrong.list = new FontStyle[8];
            MultiLineEdit.getFontDescs2(e, sel(0, 9), r, wrong);
        }
        return 1;
    }
    // Of the range list (0), the description list (1) or the style list (2): numElements, size, the array's
    // length (-1 for none).
    static int num(int l) { return l == 0 ? ranges.numElements : l == 1 ? descList.numElements : styleList.numElements; }
    static int size(int l) { return l == 0 ? ranges.size : l == 1 ? descList.size : styleList.size; }
    static int length(int l) {
        if (l == 0) return ranges.list == null ? -1 : ranges.list.length;
        if (l == 1) return descList.list == null ? -1 : descList.list.length;
        return styleList.list == null ? -1 : styleList.list.length;
    }
    // Element k of the range list as begin * 1000 + end, -1 for null.
    static int rangeAt(int k) {
        TSelection s = ranges.list[k];
        return s == null ? -1 : pair(s);
    }
    // Element k of a value list: its handle, -1 for null.
    static int descAt(int k) { FontDesc d = descList.list[k]; return d == null ? -1 : d.m_resource; }
    static int styleAt(int k) { FontStyle d = styleList.list[k]; return d == null ? -1 : d.m_resource; }
    // The alignments of the rows a range touches as decimal digits after their count; the ranges go to list 0.
    static int horzAligns(int e, int a, int b) {
        ranges = new MleRangeList();
        int[] aligns = MultiLineEdit.getHorzAlign(e, sel(a, b), ranges);
        int out = aligns.length;
        for (int i = 0; i < aligns.length; ++i)
            out = out * 10 + aligns[i];
        return out;
    }

    // Undo
    static int levels(int e, int n) { MultiLineEdit.setMaxUndoLevels(e, n); return MultiLineEdit.getMaxUndoLevels(e); }
    static int getLevels(int e) { return MultiLineEdit.getMaxUndoLevels(e); }
    static int undo(int e) { MultiLineEdit.undo(e); return 1; }
    static int redo(int e) { MultiLineEdit.redo(e); return 1; }
    static int clearUndo(int e) { MultiLineEdit.clearUndo(e); return 1; }
    static int startSeq(int e) { MultiLineEdit.startUndoSequence(e); return 1; }
    static int stopSeq(int e) { MultiLineEdit.stopUndoSequence(e); return 1; }

    // Words, lines, highlight, geometry
    static String word(int e, int n) { return MultiLineEdit.getWord(e, n); }
    static String line(int e, int n, boolean rows) { return MultiLineEdit.getLine(e, n, rows); }
    static int lines(int e, boolean rows) { return MultiLineEdit.getNumLines(e, rows); }
    static int words(int e) { return MultiLineEdit.getNumWords(e); }
    static int wordRange(int e, int n) { return pair(MultiLineEdit.getSelectionForWord(e, n)); }
    static int lineRange(int e, int n, boolean rows) { return pair(MultiLineEdit.getSelectionForLine(e, n, rows)); }
    static int highlight(int e, int n) { return MultiLineEdit.highlightWord(e, n) * 1000 + MultiLineEdit.getHighlightedWord(e); }
    static int highlighted(int e) { return pair(MultiLineEdit.getHighlightedSelection(e)); }
    static int highlightSel(int e, int a, int b) { MultiLineEdit.highlightSelection(e, sel(a, b)); return highlighted(e); }
    static int reflow(int e) {
        MultiLineEdit.ignoreReflow(e);
        MultiLineEdit.forceUpdate(e);
        return MultiLineEdit.ignoringReflow(e);
    }
    static Rect[] rects;
    static int location(int e, int a, int b) {
        rects = new Rect[] {MultiLineEdit.getSelectionLocation(e, sel(a, b))};
        return 1;
    }
    static int locations(int e, int a, int b) {
        rects = MultiLineEdit.getSelectionLocations(e, sel(a, b));
        return rects.length;
    }
    // Side s (0 left, 1 top, 2 right, 3 bottom) of rectangle k, truncated.
    static int side(int k, int s) {
        Rect r = rects[k];
        float[] v = {r.left, r.top, r.right, r.bottom};
        return (int) v[s];
    }
    static WordHitParams hit;
    // The call's result; the fields by the getters below.
    static int hit(int e, int x, int y) {
        hit = new WordHitParams();
        hit.wPos = 5; hit.lPos = 5; hit.startWord = 5; hit.endWord = 5; hit.word = "old";
        return MultiLineEdit.hitTestPoint(e, x, y, hit);
    }
    static int hitField(int k) { int[] v = {hit.wPos, hit.lPos, hit.startWord, hit.endWord}; return v[k]; }
    static String hitWord() { return hit.word; }
    static int constraints(int e, int a, int b, int c, int d) { MultiLineEdit._setSizeToConstraints(e, a, b, c, d); return 1; }
    static int clip(int e, int seq, int trans, int w) { MultiLineEdit.playWordClip(e, seq, trans, w); return 1; }
}
