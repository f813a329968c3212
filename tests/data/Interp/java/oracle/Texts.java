package oracle;

// Text in other languages: the script machine counts, indexes, cuts and joins it as java does. Static methods
// without parameters returning int or String (never a String holding a surrogate half alone, which java
// prints as "?"); the test runs each one in the script machine and compares with java running the same.
public class Texts {
    static final String LATIN = "Tom\u00e1s, Zo\u00eb, \u00d8yvind";
    static final String GREEK = "\u0396\u03c9\u03ae";
    static final String CYRILLIC = "\u0416\u0435\u043d\u044f";
    static final String CHINESE = "\u4e2d\u6587";
    // U+1F600 and U+10348, above U+FFFF: two units each.
    static final String ABOVE = "a\ud83d\ude00b\ud800\udf48";
    static final String NUL = "a\u0000b";

    // The length and every unit, folded as String.hashCode folds the units.
    static int fold(String s) {
        int h = s.length();
        for (int i = 0; i < s.length(); i++)
            h = 31 * h + s.charAt(i);
        return h;
    }

    static int latin() { return fold(LATIN); }
    static int greek() { return fold(GREEK); }
    static int cyrillic() { return fold(CYRILLIC); }
    static int chinese() { return fold(CHINESE); }
    static int above() { return fold(ABOVE); }
    static int nul() { return fold(NUL); }
    static int latinLength() { return LATIN.length(); }
    static int aboveLength() { return ABOVE.length(); }
    static int halves() { return ABOVE.charAt(1) * 65536 + ABOVE.charAt(2); }

    static String latinText() { return LATIN; }
    static String greekText() { return GREEK; }
    static String cyrillicText() { return CYRILLIC; }
    static String chineseText() { return CHINESE; }
    static String aboveText() { return ABOVE; }

    static String cutLatin() { return LATIN.substring(4, 12); }
    static String cutAcross() { return CHINESE.concat(GREEK).substring(1, 4); }
    static String cutAbove() { return ABOVE.substring(1, 3); }
    static String joined() { return GREEK.concat(" ").concat(CYRILLIC).concat(" ").concat(CHINESE); }

    // Cut between the two halves of a character: each piece holds one half; joined, the character is back.
    static int cutHalves() {
        String head = ABOVE.substring(0, 2);
        String tail = ABOVE.substring(2, 6);
        return fold(head) * 7 + fold(tail);
    }
    static String rejoined() { return ABOVE.substring(0, 2).concat(ABOVE.substring(2, 6)); }
    static int rejoinedEquals() { return rejoined().equals(ABOVE) ? 1 : 0; }
    static int equalsAcrossLanguages() {
        int r = 0;
        if (GREEK.equals("\u0396\u03c9\u03ae"))
            r |= 1;
        if (GREEK.equals(CYRILLIC))
            r |= 2;
        if (CHINESE.concat(GREEK).substring(0, 2).equals(CHINESE))
            r |= 4;
        return r;
    }

    // The first word of a name, as a course's script finds it.
    static String firstWord() {
        String text = "  \u00d8yvind \u4e2d\u6587";
        int begin = 0;
        while (begin < text.length() && text.charAt(begin) == ' ')
            begin++;
        int end = begin;
        while (end < text.length() && text.charAt(end) != ' ')
            end++;
        return text.substring(begin, end);
    }
}
