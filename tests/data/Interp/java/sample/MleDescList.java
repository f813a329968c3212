package sample;

import com.orrindal.FontDesc;

// A list object as the multi-line edit's natives fill it: an array, the count filled and its size.
public class MleDescList {
    public FontDesc[] list;
    public int numElements;
    public int size;
}
