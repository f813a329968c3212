package Languages;

import com.orrindal.Data;
import com.orrindal.IApp;
import com.orrindal.IUserLogin;
import com.orrindal.Supervisor;

// The learner who is logged in: the curriculum engine's id, the first name as the login gave it, and the
// cells of the learner's data this course writes.
public class Learner {
    public static int id() { return Supervisor.getLoggedInOid(); }

    // The handle of the value at module and key of the learner's data (made empty when it is not there yet).
    public static int value(String module, String key) {
        return Data.getVariant(Supervisor.getData(id()), module, key);
    }

    // The first word of the learner's name ("Zoë Ørsted": "Zoë"), found character by character.
    public static String firstName() {
        String text = IUserLogin.getName(IApp.getUserLogin());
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
