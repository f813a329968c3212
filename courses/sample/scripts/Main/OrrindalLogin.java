package Main;

import com.orrindal.Dictionary;
import com.orrindal.Group;
import com.orrindal.IApp;
import com.orrindal.IUserLogin;
import com.orrindal.Scene;
import com.orrindal.SingleLineEdit;
import com.orrindal.Variant;
import com.orrindal.VisualText;

// The login scene's script: the "Log in" button starts a login with the name and the password the learner
// typed, and a sign-on link opened while the program runs (IAdminSSOLogin) one with the link's token; the
// login runs in the background and its outcome arrives as IAdminLoadDef. On success the learner's curriculum
// starts; otherwise the scene says why and takes input again.
public class OrrindalLogin {
    // The sample course's login domain (course.ini): a name without one ("ada") logs in there, a name with one
    // ("ada.sample") where it says.
    private static final String DOMAIN = "sample";
    // What a sign-on link whose token the server refuses (used before, or unknown) leaves on the scene.
    private static final String EXPIRED_LINK = "This sign-on link has expired.";

    private final int m_scene;
    private final int m_content;
    private boolean m_loggingIn;
    // What the program said of a login that did not succeed ("IAdmin"/"LoginFailure"), shown with its outcome.
    private String m_failure;

    public OrrindalLogin(int scene) {
        m_scene = scene;
        m_content = Scene.getContentNode(scene);
        show("Type your name and your password.");
    }

    // OnTriggered of the "Log in" button.
    public void onLogin(int button, int event) {
        if (m_loggingIn)
            return;
        String name = SingleLineEdit.getText(Group.getNode(m_content, "Form.NameField"));
        String password = SingleLineEdit.getText(Group.getNode(m_content, "Form.PasswordField"));
        if (name == null || name.length() == 0) {
            show("Type your name first.");
            return;
        }
        m_loggingIn = true;
        Scene.enableInput(m_scene, false);
        show("Logging in...");
        IUserLogin.loginUser(IApp.getUserLogin(), name, password == null ? "" : password, DOMAIN);
    }

    // The "IAdmin"/"SSOLogin" message: a sign-on link ("orrindal://doSSO?token=...") was opened while the
    // program runs; the value is the link's token. The learner is signed in with it.
    public void IAdminSSOLogin(int message) {
        if (m_loggingIn)
            return;
        String token = Variant.toString(message);
        if (token == null || token.length() == 0) {
            show(EXPIRED_LINK);
            return;
        }
        m_loggingIn = true;
        Scene.enableInput(m_scene, false);
        show("Signing in with the link...");
        IUserLogin.loginUserSSO(IApp.getUserLogin(), token);
    }

    // The "Login"/"Status" message: a dictionary whose "status" says how far the login is.
    public void LoginStatus(int message) {
        int dictionary = Variant.toDictionary(message);
        int status = dictionary == 0 ? 0 : Dictionary.getVariant(dictionary, "status", false);
        if (status != 0)
            show(Variant.toString(status));
    }

    // The "IAdmin"/"LoginFailure" message, before the "LoadDef" of a login that did not succeed: a dictionary
    // whose "Text" says why, in words for the learner (the server's address among them).
    public void IAdminLoginFailure(int message) {
        int dictionary = Variant.toDictionary(message);
        int text = dictionary == 0 ? 0 : Dictionary.getVariant(dictionary, "Text", false);
        m_failure = text == 0 ? null : Variant.toString(text);
    }

    // The "IAdmin"/"LoadDef" message: the login's result code, 0 when the learner is logged in.
    public void IAdminLoadDef(int message) {
        int result = Variant.toInt(message);
        m_loggingIn = false;
        String failure = m_failure;
        m_failure = null;
        if (result == 0) {
            show("Welcome!");
            IApp.postLogin(1, 1);
            return;
        }
        if (failure != null && failure.length() > 0)
            show(failure);
        else if (result == 1)
            show("That name and password do not match. Try again.");
        else if (result == 3)
            show("The course server has no lessons for this learner yet.");
        else if (result == 4)
            show("The course server cannot be reached.");
        else if (result == 9)
            show("This account is switched off.");
        else if (result == 13)
            show(EXPIRED_LINK);
        else if (result == 14)
            show("This course takes no sign-on links.");
        else
            show("The login did not work. Try again.");
        Scene.enableInput(m_scene, true);
    }

    private void show(String text) {
        int message = Group.getNode(m_content, "Message");
        if (message != 0)
            VisualText.setText(message, text);
    }
}
