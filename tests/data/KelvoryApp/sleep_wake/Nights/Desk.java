package Nights;

import com.orrindal.AudioChannel;
import com.orrindal.AudioEngine;
import com.orrindal.Scene;
import com.orrindal.Sys;

// The desk of a spoken lesson that the machine's sleep interrupts: it brings the lesson in beside itself and,
// on its updates at most every fifth of a second, logs the lesson's clock and how many channels of the mixer
// sound: "lesson: time=<ms> sounding=<n>". While the runtime is paused no update runs, so nothing is logged.
public class Desk {
    static final String kDigits = "0123456789";

    boolean started = false;
    int lastLog = 0;

    public Desk(int scene) {
        Sys.downloadScene(this, "Nights.Speech");
    }

    public void onSceneLoaded(Scene lesson) {
        Scene.submit(Speech.node);
        Sys.println("lesson: started");
        started = true;
    }

    public void tick(int node) {
        int now = Sys.getTime();
        if (!started || now - lastLog < 200)
            return;
        lastLog = now;
        String line = "lesson: time=".concat(text(Scene.getSimulationTime(Speech.node)));
        Sys.println(line.concat(" sounding=").concat(text(sounding())));
    }

    static String text(int value) {
        if (value < 0)
            return "-".concat(text(-value));
        String digits = kDigits.substring(value % 10, value % 10 + 1);
        return value < 10 ? digits : text(value / 10).concat(digits);
    }

    // The channels of the mixer that play.
    static int sounding() {
        int count = 0;
        int channels = AudioEngine._getNumAudioChannels();
        for (int i = 0; i < channels; i++) {
            int channel = AudioEngine._getAudioChannel(i);
            if (channel != 0 && AudioChannel._getParameter(channel, 4) > 0.5f)
                count++;
        }
        return count;
    }
}
