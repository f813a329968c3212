package sample;

import com.orrindal.Connection;
import com.orrindal.Connector;
import com.orrindal.IDir;
import com.orrindal.IFile;
import com.orrindal.Keyboard;
import com.orrindal.MessageBox;
import com.orrindal.Print;
import com.orrindal.Rect;

// A script using the keyboard, message box, print, file, directory and connector natives. Each method keeps a
// value in use across the native calls, so a native that returns the wrong stack top shows as a wrong result.
public class SysIoScript {
    // marker * 1000 + the keyboard's answers: one bit for each boolean query or command (all false on a
    // desktop), the layout times 10, and the int results and the rectangle's fields added.
    static int keyboard(int marker) {
        int bits = 0;
        if (Keyboard.isOnscreenKeyboardAvailable()) bits |= 1;
        if (Keyboard.isOnscreenKeyboardDisplayed()) bits |= 2;
        if (Keyboard.allowOnscreenKeyboard(true)) bits |= 4;
        if (Keyboard.showOnscreenKeyboard(3)) bits |= 8;
        if (Keyboard.hideOnscreenKeyboard()) bits |= 16;
        if (Keyboard.enableAccessoryBar(true)) bits |= 32;
        if (Keyboard.setAutoScrollScene(true)) bits |= 64;
        if (Keyboard.isAutoScrollScene()) bits |= 128;
        int layout = Keyboard.getKeyboardLayout();
        int ints = Keyboard.showAccessoryBarItems(7) + Keyboard._captureKeyboard(marker)
                + Keyboard._releaseKeyboard(marker) + Keyboard.setKeyboardReturnKeyLabel(2);
        Rect r = Keyboard.getOnscreenKeyboardRect();
        int corners = (int) (r.left + r.top + r.right + r.bottom);
        return marker * 1000 + bits * 100 + layout * 10 + ints + corners;
    }

    static int box(String message, String caption, int type) {
        MessageBox b = new MessageBox(message, caption, type);
        return b.DoModal();
    }

    // marker * 10 + the page set-up (1 when confirmed) + the printer choice (2 when chosen) + the book (4).
    static int print(int group, int direct, int marker) {
        int out = 0;
        if (Print.doPageSetupDlg()) out += 1;
        if (Print.doPrinterSelectDlg()) out += 2;
        if (Print.printBook(group, direct)) out += 4;
        return marker * 10 + out;
    }

    static boolean exists(String path) {
        return IFile.exists(path);
    }
    static String pathOf(String path) {
        return IFile.getPath(path);
    }
    static String baseOf(String path) {
        return IFile.getBasename(path);
    }

    // The number of names the search finds; the search is closed.
    static int count(String searchPath) {
        IDir d = new IDir();
        int n = 0;
        for (String name = d.findFirst(searchPath, 0); name != null; name = d.findNext(0))
            ++n;
        d.findClose();
        return n;
    }
    // The name at `index` of the search, or null.
    static String nameAt(String searchPath, int index) {
        IDir d = new IDir();
        String name = d.findFirst(searchPath, 1);
        for (int i = 0; i < index && name != null; ++i)
            name = d.findNext(2);
        d.findClose();
        return name;
    }
    // `n` searches that are never closed; how many found a first name.
    static int unclosed(String searchPath, int n) {
        int found = 0;
        for (int i = 0; i < n; ++i) {
            IDir d = new IDir();
            if (d.findFirst(searchPath, 0) != null)
                ++found;
        }
        return found;
    }
    // findNext before findFirst (1 when null), then findClose twice after a findFirst (2 and 4 when true).
    static int closing(String searchPath) {
        IDir d = new IDir();
        int out = d.findNext(0) == null ? 1 : 0;
        d.findFirst(searchPath, 0);
        if (d.findClose()) out += 2;
        if (d.findClose()) out += 4;
        return out;
    }

    static int addByNames(int node, String fromNode, String fromPin, String toNode, String toPin) {
        Connector._addConnection(node, fromNode, fromPin, toNode, toPin);
        return Connector._getNumConnections(node);
    }
    static int remove(int node, int index) {
        Connector._removeConnection(node, index);
        return Connector._getNumConnections(node);
    }
    static int removeAll(int node) {
        Connector._removeAllConnections(node);
        return Connector._getNumConnections(node);
    }
    // The connection at `index` read and added back; the count afterwards.
    static int roundTrip(int node, int index) {
        Connection c = Connector._getConnection(node, index);
        Connector._addConnectionObj(node, c);
        return Connector._getNumConnections(node);
    }
    static Connection connectionAt(int node, int index) {
        return Connector._getConnection(node, index);
    }
}
