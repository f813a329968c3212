// The remote commands that launch scenes and activities and deploy curriculum data. On the session's worker
// they read their lines and the SDF block, import the routing data into the logged-in learner's schedule and
// check that the uploaded local manifest is there; the launch itself is a thread message of the class
// "RemoteConnect" that the main thread carries out in the frame loop's drain. Names that become paths (the
// graph name of the SDF file, the checksum of the manifest) must be plain file names.
#include <strings.h>

#include <memory>

#include "AppFramework/Communication/Remote/RemoteSession.h"
#include "AppFramework/Communication/RemoteControl.h"
#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"
#include "Net/Transport/NetApp.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Packs/ASPackWriter.h"
#include "Res/Packs/PackManager.h"
#include "Res/Stores/AssetStoreChain.h"
#include "Supervisor/Api/LoginSupervisor.h"
#include "Supervisor/Api/SupervisorCalls.h"
#include "Utils/Files/AtomicFileWriter.h"
#include "Utils/Files/IDir.h"
#include "Utils/Files/IFile.h"
#include "Utils/System/OS.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

namespace remotelaunch {

using Str = QXString<char>;

// Reads one of a command's own lines and logs it: `label`, the value, `verdict` and "success" or "failure".
bool readQuotedLine(Connection& connection, Str& value, const char* function, const char* label,
                    const char* verdict = "] Success? ") {
    // The outcome is logged whether or not the line could be read, and the value passes through
    // forLog because it is the peer's text. Callers chain these calls with ||, so the first line
    // that cannot be read ends the command.
    const bool read = RemoteConnect::ReadLineFromConnection(connection, value);
    REMOTE_LOG(AppLog::kInfo, function,
               label << remoteconnect::forLog(value) << verdict << (read ? "success" : "failure"));
    return read;
}

// HandleThreadMessage looks up this command name and the keys "locator" and "md5" on the main
// thread, so a change here needs the same change there.
void postLaunch(const char* command, const Str& locator, const Str& checksum) {
    VDictionary parameters;
    parameters["locator"] = IVariant(locator);
    parameters["md5"] = IVariant(checksum);
    IThreadMessage::Post(RemoteConnect::GetMsgClass(), UniqueString::Get(command), IVariant(parameters));
}

// The logged-in learner's user id; IException 3072 when nobody is logged in.
uint32_t loggedInUser() {
    const int32_t user = supapi::SupervisorCalls::loggedInOid();
    // Only negative ids mean nobody: 0 passes as a user id, and -1 must not reach the cast below,
    // which would make it 4294967295.
    if (user < 0)
        throw IException(static_cast<IException::Code>(3072), "Not logged in");
    return static_cast<uint32_t>(user);
}

// Replaces the desktop scene with a new default one and runs one frame, so that the replacement shows.
void replaceDesktop(IRuntime& runtime, const IRuntime::SubmitSceneRequest& request) {
    // This runs inside HandleThreadMessage, so the frame loop is entered again from its own drain.
    // Look up scenes after this call rather than carrying pointers across it.
    runtime.SubmitDesktopScene(request);
    runtime.RunGameLoop();
}

} // namespace remotelaunch

// Reads project, scene and manifest checksum in that order. True means that the launch was posted;
// whether the scene loads is decided later in HandleThreadMessage.
bool RemoteConnect::onLaunchScene(Connection& connection) {
    REMOTE_LOG(AppLog::kInfo, "onLaunchScene", "Preparing to launch scene...");
    QXString<char> project, scene, checksum;
    if (!remotelaunch::readQuotedLine(connection, project, "onLaunchScene",
                                      "Reading Project from connection... [") ||
        !remotelaunch::readQuotedLine(connection, scene, "onLaunchScene",
                                      "Reading Scene from connection... [") ||
        !remotelaunch::readQuotedLine(connection, checksum, "onLaunchScene",
                                      "Reading ManifestMD5 from connection... ["))
        return false;
    if (!validateMD5(checksum))
        return false;
    // Project "Math" and scene "Intro" give the locator "Math.Intro", which FindScene gets on the
    // main thread.
    remotelaunch::postLaunch("LaunchScene", project + "." + scene, checksum);
    return true;
}

// Expects four lines (graph, entry, activity, checksum) and then the SDF block. The lines must be
// read in this order, since each read takes the next line of the connection.
bool RemoteConnect::onLaunchSceneWithSDF(Connection& connection) {
    QXString<char> graph, entry, activity, checksum;
    if (!remotelaunch::readQuotedLine(connection, graph, "onLaunchSceneWithSDF",
                                      "Reading Scene name from connection... [") ||
        !remotelaunch::readQuotedLine(connection, entry, "onLaunchSceneWithSDF",
                                      "Reading AG Entry Definition from connection... [") ||
        !remotelaunch::readQuotedLine(connection, activity, "onLaunchSceneWithSDF",
                                      "Reading Activity name from connection... [") ||
        !remotelaunch::readQuotedLine(connection, checksum, "onLaunchSceneWithSDF",
                                      "Reading manifest md5 from connection... [", "] fdSuccess? "))
        return false;
    QXString<char> sdf;
    if (!readSDFFromConnection(connection, sdf))
        return false;
    // The graph name becomes the file name. The import runs before the checksum is checked, so a
    // launch refused further down still leaves the routing data imported.
    parseSDFIntoAG(sdf, graph, entry); // a failed import does not stop the launch
    const QXString<char> locator = graph + "." + activity;
    REMOTE_LOG(AppLog::kInfo, "onLaunchSceneWithSDF",
               "Launching scene with path... [" << remoteconnect::forLog(locator) << "] Success? success");
    if (!validateMD5(checksum))
        return false;
    remotelaunch::postLaunch("LaunchSceneWithSDF", locator, checksum);
    return true;
}

