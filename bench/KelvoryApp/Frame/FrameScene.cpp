/*
 * Builds a scene description as JSON text by string streaming and lays out the source folder that
 * goes with it. One writer keeps the comma and brace state while the scene function walks the node
 * tree in document order; small helpers turn numbers into JSON values and emit whole shape and
 * text nodes. Timeline events go to a second stream that refers to nodes by the names given in the
 * tree, so the two must agree. The folder function copies the fixed sources first and writes the
 * generated scene last, stopping at the first copy that fails.
 */
#include "FrameScene.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace framebench {

namespace {

namespace fs = std::filesystem;

// Stage coordinates: the origin in the middle, y downwards.
constexpr int kLeft = -kStageWidth / 2;
constexpr int kTop = -kStageHeight / 2;

// These stems serve twice: as image names in the scene and, with ".png" added, as the files copied
// from the sample course. A new entry needs its picture there.
const char* const kPictures[] = {"apple", "sun", "moon"};
// Indexed with a literal % 10 below, so the list must keep at least ten entries.
const char* const kWords[] = {"one", "two", "three", "four", "five", "apple", "sun", "moon", "count", "again"};

// Streams nodes as JSON without building a tree. For each node the order is open(), prop() calls,
// then children() with the nested nodes and endChildren(), then close(). An image or sound may
// come before the properties, but not between them: a later prop() would start a second
// "properties" object. One set of flags serves every depth, because each call leaves them right
// for whatever may follow it.
class Nodes {
public:
    void open(const char* cls, const std::string& name) {
        comma();
        m_out << "{\"class\": \"" << cls << "\", \"name\": \"" << name << "\"";
        m_first = true;
        m_inProps = false;
    }
    // Opens the node's "properties"; each prop() adds one.
    template <typename T> void prop(const char* key, const T& value) {
        // The object is opened on the first property, so a node without any gets no "properties"
        // key. The value is streamed raw: strings must come through quoted(), while arrays,
        // numbers and true go in as they are.
        if (!m_inProps) {
            m_out << ", \"properties\": {";
            m_inProps = true;
            m_firstProp = true;
        }
        if (!m_firstProp)
            m_out << ", ";
        m_firstProp = false;
        m_out << "\"" << key << "\": " << value;
    }
    void image(const char* stem) {
        endProps();
        m_out << ", \"image\": \"" << stem << "\"";
    }
    void sound(const char* stem) {
        endProps();
        m_out << ", \"sound\": \"" << stem << "\"";
    }
    void children() {
        endProps();
        m_out << ", \"children\": [";
        m_first = true;
    }
    void endChildren() {
        m_out << "]";
        m_first = false;
    }
    void close() {
        endProps();
        m_out << "}";
        // The closed node is now an earlier sibling, so the next open() at this level writes a
        // comma first.
        m_first = false;
    }
    std::string text() const { return m_out.str(); }

private:
    void comma() {
        if (!m_first)
            m_out << ", ";
    }
    // Does nothing when no properties are open. That lets close() call it again after children()
    // has already ended them.
    void endProps() {
        if (m_inProps)
            m_out << "}";
        m_inProps = false;
    }
    std::ostringstream m_out;
    bool m_first = true;
    bool m_inProps = false;
    bool m_firstProp = true;
};

// Adds quotes but escapes nothing, so the text must hold no quote, backslash or control character.
std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}
std::string rect(int l, int t, int r, int b) {
    return "[" + std::to_string(l) + ", " + std::to_string(t) + ", " + std::to_string(r) + ", " +
           std::to_string(b) + "]";
}
std::string point(int x, int y) {
    return "[" + std::to_string(x) + ", " + std::to_string(y) + "]";
}
// Spreads i over three channels, each kept in 0 to 255 for an i that is not negative. For i = 3
// the result is "201,177,177": 201, 433 % 256 and 177.
std::string colour(int i) {
    return quoted(std::to_string((i * 67) % 256) + "," + std::to_string((i * 131 + 40) % 256) + "," +
                  std::to_string((i * 29 + 90) % 256));
}

// The last argument only varies the look: fill colour, a pen colour seven steps further on, and a
// pen width from 1 to 3.
void shape(Nodes& n, const std::string& name, int geo, int l, int t, int r, int b, int i) {
    n.open("ISimpleShape2d", name);
    n.prop("GeoType", geo);
    n.prop("Rect", rect(l, t, r, b));
    if (geo == 3)
        n.prop("CornerRadius", 6);
    n.prop("Paint.Color", colour(i));
    n.prop("Pen.Color", colour(i + 7));
    n.prop("Pen.Width", 1 + i % 3);
    n.close();
}

