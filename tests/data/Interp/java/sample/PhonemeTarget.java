package sample;

// What AudioTrack fills with a timed phoneme.
public class PhonemeTarget {
    public int startTimeMS = 7;
    public int endTimeMS = 7;
    public int phoneme = 7;
}
