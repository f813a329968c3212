package com.orrindal;

// What lies under a point of a multi-line edit, filled by the host by field name.
public class WordHitParams {
    public int wPos;
    public int lPos;
    public int startWord;
    public int endWord;
    public String word;
}
