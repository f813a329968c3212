package Sample;

import com.orrindal.EmailClient;
import com.orrindal.EmailID;
import com.orrindal.EmailMessage;
import com.orrindal.Supervisor;
import com.orrindal.Sys;
import com.orrindal.Variant;
import com.orrindal.VisualText;

// "Mail": the learner's mail box. It asks for the in-box, shows the subjects of its messages, reads each one,
// keeps a draft and sends mail: zoe sends ada and ben a message each, any other learner sends zoe one. Each
// step writes what the learner's boxes hold to the log as lines "mail: <name> ...", so that a test sees all
// that the session had; the learner's name is also kept in her learner data (Sample.MailReader). "Log off"
// logs the learner off.
public class Mail extends Activity {
    private static final int ADA = 1001;
    private static final int BEN = 1002;
    private static final int ZOE = 1003;

    private final String m_name;
    private final boolean m_zoe;
    private int m_bodies;

    public Mail(int scene) {
        super(scene);
        m_name = Learner.firstName();
        m_zoe = Learner.id() == ZOE;
        Variant.setString(Learner.value(Learner.SAMPLE, "MailReader"), m_name);
        VisualText.setText(node("Title"), "Mail of ".concat(m_name));
        say("learner=".concat(Integer.toString(Learner.id())).concat(" box=")
                .concat(Integer.toString(EmailClient.getId().m_id)));
    }

    // OnSceneStart: the in-box is asked for once the scene runs, so that the answer finds the scene to take it.
    public void onStart(int reason) {
        EmailClient.RetrieveNewHeaders();
    }

    // "EmailClient"/"NewHeaders": the in-box has come. Its subjects are shown, its messages read; then the
    // learner's draft is saved and her mail sent.
    public void EmailClientNewHeaders(int message) {
        report("headers");
        int[] in = EmailClient.getBox(0);
        String subjects = "";
        for (int i = 0; i < in.length; i++) {
            subjects = subjects.length() == 0 ? EmailMessage.subject(in[i])
                                              : subjects.concat(", ").concat(EmailMessage.subject(in[i]));
            // Asks for the body; it comes with "EmailMessage"/"Load".
            EmailMessage.message(in[i]);
            EmailMessage.markRead(in[i], true);
        }
        VisualText.setText(node("Inbox"), subjects.length() == 0 ? "No mail" : subjects);
        say("shows ".concat(subjects.length() == 0 ? "No mail" : subjects));

        int draft = EmailClient.newMessage();
        EmailMessage.setSubject(draft, m_name.concat("'s draft"));
        EmailMessage.setMessage(draft, "Not sent: only ".concat(m_name).concat(" sees it."));
        if (m_zoe) {
            send(ADA, "Ada Lovelace", "For Ada only", "Only Ada reads this.");
            send(BEN, "Ben Okafor", "For Ben only", "Only Ben reads this.");
        } else {
            send(ZOE, "Zoe", "From ".concat(m_name), m_name.concat(" wrote this."));
        }
        // The jobs run in order on the mail worker: the drafts saved are the draft alone.
        EmailClient.SaveDrafts();
        EmailClient.BatchSend();
    }

    // "EmailMessage"/"Load": a body has come.
    public void EmailMessageLoad(int message) {
        int[] in = EmailClient.getBox(0);
        int loaded = 0;
        for (int i = 0; i < in.length; i++)
            if (EmailMessage.messageLoaded(in[i]))
                loaded++;
        if (loaded == m_bodies)
            return;
        m_bodies = loaded;
        for (int i = 0; i < in.length; i++)
            if (EmailMessage.messageLoaded(in[i]))
                say("read ".concat(EmailMessage.subject(in[i])).concat(": ").concat(EmailMessage.message(in[i])));
    }

    // "EmailClient"/"BatchSend": whether the out-box went.
    public void EmailClientBatchSend(int message) {
        say("sent ".concat(Variant.toBoolean(message) ? "true" : "false"));
        report("sent");
    }

    // OnTriggered of the "Log off" button.
    public void onLogoff(int button, int event) {
        say("logs off");
        Supervisor.saveData(Learner.id());
        Supervisor.RunLogoff(Learner.id());
    }

    private void send(int to, String display, String subject, String body) {
        int message = EmailClient.newMessage();
        EmailMessage.addTo(message, to, display);
        EmailMessage.setSubject(message, subject);
        EmailMessage.setMessage(message, body);
        EmailClient.queueForSend(message);
    }

    // Every message of the four boxes (0 in, 1 out, 2 drafts, 3 sent): sender, recipients and subject.
    private void report(String when) {
        for (int box = 0; box < 4; box++) {
            int[] messages = EmailClient.getBox(box);
            for (int i = 0; i < messages.length; i++) {
                String to = "";
                EmailID[] list = EmailMessage.toList(messages[i]);
                for (int k = 0; k < list.length; k++)
                    to = to.concat(k == 0 ? "" : ",").concat(Integer.toString(list[k].m_id));
                say(when.concat(" box=").concat(Integer.toString(box)).concat(" from=")
                        .concat(Integer.toString(EmailMessage.from(messages[i]).m_id)).concat(" to=").concat(to)
                        .concat(" subject=").concat(EmailMessage.subject(messages[i])));
            }
        }
    }

    private void say(String text) {
        Sys.println("mail: ".concat(m_name).concat(" ").concat(text));
    }
}
