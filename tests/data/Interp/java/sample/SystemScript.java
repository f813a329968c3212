package sample;

import com.orrindal.Date;
import com.orrindal.Dictionary;
import com.orrindal.DictionaryValueType;
import com.orrindal.Net;
import com.orrindal.VArray;
import com.orrindal.Variant;

// A script using the system's values, arrays, dictionaries, dates and net utilities through their natives. Each
// method leaves its arguments and locals in use after the native calls, so a native that returns the wrong stack
// top shows as a wrong result.
public class SystemScript {
    static String textOf(String text) {
        int v = Variant.Create();
        Variant.setString(v, text);
        String out = Variant.toString(v);
        Variant.Release(v);
        return out;
    }
    static int intOf(String text) {
        int v = Variant.Create();
        Variant.setString(v, text);
        int out = Variant.toInt(v);
        Variant.Release(v);
        return out;
    }
    static boolean boolOf(String text) {
        int v = Variant.Create();
        Variant.setString(v, text);
        boolean out = Variant.toBoolean(v);
        Variant.Release(v);
        return out;
    }
    // Numbers through float, double, int and boolean setters; `marker` must come back unchanged.
    static int numbers(int quarters, int marker) {
        double x = quarters / 4.0;
        int v = Variant.Create();
        Variant.setDouble(v, x);
        double d = Variant.toDouble(v);
        Variant.setFloat(v, (float) x);
        float f = Variant.toFloat(v);
        Variant.setInt(v, marker);
        int i = Variant.toInt(v);
        Variant.setBoolean(v, true);
        boolean b = Variant.toBoolean(v);
        Variant.clear(v);
        boolean n = Variant.isNull(v);
        Variant.Release(v);
        if (i != marker || !b || !n)
            return -1;
        return (int) ((d + f) * 100);
    }
    static int compareIntText(int i, String text) {
        int v = Variant.Create();
        int w = Variant.Create();
        Variant.setInt(v, i);
        Variant.setString(w, text);
        int out = Variant.compare(v, w);
        Variant.setVariant(v, w);
        out = out * 10 + Variant.compare(v, w);
        Variant.setReference(w, "object");
        out = out * 10 + (Variant.isNull(w) ? 1 : 0);
        Variant.Release(v);
        Variant.Release(w);
        return out;
    }
    static int dateField(int field) {
        int v = Variant.Create();
        Variant.setDate(v, 124, 0, 15, 10, 30, 0);
        int[] date = Variant.toDate(v);
        Variant.Release(v);
        return date[field];
    }
    // Elements of "(1, 2,3)" as an array: count * 100 + the second element as an int.
    static int arrayOfText(String text) {
        int v = Variant.Create();
        Variant.setString(v, text);
        int a = Variant.toVArray(v);
        int count = VArray.size(a);
        int second = count > 1 ? Variant.toInt(VArray.item(a, 1)) : 0;
        Variant.Release(v);
        return count * 100 + second;
    }
    static int arrays(int n) {
        int a = VArray.Create();
        VArray.resize(a, n);
        Variant.setInt(VArray.item(a, n - 1), 42);
        int out = VArray.size(a) * 1000 + Variant.toInt(VArray.item(a, n - 1));
        int outside = VArray.item(a, n);
        VArray.Release(a);
        return outside == 0 ? out : -1;
    }
    static String keyAt(int index) {
        int d = Dictionary.Create();
        Dictionary.setString(d, "b", "1");
        Dictionary.setString(d, "B", "2");
        Dictionary.setString(d, "a", "3");
        Dictionary.setString(d, "aa", "4");
        String[] keys = Dictionary.getKeys(d);
        Dictionary.Release(d);
        return keys[index];
    }
    static String valueAt(int index) {
        int d = Dictionary.Create();
        int v = Variant.Create();
        Variant.setInt(v, 7);
        Dictionary.setVariant(d, "seven", v);
        Dictionary.setString(d, "eight", "8");
        DictionaryValueType[] values = Dictionary.getValues(d);
        String out = values[index].key;
        out = out.length() > 0 ? Variant.toString(values[index].value.m_resource) : out;
        Variant.Release(v);
        Dictionary.Release(d);
        return out;
    }
    static int dictionaries() {
        int d = Dictionary.Create();
        int missing = Dictionary.getVariant(d, "k", false);
        boolean before = Dictionary.hasKey(d, "k");
        int made = Dictionary.getVariant(d, "k", true);
        boolean after = Dictionary.hasKey(d, "k");
        Variant.setInt(made, 3);
        int copy = Dictionary.clone(d);
        Dictionary.erase(d, "k");
        boolean erased = !Dictionary.hasKey(d, "k");
        int kept = Variant.toInt(Dictionary.getVariant(copy, "k", false));
        int v = Variant.Create();
        Variant.setDictionary(v, copy);
        Dictionary.Release(copy);
        int inside = Dictionary.getVariant(Variant.toDictionary(v), "k", false);
        int out = (missing == 0 && !before && after && erased ? 100 : 0) + kept * 10 + Variant.toInt(inside);
        Variant.Release(v);
        Dictionary.Release(d);
        return out;
    }
    static int dates(int which) {
        int[] newYear = {124, 0, 1, 0, 0, 0};
        int[] eve = {123, 11, 31, 23, 59, 0};
        switch (which) {
        case 0: return Date.compare(eve, newYear);
        case 1: return Date.daysLater(newYear, eve);
        case 2: return Date.getWeekDay(new int[] {70, 0, 1, 0, 0, 0});
        case 3: return Date.daysInMonth(100, 1);
        case 4: return Date.getTime(new int[] {70, 0, 1, 0, 0, 0});
        case 5: return Date.now().length;
        default: return -1;
        }
    }
    static String dateText(String format) {
        return Date.toString(new int[] {124, 0, 15, 10, 30, 0}, format);
    }
    static boolean ready() { return Net.ready(); }
    static String encrypt(String text, boolean escape) { return Net.encrypt(text, escape); }
    static String escape(String text) { return Net.escapeURL(text); }
    static String unescape(String text) { return Net.unescapeURL(text); }
    static int unknownNative(int x) { return Unbound.missing(x) + x; }
}
