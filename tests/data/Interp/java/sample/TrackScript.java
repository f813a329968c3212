package sample;

import com.orrindal.AudioTrack;

// A script driving an audio track through the host's natives; look-ups leave what they found in the statics.
public class TrackScript {
    static int start;
    static int end;
    static int code;
    static String word;

    static int volume(int t, int v) { AudioTrack.setVolume(t, v); return AudioTrack.getVolume(t); }
    static int pan(int t, int v) { AudioTrack.setPan(t, v); return AudioTrack.getPan(t); }
    static int frequency(int t, int v) { AudioTrack.setFrequency(t, v); return AudioTrack.getFrequency(t); }
    static int startTime(int t, int v) { AudioTrack.setStartTime(t, v); return AudioTrack.getStartTime(t); }
    static int endTime(int t, int v) { AudioTrack.setEndTime(t, v); return AudioTrack.getEndTime(t); }
    static int silenceStart(int t, int v) {
        AudioTrack.setSilenceStartTime(t, v);
        return AudioTrack.getSilenceStartTime(t);
    }
    static int silenceEnd(int t, int v) {
        AudioTrack.setSilenceEndTime(t, v);
        return AudioTrack.getSilenceEndTime(t);
    }
    static int totalTime(int t) { return AudioTrack.getTotalTime(t); }
    static int voiceSpeed(int t, int v) { AudioTrack.setVoiceSpeed(t, v); return v; }
    static int actor(int t, int a) { AudioTrack.setActor(t, a); return 1; }
    static int play(int t) { AudioTrack.play(t); return 1; }
    static int stop(int t) { AudioTrack.stop(t); return 1; }
    static int pause(int t) { AudioTrack.pause(t); return 1; }
    static int resume(int t) { AudioTrack.resume(t); return 1; }
    static int chunk(int t, int from, int to) { AudioTrack.playChunk(t, from, to); return 1; }
    static int currentPhoneme(int t) { return AudioTrack._getCurrentPhoneme(t); }
    static int phonemes(int t) { return AudioTrack._getNumberOfPhonemes(t); }
    static int words(int t) { return AudioTrack._getNumberOfWords(t); }
    static String currentWord(int t) { return AudioTrack._getCurrentWord(t); }
    static String viseme(int code) { return AudioTrack.mapPhonemeToViseme(code); }

    static boolean phonemeAt(int t, int at, boolean byTime) {
        PhonemeTarget p = new PhonemeTarget();
        boolean found = byTime ? AudioTrack._getPhonemeAtTime(t, at, p) : AudioTrack._getPhonemeAtIndex(t, at, p);
        start = p.startTimeMS;
        end = p.endTimeMS;
        code = p.phoneme;
        return found;
    }
    static boolean wordAt(int t, int at, boolean byTime) {
        WordTarget w = new WordTarget();
        boolean found = byTime ? AudioTrack._getWordAtTime(t, at, w) : AudioTrack._getWordAtIndex(t, at, w);
        start = w.startTimeMS;
        end = w.endTimeMS;
        word = w.word;
        return found;
    }
    // A word target has no "phoneme" field.
    static boolean phonemeIntoWordTarget(int t) { return AudioTrack._getPhonemeAtIndex(t, 0, new WordTarget()); }
    static int start() { return start; }
    static int end() { return end; }
    static int code() { return code; }
    static String word() { return word; }
}
