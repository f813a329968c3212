// LogoffScene: the scene the Supervisor shows while a user is logged off ("Logoff", built in memory, never
// read from a file): a white rounded panel of 460 x 220 with a black frame 2 wide, centred on the world
// origin, and one line of text above it telling the step. Its updates drive the log-off and the restart:
//
//   0  removes every scene but the desktop           -> 1  "Logging Off..."
//   1  logs the user off (IAppFramework::LogUserOut)  -> 2
//   2  waits for "IAdmin"/"Logoff"                    -> 3
//   3  restarts the script machine, looks for the first scene on a "free" worker
//                                                     -> 4  "Getting initial scene..."
//   4  waits for "IAdmin"/"DownloadLogin"             -> 5
//   5  with auto-login asks the application to end; shows the login screen
//                                                     -> 6  "Running initial scene..."
//
// "Logoff" (by token identity) sets state 3 and "DownloadLogin" (by text) state 5, whatever the state was.
// A step that throws is logged at warning and the sequence goes on.
//
//     superengine::RuntimeLogoff::installSceneMaker(&LogoffScene::make);   // at start-up
#pragma once

#include "AppFramework/Framework/Scenes/IScene.h"
#include "Utils/Threads/IThreadMessage.h"

class IVisualText;
class ISceneGNode;

class LogoffScene : public IScene {
public:
    // Builds the content over the runtime's node factory and registers for "IAdmin".
    LogoffScene();
    ~LogoffScene() override;
    LogoffScene(const LogoffScene&) = delete;
    LogoffScene& operator=(const LogoffScene&) = delete;

    // The maker the Supervisor's log-off takes: a new scene (owned by the runtime once queued).
    static ISceneGraph* make();

    void UpdateTraversal(const IUpdateContext& ctx) override;
    void onActiveTraversal(bool active) override;
    // "IAdmin" "Logoff" and "DownloadLogin"; true when taken.
    bool HandleThreadMessage(const CountedPointer<IThreadMessage>& message);

    int GetState() const { return m_state; }
    // The text node (null when the factory could not make one).
    IVisualText* GetMessageNode() const { return m_message; }

    // True: posts the search for the first scene on the "free" policy. False: asks the application to find
    // the login scene (an exception counts as not found) and posts "IAdmin" "DownloadLogin" with the result.
    static void downloadFirstScene(bool inBackground);

private:
    void create();
    ISceneGNode* makeNode(int type, const char* name);
    void updateMessage(const char* text);
    void onThreadMessage(const CountedPointer<IThreadMessage>& message) { HandleThreadMessage(message); }

    int m_state = 0;
    IVisualText* m_message = nullptr;
    IThreadMessageHandler<LogoffScene> m_msgHandler{&LogoffScene::onThreadMessage, this};
};
