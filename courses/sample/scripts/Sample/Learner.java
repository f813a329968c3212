package Sample;

import com.orrindal.Data;
import com.orrindal.IApp;
import com.orrindal.IUserLogin;
import com.orrindal.Supervisor;
import com.orrindal.Variant;

// The learner who is logged in: the id the curriculum engine knows them by, their first name, and the values
// of their learner data the sample course reads and writes.
public class Learner {
    // The module of the learner data that holds what the sample course knows of a learner (learners.ini
    // [<name>.Data] "Profile.Favourite") and what its activities write.
    public static final String PROFILE = "Profile";
    public static final String SAMPLE = "Sample";

    public static int id() {
        return Supervisor.getLoggedInOid();
    }

    // The handle of the value at module and key of the learner's data (made empty when it is not there yet).
    public static int value(String module, String key) {
        return Data.getVariant(Supervisor.getData(id()), module, key);
    }

    // The first word of the learner's name as the login gave it, else the login name.
    public static String firstName() {
        int login = IApp.getUserLogin();
        String first = firstWord(IUserLogin.getName(login));
        if (first.length() == 0)
            first = firstWord(IUserLogin.getLoginId(login));
        return first;
    }

    // The text up to its first blank, without leading blanks; "" for null.
    public static String firstWord(String text) {
        if (text == null)
            return "";
        int length = text.length();
        int begin = 0;
        while (begin < length && text.charAt(begin) == ' ')
            begin++;
        int end = begin;
        while (end < length && text.charAt(end) != ' ')
            end++;
        return text.substring(begin, end);
    }
}
