package sample;

// What AudioTrack fills with a timed word.
public class WordTarget {
    public int startTimeMS = 7;
    public int endTimeMS = 7;
    public String word = "seven";
}