void text(Nodes& n, const std::string& name, const std::string& words, int x, int y, int size, bool serif) {
    n.open("IVisualText", name);
    n.prop("Text", quoted(words));
    n.prop("Location", point(x, y));
    n.prop("FontDesc.PointSize", size);
    if (serif)
        n.prop("FontDesc.Name", quoted("DejaVu Serif"));
    n.close();
}

} // namespace

std::string frameSceneJson() {
    Nodes n;
    n.open("MGroup", "Contents");
    n.children();
    shape(n, "Background", 0, kLeft, kTop, -kLeft, -kTop, 250);

    // 80 texts, half in the default face and half in a serif one, in a grid over the upper part.
    n.open("MGroup", "Texts");
    n.children();
    for (int i = 0; i < 80; ++i) {
        // Eight columns by ten rows. Text79 has column 7 and row 9, which puts it at (560, -64)
        // with the words "again count 79" at size 18.
        const int col = i % 8, row = i / 8;
        text(n, "Text" + std::to_string(i),
             std::string(kWords[i % 10]) + " " + kWords[(i * 3 + 1) % 10] + " " + std::to_string(i),
             kLeft + 80 + col * 160, kTop + 30 + row * 34, 12 + (i % 4) * 2, i % 2 == 1);
    }
    n.endChildren();
    n.close();

    // 20 still pictures and 88 shapes (rectangles, ellipses, rounded rectangles) along the middle band.
    n.open("MGroup", "Pictures");
    n.children();
    for (int i = 0; i < 20; ++i) {
        n.open("IVisualImage", "Picture" + std::to_string(i));
        n.image(kPictures[i % 3]);
        n.prop("Location", point(kLeft + 60 + (i % 10) * 120, 10 + (i / 10) * 110));
        n.close();
    }
    n.endChildren();
    n.close();
    n.open("MGroup", "Shapes");
    n.children();
    for (int i = 0; i < 88; ++i) {
        // Four rows of 22. Shape87 starts at (556, 40) and ends at (600, 70), still inside the
        // right edge at 640.
        const int x = kLeft + 20 + (i % 22) * 56, y = -80 + (i / 22) * 40;
        shape(n, "Shape" + std::to_string(i), (i % 3 == 0) ? 1 : (i % 3 == 1 ? 3 : 0), x, y, x + 44, y + 30, i);
    }
    n.endChildren();
    n.close();

    // 16 buttons: a screen component with its face, label and button behaviour.
    n.open("MGroup", "Buttons");
    n.children();
    for (int i = 0; i < 16; ++i) {
        // A pitch of 78 with a width of 70 leaves gaps of 8; the last button ends at x = 620.
        const int l = kLeft + 20 + i * 78, t = 200, r = l + 70, b = t + 44;
        const std::string name = "Button" + std::to_string(i);
        n.open("UIScreenComponent", name);
        n.prop("SizeTo", 0);
        n.prop("Rect", rect(l, t, r, b));
        n.children();
        shape(n, "Face", 3, l, t, r, b, i + 3);
        // The label shows a number from 1 while the node's name counts from 0. Its location is the
        // centre of the button's rectangle.
        text(n, "Label", std::to_string(i + 1), (l + r) / 2, (t + b) / 2, 16, i % 2 == 0);
        n.open("UIButtonBehavior", "Press");
        n.prop("Command", quoted(name));
        n.close();
        n.endChildren();
        n.close();
    }
    n.endChildren();
    n.close();

    // A list box (its rows come from the benchmark, as a script would add them) and two edits.
    n.open("UIListBox", kList);
    n.prop("SizeTo", 0);
    n.prop("Rect", rect(kLeft + 20, 256, kLeft + 420, 296));
    n.prop("NumberOfColumns", 2);
    n.close();
    n.open("UISingleLineEdit", "Name");
    n.prop("Rect", rect(kLeft + 440, 256, kLeft + 800, 290));
    n.prop("MaxChars", 32);
    n.close();
    n.open("UIMultiLineEdit", "Story");
    n.prop("Rect", rect(kLeft + 820, 250, -kLeft - 20, 296));
    // Passed unquoted to become a JSON boolean, unlike the text below.
    n.prop("ReadOnly", "true");
    n.prop("Text", quoted("one two three four five, the apples come in while the speech counts them"));
    n.close();

    // The pad the pointer moves over, and the marker the script shows and hides.
    n.open("UIScreenComponent", "Pad");
    n.prop("SizeTo", 0);
    // The pad's band is in window coordinates, so adding kTop turns 700 to 800 into 300 to 400 on
    // the stage. The benchmark's pointer moves at window height 750, the middle of this band.
    n.prop("Rect", rect(kLeft, kTop + kPadTop, -kLeft, kTop + kPadBottom));
    n.children();
    shape(n, "Face", 0, kLeft, kTop + kPadTop, -kLeft, kTop + kPadBottom, 11);
    text(n, "Label", "move the pointer here", 0, kTop + (kPadTop + kPadBottom) / 2, 18, false);
    n.endChildren();
    n.close();
    shape(n, kMarker, 1, -kLeft - 40, kTop + 10, -kLeft - 10, kTop + 40, 5);

    // The speech (looping) and the 50 nodes the timeline moves: pictures and texts in both faces.
    // The flags as the node keeps them: looping (0x10000) over the sound's own PCM, words and phonemes.
    n.open("IAudioTrack2", kSpeech);
    n.sound("count");
    // The stream writes the combined flags in decimal, 65840, as JSON has no hexadecimal numbers.
    n.prop("Flags", 0x10000 | 0x100 | 0x20 | 0x10);
    n.close();
    n.open("MGroup", "Movers");
    n.children();
    for (int i = 0; i < kMovers; ++i) {
        const std::string name = "Mover" + std::to_string(i);
        const int x = kLeft + 40 + (i % 25) * 48, y = -200 + (i / 25) * 60;
        // Every fifth mover is a text, which makes 10 texts and 40 pictures.
        if (i % 5 == 4) {
            text(n, name, kWords[i % 10], x, y, 20, i % 2 == 0);
        } else {
            n.open("IVisualImage", name);
            n.image(kPictures[i % 3]);
            n.prop("Location", point(x, y));
            n.close();
        }
    }
    n.endChildren();
    n.close();

    n.endChildren();
    n.close();

    // The timeline: every mover goes back and forth across the stage, 10 s a way, for 300 s.
    std::ostringstream events;
    // Shared by both loops, so that only the very first event of all goes without a comma.
    bool first = true;
    for (int i = 0; i < kMovers; ++i) {
        const int y = -200 + (i / 25) * 60 + (i % 7) * 20;
        const int near = kLeft + 40 + (i % 25) * 8, far = near + 600;
        // Thirty legs of 10 s fill the timeline's length of 300: leg 29 starts at 290. Even legs
        // go to far and odd ones back to near, for Mover0 between x = -600 and x = 0. Changing the
        // number or duration of legs means changing the length below too.
        for (int leg = 0; leg < 30; ++leg) {
            if (!first)
                events << ", ";
            first = false;
            events << "{\"at\": " << leg * 10 << ", \"node\": \"Movers.Mover" << i
                   << "\", \"property\": \"Location\", \"to\": " << point(leg % 2 == 0 ? far : near, y)
                   << ", \"over\": 10}";
        }
    }

    std::ostringstream out;
    // Project and name together form "Bench.Frame", which is also the name of the file written
    // below and the one the benchmark looks the scene up by.
    out << "{\"project\": \"Bench\", \"name\": \"Frame\", \"stage\": [" << kStageWidth << ", " << kStageHeight
        << "], \"script\": \"Bench.Frame\", \"properties\": {\"OnSceneStart\": \"onStart\", "
           "\"OnUIPointerMoved\": \"onMove\"}, \"content\": \"Contents\", \"nodes\": ["
        << n.text() << "], \"timelines\": [{\"name\": \"" << kTimeline << "\", \"length\": 300, \"events\": ["
        << events.str() << "]}]}\n";
    return out.str();
}

