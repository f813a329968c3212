package com.orrindal;

// The host methods on text nodes that the scripts call; the first argument is the text node.
public class VisualText {
    public static native void setText(int text, String value);
    public static native String getText(int visualText);
    public static native int getFontDesc(int visualText);
    public static native void setFontDesc(int visualText, int fontDescriptionHandle);
    public static native int getFontStyle(int visualText);
    public static native void setFontStyle(int visualText, int fontStyleHandle);
    public static native void setLocation(int visualText, float x, float y);
    public static native Point2d getLocation(int visualText);
    public static native int getTextDimensions(int visualText, int[] array);
    public static native int getX(int visualText);
    public static native int getY(int visualText);
    public static native void setSelection(int visualText, TSelection selectionObject);
    public static native TSelection getSelection(int visualText);
    public static native void setAutoHLTextColor(int visualText, Color colourObject);
    public static native Color getAutoHLTextColor(int visualText);
    public static native void setAutoHLBGColor(int visualText, Color colourObject);
    public static native Color getAutoHLBGColor(int visualText);
    public static native Rect getSelectionLocation(int visualText, TSelection selectionObject);
    public static native void getFontProperties(int visualText, Object fontPropertiesObject);
    public static native void setFontProperties(int visualText, Object fontPropertiesObject);
}
