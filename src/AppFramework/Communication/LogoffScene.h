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
// "Logoff" (by token identity) sets state 3 while the scene has not gone past 2, and "DownloadLogin" (by
// text) state 5 while it has not gone past 4; a late one, after its step's wait ran out, changes nothing. A
// step that throws is logged at warning and the sequence goes on, and no wait lasts for good: without
// "Logoff" within stepLimit() of entering state 2 (the server's log-off on a worker that hangs), or without
// "DownloadLogin" within twice that of entering state 4, the wait is logged and the scene goes on as if the
// message had come (false for "DownloadLogin").
//
//     superengine::RuntimeLogoff::installSceneMaker(&LogoffScene::make);   // at start-up
#pragma once

#include <chrono>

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

    // How long state 2 waits for "Logoff" (20 s; state 4 waits twice as long); tests shorten it.
    static std::chrono::milliseconds stepLimit();
    static void setStepLimit(std::chrono::milliseconds limit);

private:
    void create();
    ISceneGNode* makeNode(int type, const char* name);
    void updateMessage(const char* text);
    void onThreadMessage(const CountedPointer<IThreadMessage>& message) { HandleThreadMessage(message); }

    // Moves on from a waiting state whose message did not come in time.
    void checkWait();

    int m_state = 0;
    std::chrono::steady_clock::time_point m_waitingSince; // when state 2 or 4 was entered
    IVisualText* m_message = nullptr;
    IThreadMessageHandler<LogoffScene> m_msgHandler{&LogoffScene::onThreadMessage, this};
};