// The one name read here serves both as graph file name and as entry name. The result tells only
// whether the lines could be read: a failed import is logged, yet the command still returns true.
bool RemoteConnect::onDeployAGData(Connection& connection) {
    QXString<char> entry, sdf;
    bool read = remotelaunch::readQuotedLine(connection, entry, "onDeployAGData",
                                             "Reading AG Entry Definition from connection... [");
    read = read && readSDFFromConnection(connection, sdf);
    const bool imported = read && parseSDFIntoAG(sdf, entry, entry);
    REMOTE_LOG(AppLog::kInfo, "onDeployAGData",
               "Injecting AG data into Supervisor...  [" << remoteconnect::forLog(entry) << "] Success? "
                                                         << (imported ? "success" : "failure"));
    return read;
}

// Appends the lines between the BeginSDF and EndSDF tags to `text`, which the callers pass in
// empty. On failure `text` may hold part of a block, so it must not be used then.
bool RemoteConnect::readSDFFromConnection(Connection& connection, QXString<char>& text) {
    QXString<char> line;
    if (!remotelaunch::readQuotedLine(connection, line, "readSDFFromConnection",
                                      "Looking for BeginSDF tag... ["))
        return false;
    // strcasecmp stops at the first zero byte, so the length check is what refuses a line that
    // goes on after "BeginSDF" and a zero byte. Any letter case is accepted.
    if (strcasecmp(line.c_str(), "BeginSDF") != 0 || line.size() != 8) {
        REMOTE_LOG(AppLog::kError, "readSDFFromConnection",
                   "Bad Token [" << remoteconnect::forLog(line) << "] Expected BeginSDF");
        return false;
    }
    while (true) {
        if (!ReadLineFromConnection(connection, line)) {
            REMOTE_LOG(AppLog::kError, "readSDFFromConnection",
                       "Data stream ended unexpectedly. Bad or Missing EndSDF token");
            return false;
        }
        // The end tag is tested before the size limit and is not added to the text, so a block
        // that exactly fills the limit can still be closed.
        if (line.size() == 6 && strcasecmp(line.c_str(), "EndSDF") == 0) {
            REMOTE_LOG(AppLog::kInfo, "readSDFFromConnection",
                       "Found EndSDF tag [" << line << "] Success? success");
            return true;
        }
        // The 1 is the line break added below. With 10 bytes left, a line of 9 still fits and a
        // line of 10 is refused.
        if (text.size() + line.size() + 1 > kMaxSDFBytes) {
            REMOTE_LOG(AppLog::kError, "readSDFFromConnection",
                       "SDF block longer than " << kMaxSDFBytes << " bytes. Killing session");
            return false;
        }
        REMOTE_LOG(AppLog::kInfo, "readSDFFromConnection",
                   "Reading SDF Line... [" << remoteconnect::forLog(line) << "]success");
        text += line;
        text += '\n';
    }
}

// Writes the block to a file named after the graph in the "cache" folder of the system's app
// cache, then has the learner's engine read the entry from that file. A later import with the same
// graph name replaces the file.
bool RemoteConnect::parseSDFIntoAG(const QXString<char>& sdf, const QXString<char>& graphName,
                                   const QXString<char>& entryName) {
    // The logged-in learner's engine; IException when nobody is logged in, which ends the session.
    std::shared_ptr<supapi::LearnerSupervisor> learner = supapi::LoginSupervisor::installed().instance();
    if (!isPlainFileName(graphName)) {
        REMOTE_LOG(AppLog::kError, "parseSDFIntoAG",
                   "Refusing graph name: " << remoteconnect::forLog(graphName));
        return false;
    }
    QXString<char> folder;
    OS_GetSystemAppCacheDir(folder);
    folder += "/cache";
    const QXString<char> path = folder + "/" + graphName;
    const bool written = IDir::makeDir(folder) && AtomicFileWriter::replace(path, sdf);
    const uint32_t user = remotelaunch::loggedInUser();
    // The order matters: the engine is called only once the file is written, the entry name is not
    // empty and the learner pointer is set. Otherwise the import counts as failed.
    const bool imported =
        written && !entryName.empty() && learner && learner->addStartFromRoutingFile(path, entryName, user);
    REMOTE_LOG(AppLog::kInfo, "parseSDFIntoAG",
               "Importing ActivityGraph INI... [" << path << "] Success? "
                                                  << (imported ? "success" : "failure"));
    return imported;
}

