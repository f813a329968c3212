package com.orrindal;

// A multi-line text field (its handle first): its text, styles of its ranges, words, lines and undo.
public class MultiLineEdit {
    public static native void appendText(int multiLineEdit, String text);
    public static native int getFontDesc(int multiLineEdit, TSelection sel, FontDesc fontDescriptionObject);
    public static native void setFontDesc(int multiLineEdit, int fontDescriptionHandle, TSelection sel);
    public static native int getFontStyle(int multiLineEdit, TSelection sel, FontStyle fontStyleObject);
    public static native void setFontStyle(int multiLineEdit, int fontStyleHandle, TSelection sel);
    public static native void getFontStyles(int multiLineEdit, TSelection sel, Object listOfSelections,
                                            Object listOfFontStyles);
    public static native void getFontStyles2(int multiLineEdit, TSelection sel, Object listOfSelections,
                                             Object listOfFontStyles);
    public static native void getFontDescs(int multiLineEdit, TSelection sel, Object listOfSelections,
                                           Object listOfFontDescriptions);
    public static native void getFontDescs2(int multiLineEdit, TSelection sel, Object listOfSelections,
                                            Object listOfFontDescriptions);
    public static native void setReadOnly(int multiLineEdit, boolean flag, TSelection sel);
    public static native int getReadOnly(int multiLineEdit, TSelection sel);
    public static native void setMaxUndoLevels(int multiLineEdit, int count);
    public static native int getMaxUndoLevels(int multiLineEdit);
    public static native void undo(int multiLineEdit);
    public static native void redo(int multiLineEdit);
    public static native void clearUndo(int multiLineEdit);
    public static native void startUndoSequence(int multiLineEdit);
    public static native void stopUndoSequence(int multiLineEdit);
    public static native void setBold(int multiLineEdit, boolean flag, TSelection sel);
    public static native int getBold(int multiLineEdit, TSelection sel);
    public static native void setItalic(int multiLineEdit, boolean flag, TSelection sel);
    public static native int getItalic(int multiLineEdit, TSelection sel);
    public static native void setStrikethru(int multiLineEdit, boolean flag, TSelection sel);
    public static native int getStrikethru(int multiLineEdit, TSelection sel);
    public static native void setUnderline(int multiLineEdit, boolean flag, TSelection sel);
    public static native int getUnderline(int multiLineEdit, TSelection sel);
    public static native void setLeading(int multiLineEdit, int leading, TSelection sel);
    public static native void setBGColor(int multiLineEdit, Color colourObject, TSelection sel);
    public static native void setTextColor(int multiLineEdit, Color colourObject, TSelection sel);
    public static native void setFontName(int multiLineEdit, String text, TSelection sel);
    public static native void setPtSize(int multiLineEdit, int pointSize, TSelection sel);
    public static native void setHorzAlign(int multiLineEdit, int alignment, TSelection sel);
    public static native void setVertAlign(int multiLineEdit, int alignment);
    public static native int getVertAlign(int multiLineEdit);
    public static native int[] getHorzAlign(int multiLineEdit, TSelection sel, Object listOfSelections);
    public static native int highlightWord(int multiLineEdit, int wordNumber);
    public static native int getHighlightedWord(int multiLineEdit);
    public static native TSelection getHighlightedSelection(int multiLineEdit);
    public static native int ignoringReflow(int multiLineEdit);
    public static native void ignoreReflow(int multiLineEdit);
    public static native TSelection getSelectionForWord(int multiLineEdit, int wordNumber);
    public static native TSelection getSelectionForLine(int multiLineEdit, int lineNumber, boolean flag);
    public static native void highlightSelection(int multiLineEdit, TSelection sel);
    public static native void playWordClip(int multiLineEdit, int sequenceHandle, int value, int wordNumber);
    public static native void setFormattedText(int multiLineEdit, String text);
    public static native String getFormattedText(int multiLineEdit, boolean flag);
    public static native String getFormattedTextSelection(int multiLineEdit, TSelection sel, boolean flag);
    public static native int getNumLines(int multiLineEdit, boolean flag);
    public static native int getNumWords(int multiLineEdit);
    public static native String getLine(int multiLineEdit, int lineNumber, boolean flag);
    public static native String getWord(int multiLineEdit, int wordNumber);
    public static native Rect getSelectionLocation(int multiLineEdit, TSelection sel);
    public static native Rect[] getSelectionLocations(int multiLineEdit, TSelection sel);
    public static native void setText(int multiLineEdit, String text, TSelection sel);
    public static native int hitTestPoint(int multiLineEdit, int x, int y, WordHitParams wordHitObject);
    public static native void forceUpdate(int multiLineEdit);
    public static native void setUnicodeChar(int multiLineEdit, int characterCode, int characterIndex);
    public static native int getVersion(int multiLineEdit);
    public static native void getFontProperties(int multiLineEdit, TSelection sel,
                                                Object fontPropertiesObject);
    public static native void setFontProperties(int multiLineEdit, TSelection sel,
                                                Object fontPropertiesObject);
    public static native void _setSizeToConstraints(int multiLineEdit, int minimumWidth, int maximumWidth,
                                                    int minimumRows, int maximumRows);
    public static native void setMarkdownText(int multiLineEdit, String text);
}
