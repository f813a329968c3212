package com.orrindal;

// What lies under a point of a multi-line text field: word number, letter, the word's range and text.
public class WordHitParams {
    public int wPos;
    public int lPos;
    public int startWord;
    public int endWord;
    public String word;

    public WordHitParams() {}
}
