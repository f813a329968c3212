package sample;

import com.orrindal.FontStyle;

// A list object as the multi-line edit's natives fill it: an array, the count filled and its size.
public class MleStyleList {
    public FontStyle[] list;
    public int numElements;
    public int size;
}
