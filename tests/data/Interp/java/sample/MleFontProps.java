package sample;

import com.orrindal.Color;

// A font properties object: one font description and one font style, flattened.
public class MleFontProps {
    public String FontName;
    public int PointSize;
    public int Angle;
    public int Language;
    public int FontEffectBits;
    public int IsBold;
    public int IsItalic;
    public int IsUnderline;
    public int IsStrikeout;
    public int IsBGTransparent;
    public int HorzAlignment;
    public int VertAlignment;
    public Color FontColor;
    public Color BGColor;
}