// Computes no digest: it only checks that the manifest file is there. Version "7" and checksum
// "ab" lead to "7/local.ab.manifest" below the writer's folder, so both parts must be plain names.
bool RemoteConnect::validateMD5(const QXString<char>& checksum) {
    if (!isPlainFileName(checksum) || !isPlainFileName(NetApp::sm_packFileVersion))
        return false;
    AssetStoreChain chain;
    if (!AssetStoreMgr::GetStoreChain(AssetStoreMgr::sm_defaultSearchPath, chain) || !chain.m_packStore)
        return false;
    // The pack file store writes below the folder that the "packStore" section's "path" names (by default
    // "packCache" in the cache root): the uploads went there.
    const auto* writer = dynamic_cast<const ASPackWriter*>(chain.m_packStore->packWriter());
    // A pack writer of another type, or none, gives null here, and without its folder the manifest
    // cannot be located.
    if (writer == nullptr)
        return false;
    const QXString<char> path =
        writer->fullPath(NetApp::sm_packFileVersion + "/local." + checksum + ".manifest");
    return !path.empty() && IFile::exists(path);
}

// Selects the local manifest by its checksum, finds the packs that the scene refers to and
// registers the local ones from disk. The manifest must be selected first, so that the lookup runs
// under it.
bool RemoteConnect::LoadLocalAssetsForLaunch(const QXString<char>& project, const QXString<char>& scene,
                                             const QXString<char>& checksum) {
    CountedPointer<PackStore> packStore = remoteconnect::packStoreOfDefaultPath("LoadLocalAssetsForLaunch");
    if (!packStore)
        return false;
    PackManager& packs = packStore->packManager();
    packs.UseLocalManifest();
    packs.SetLocalManifestChecksum(checksum);
    PackReferenceMap referenced;
    if (!packs.FindReferencedPacks(project, scene, QXString<char>(), false, referenced))
        return false;
    // Only references whose source is 1 are passed on to be registered from disk; the rest are
    // left out.
    PackReferenceMap local;
    for (const auto& [name, reference] : referenced)
        if (reference.source == 1)
            local[name] = reference;
    return packs.RegisterPacksFromDisk(local);
}

// Carries out the launches that postLaunch queued. Messages of another class or name return true
// untouched; a shutdown, a missing runtime or a launch step that fails returns false.
bool RemoteConnect::HandleThreadMessage(const CountedPointer<IThreadMessage>& message) {
    if (m_shutdown.load())
        return false;
    if (!message || message->className() != GetMsgClass())
        return true;
    // Names are compared as the pointers that UniqueString hands out, not by their text.
    const bool launchScene = message->messageName() == UniqueString::Get("LaunchScene");
    const bool launchWithSDF = message->messageName() == UniqueString::Get("LaunchSceneWithSDF");
    if (!launchScene && !launchWithSDF)
        return true;
    IRuntime* runtime = theRuntime;
    if (runtime == nullptr) {
        REMOTE_LOG(AppLog::kError, "HandleThreadMessage", "No runtime to launch in");
        return false;
    }
    CountedPointer<VDictionary> parameters = message->argument().toVDictionary();
    QXString<char> locator, checksum;
    if (parameters) {
        locator = (*parameters)["locator"].toString();
        checksum = (*parameters)["md5"].toString();
    }
    if (launchScene) {
        // The default desktop goes in before the scene is looked up, so a failure in a later step
        // leaves that desktop showing.
        remotelaunch::replaceDesktop(*runtime,
                                     IRuntime::SubmitSceneRequest{nullptr, IRuntime::kRequestPlain});
        ISceneGraph* scene = runtime->FindScene(nullptr, UniqueString::Get(locator));
        if (scene == nullptr)
            return false;
        const QXString<char> project = scene->GetProject() ? *scene->GetProject() : QXString<char>();
        const QXString<char> name = scene->GetName() ? *scene->GetName() : QXString<char>();
        // The packs have to be registered before LoadScene; if that fails, the scene is not
        // loaded.
        if (!LoadLocalAssetsForLaunch(project, name, checksum))
            return false;
        if (scene->GetSGMgr() != nullptr)
            scene->GetSGMgr()->SetSchedulingFlag(true);
        scene->LoadScene(nullptr, true, true);
        return true;
    }
    // This path only selects the manifest and registers no packs itself; the supervisor then
    // starts the activity by its locator.
    CountedPointer<PackStore> packStore = remoteconnect::packStoreOfDefaultPath("HandleThreadMessage");
    if (!packStore)
        return false;
    packStore->packManager().UseLocalManifest();
    packStore->packManager().SetLocalManifestChecksum(checksum);
    if (ISceneGraph* desktop = runtime->GetDesktopScene())
        desktop->SetInputEnabled(false);
    remotelaunch::replaceDesktop(*runtime, IRuntime::SubmitSceneRequest{nullptr, IRuntime::kRequestPlain});
    // The login is looked up again, since the learner may have logged out after the message was
    // posted; loggedInUser then throws, with the desktop already replaced.
    supapi::SupervisorCalls::forUser(remotelaunch::loggedInUser())->ExecuteNewActivity(locator);
    return true;
}
