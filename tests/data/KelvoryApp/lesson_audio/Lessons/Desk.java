package Lessons;

import com.orrindal.AudioChannel;
import com.orrindal.AudioEngine;
import com.orrindal.Scene;
import com.orrindal.Sys;

// The desk of a spoken lesson, and its clock: it brings the lesson in beside itself and, frame by frame, has
// the lesson's script pause, resume and end the lesson while it speaks. One frame after each call (at the next
// frame, once a frame's time at 60 Hz has passed since the call) it logs whether any channel of the mixer
// still sounds.
public class Desk {
    static final int kFrameMs = 17;
    static final int kFramesBetween = 10;

    int step = 0;
    int waited = 0;
    int calledAt = 0;
    int soundingSince = -1;

    public Desk(int scene) {
        Sys.downloadScene(this, "Lessons.Speech");
    }

    public void onSceneLoaded(Scene lesson) {
        Scene.submit(Speech.node);
        Sys.println("lesson: started");
        step = 1;
    }

    public void tick(int node) {
        if (step == 1) {
            // Well into the line before the first call: the time of twice the frames between calls at 60 Hz
            // after it began to sound (counted in time, not frames, so that a slow machine's few frames a
            // second still pause the line before it ends).
            if (sounding() > 0 && soundingSince < 0)
                soundingSince = Sys.getTime();
            if (soundingSince >= 0 && Sys.getTime() - soundingSince >= 2 * kFramesBetween * kFrameMs) {
                called();
                Speech.pause();
                step = 2;
            }
        } else if (step == 2) {
            report("lesson: paused, silent", "lesson: paused, sounding");
            step = 3;
        } else if (step == 3) {
            if (++waited >= kFramesBetween) {
                called();
                Speech.resume();
                step = 4;
            }
        } else if (step == 4) {
            report("lesson: resumed, silent", "lesson: resumed, sounding");
            step = 5;
        } else if (step == 5) {
            if (++waited >= kFramesBetween) {
                called();
                Speech.end();
                step = 6;
            }
        } else if (step == 6) {
            report("lesson: ended, silent", "lesson: ended, sounding");
            step = 7;
        } else if (step == 7) {
            if (++waited >= kFramesBetween) {
                called();
                report("lesson: afterwards, silent", "lesson: afterwards, sounding");
                Sys.println("lesson: done");
                step = 8;
            }
        }
    }

    void called() {
        calledAt = Sys.getTime();
        waited = 0;
    }

    void report(String silentText, String soundingText) {
        while (Sys.getTime() - calledAt < kFrameMs) {
        }
        Sys.println(sounding() == 0 ? silentText : soundingText);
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
