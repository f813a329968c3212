package sample;

import com.orrindal.Dimensions;
import com.orrindal.Point2d;
import com.orrindal.Scene;
import com.orrindal.Sys;

// A script using the system natives. Each method keeps locals in use across the native calls, so a native that
// returns the wrong stack top shows as a wrong result.
public class SysScript {
    // Counts the scene loads it hears of.
    public int loads;

    public void onSceneLoaded(Scene scene) {
        loads = loads + 1;
        Sys.println("loaded");
    }

    static int draw(int low, int high) {
        int before = 1000;
        int r = Sys.random(low, high);
        return before == 1000 ? r : -1;
    }
    static void seed(int seed) {
        Sys.seedRandom(seed);
    }
    static int version() {
        int a = 7;
        return Sys.getRuntimeFormatVersion() + a - 7;
    }
    static int debugLevel(int channel) {
        return Sys.getDebugLevel(channel);
    }
    static int setDebugLevel(int level, int channel) {
        return Sys.setDebugLevel(level, channel);
    }
    static String directory(int kind) {
        return Sys.getDirectory(kind);
    }
    // "before" is logged, "after" never: the script stops at exit.
    static int exitThen() {
        Sys.println("before exit");
        Sys.exit();
        Sys.println("after exit");
        return 5;
    }
    static void println(String text) {
        Sys.println(text);
    }
    static void printNull() {
        Sys.println(null);
    }
    static boolean setClipboard(String text) {
        return Sys._setClipboardText(text);
    }
    static String clipboard() {
        return Sys._getClipboardText();
    }
    static void capsLock(boolean on) {
        Sys.setCapsLock(on);
    }
    static boolean capsLockOn() {
        return Sys.getCapsLock();
    }
    static void restart() {
        Sys.restart();
    }
    static void url(String url) {
        Sys.URL(url);
    }
    static String guid() {
        return Sys.generateGUID();
    }
    static int pixel(int x, int y) {
        return Sys.getPixel(x, y);
    }
    static int platform() {
        return Sys.getPlatform() * 1000 + Sys.getSystemOS();
    }
    static String cpuType() {
        return Sys.getCPUType();
    }
    static int cpuSpeed() {
        return Sys.getCPUSpeed();
    }
    // The listener's count right after the native returned.
    static int downloadScene(String name) {
        SysScript listener = new SysScript();
        Sys.downloadScene(listener, name);
        return listener.loads;
    }
    static int setScene(String name) {
        SysScript listener = new SysScript();
        Sys.setScene(listener, name);
        return listener.loads + 100;
    }
    static void sendCommand(String scene, String command) {
        Sys.sendCommand(scene, command);
    }
    static String server() {
        return Sys.server();
    }
    static String runtimeVersion() {
        return Sys.getRuntimeVersion();
    }
    // Facts that need no runtime, packed into one number: touch, mouse, keyboard, lock-task mode, the two
    // activity downloads, a review without a Supervisor and a fetch of a name without a project.
    static int facts() {
        int bits = 0;
        if (Sys.isTouchEnabled()) bits |= 1;
        if (Sys.hasMouse()) bits |= 2;
        if (Sys.hasKeyboard()) bits |= 4;
        if (Sys.inAndroidLockTaskMode()) bits |= 8;
        if (Sys.downloadActivity("a", "b")) bits |= 16;
        if (Sys.cancelDownloadForActivity("a", "b")) bits |= 32;
        if (Sys.reviewActivity("Lab.Act", "stop", true)) bits |= 64;
        if (Sys.fetchLatestScene("NoProject")) bits |= 128;
        return bits;
    }
    static int availability() {
        return Sys.getActivityAvailibilityStatus("x") * 1000 + Sys.getActivityPercentDownloaded("x");
    }
    static float mouse() {
        Point2d p = Sys.getMouseLocation();
        return p.x * 1000 + p.y;
    }
    static float desktop() {
        Dimensions d = Sys.getDesktopDimensions();
        return d.w * 10000 + d.h;
    }
    // The natives that only hand values to the runtime and back; a wrong stack top breaks the sum.
    static int overlays(int node) {
        int sum = 0;
        Sys.copyFont("x");
        Sys.debugBreak(3);
        Sys.showSystemMouse(true);
        Sys.installMouse(node);
        Sys.uninstallMouse();
        Sys.installPauseGraphic(node);
        Sys._installWaitingGraphic(node);
        Sys.showWaitingGraphic(true);
        if (Sys.isWaitingGraphicShown()) sum += 1;
        if (Sys._getWaitingGraphic() == node) sum += 10;
        Sys.showWaitingGraphic(false);
        if (!Sys.isWaitingGraphicShown()) sum += 100;
        sum += Sys._getActorBeingBrowsed() + Sys._getActorWithFocus() + Sys._getActorWithTextCursor();
        sum += Sys._getActorBeingDragged() + Sys._getActorWithKeyboardFocus();
        Sys.pause();
        Sys._pauseParam1(false);
        Sys.resume();
        Sys.resume();
        Sys.simulateMouseMoveEvent(5, 6, 0);
        Sys.simulateButtonEvent(0, 65, 0);
        Sys.useLocalFont("/nonexistent/font.ttf");
        Sys.dumpStack();
        if (Sys.getTime() >= 0) sum += 1000;
        return sum;
    }
    static int scenes() {
        int sum = 0;
        Scene desk = Sys.getDesktopScene();
        Scene current = Sys.getCurrentScene();
        if (desk != null) sum += 1;
        if (current == desk) sum += 10;
        return sum;
    }
    static int dialog(int node) {
        int d = Sys._showSystemDialog(node, 0, false);
        Sys._destroySystemDialog();
        return d;
    }
    // Automation and recording: each keeps a local across the native call.
    // Hundreds: a local kept across the calls; tens: the toggle's answer; ones: whether recording is on.
    static int toggleRecord() {
        int before = 3;
        boolean answer = Sys.toggleMacroRecord();
        return before * 100 + (answer ? 10 : 0) + (Sys.recordingMacro() ? 1 : 0);
    }
    static boolean automationAllowed() {
        return Sys.automationAllowed();
    }
    static boolean passURL(String url) {
        return Sys.passURLToWebDriver(url);
    }
    static void recordingSettings(String path, String pkg, String project, String cls) {
        Sys.setRecordingPath(path);
        Sys.setRecordingPackage(pkg);
        Sys.setRecordingProjectName(project);
        Sys.setRecordingJavaClassFileName(cls);
    }
    static String configField(String key) {
        int before = 11;
        String value = Sys.getConfigFieldValue(key);
        return before == 11 ? value : null;
    }
}
