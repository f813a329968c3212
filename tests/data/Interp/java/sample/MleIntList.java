package sample;

// A list object as the multi-line edit's natives fill it: an array, the count filled and its size.
public class MleIntList {
    public int[] list;
    public int numElements;
    public int size;
}
