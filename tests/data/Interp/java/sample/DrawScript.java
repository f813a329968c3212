package sample;

import com.orrindal.Canvas;
import com.orrindal.Color;

// A script that draws on a canvas node pixel by pixel and reads one back.
public class DrawScript {
    static String fill(int canvas, int width, int height) {
        Color c = new Color();
        c.a = 255;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                c.r = x;
                c.g = y;
                c.b = x ^ y;
                Canvas.pokepixel(canvas, x, y, c);
            }
        }
        return Canvas.peekpixel(canvas, width - 1, height - 1).toString();
    }
}
