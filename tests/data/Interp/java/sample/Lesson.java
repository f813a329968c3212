package sample;

import com.orrindal.Scene;

// The script of a scene made with the scene's node, which pauses and resumes its scene; and two static methods
// whose results are texts: a literal, and one joined from two literals.
public class Lesson {
    int node;

    public Lesson(int node) { this.node = node; }

    public int node() { return node; }

    public void pause() { Scene.pause(node); }

    public void resume() { Scene.resume(node); }

    public static String hello() { return "hello"; }

    public static String joined() { return "hello, ".concat("world"); }
}