// The copies do not overwrite, so a folder that already holds these files makes the call fail.
bool writeFrameCourse(const std::string& folder, const std::string& benchSource, const std::string& sampleCourse,
                      std::string& why) {
    std::error_code error;
    const fs::path to(folder);
    fs::create_directories(to / "scenes", error);
    fs::create_directories(to / "images", error);
    fs::create_directories(to / "sounds", error);
    fs::copy(fs::path(benchSource) / "course.ini", to / "course.ini", error);
    // A successful filesystem call clears the error code. Each later copy therefore runs only
    // while there is no error, which keeps the first failure for the message.
    if (!error)
        fs::copy(fs::path(benchSource) / "scripts", to / "scripts", fs::copy_options::recursive, error);
    for (const char* picture : kPictures)
        if (!error)
            fs::copy(fs::path(sampleCourse) / "images" / (std::string(picture) + ".png"), to / "images", error);
    for (const char* file : {"count.wav", "count.words", "count.phonemes"})
        if (!error)
            fs::copy(fs::path(sampleCourse) / "sounds" / file, to / "sounds", error);
    if (error) {
        why = "copying the course's sources: " + error.message();
        return false;
    }
    std::ofstream scene(to / "scenes" / "Bench.Frame.json");
    scene << frameSceneJson();
    // Flushing before the test brings out write errors that buffering would hide until the
    // stream's destructor. A file that did not open is caught here as well.
    if (!scene.flush()) {
        why = "cannot write the scene description";
        return false;
    }
    return true;
}

} // namespace framebench
