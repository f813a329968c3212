package sample;

import com.orrindal.TSelection;

// A list object as the multi-line edit's natives fill it: an array, the count filled and its size.
public class MleRangeList {
    public TSelection[] list;
    public int numElements;
    public int size;
}
