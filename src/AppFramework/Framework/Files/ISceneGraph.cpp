/*
 * Gives a loadable scene graph its working parts: reading and writing its file, naming that file,
 * switching the graph and its script object on and off, building the viewer, removing nodes and
 * keeping mesh assets. Deserialize reads the stream and then the dependencies. ActivateScene
 * creates the script object before the nodes are told they are active, and DeactivateScene tells
 * the nodes first and then releases references, meshes and script object. A script handle of 0
 * means there is none, which is what allows repeated calls. Named parts such as "Contents",
 * "Shortcuts", "DefaultView" and "ClientArea" are looked up by interned name each time they are
 * needed.
 */
#include "AppFramework/Framework/Files/ISceneGraph.h"

#include <cctype>

#include "AppFramework/Framework/Properties/NodeNames.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/IActionRequest.h"
#include "AppFramework/Framework/SceneGraph/INodeReference.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/Visuals/ICamera.h"
#include "AppFramework/UI/Api/ViewerWidgets.h"
#include "AudioEngineMix/Source/core/QXAudioEngine.h"
#include "Interp/Api/ScriptObjects.h"
#include "Net/Transport/NetApp.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {
// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold.
QXString<char> lowerCased(QXString<char> text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
// Child and reference lookups take a pointer to an interned string, so literals pass through here
// first.
const QXString<char>* internedName(const char* text) {
    return UniqueString::Get(QXString<char>(text));
}
} // namespace

ISceneGraph::ISceneGraph(const char* name) : FileBase(name) {
    m_fileBase = this;
}

ISceneGraph::ISceneGraph(const ISceneGraph& other)
    : FileBase(other), m_demoMode(other.m_demoMode), m_stageSize(other.m_stageSize),
      m_desiredStageSize(other.m_desiredStageSize) {
    // The copy must point at itself; sharing the source's file base would tie its nodes to another
    // graph.
    m_fileBase = this;
}

ISceneGraph& ISceneGraph::operator=(const ISceneGraph& other) {
    FileBase::operator=(other);
    m_demoMode = other.m_demoMode;
    m_stageSize = other.m_stageSize;
    m_desiredStageSize = other.m_desiredStageSize;
    // Neither pointer is taken from the source: its content group lies in the other graph's node
    // tree. Set a new one with SetContentNode.
    m_sgMgr = nullptr;
    m_contentGroup = nullptr;
    m_fileBase = this;
    return *this;
}

ISceneGraph::~ISceneGraph() {
    if (m_scriptObject != 0)
        ScriptObjects::installed().UnregisterObjref(m_scriptObject);
    m_meshAssets.clear();
    m_globalRefs.RemoveAll();
}

// The copy constructor carries over the base, the demo mode and the two sizes; the children are
// added separately by cloneChildren. The caller receives a new object through a plain pointer.
ISceneGNode* ISceneGraph::Clone() const {
    auto* copy = new ISceneGraph(*this);
    cloneChildren(copy);
    return copy;
}

// Files

void ISceneGraph::Read(FileBase* file, Storage& in) {
    // The base part comes first in the stream, and m_file and m_formatVersion are used only after
    // it has been read. The fields after it must stay in the order in which Write puts them.
    FileBase::Read(file, in);
    Storage& body = *m_file;
    const uint32_t v = m_formatVersion;
    if (v >= 0x90013)
        m_globalRefs.Read(this, body);
    // Older files hold no stage size, so it is derived from the project. A version 0x90020 file of
    // project "MathOne" has global references but no size and gets 1024 x 768; with any project
    // not starting with "Math", or with none, it gets 800 x 600.
    if (v >= 0x90024) {
        body >> m_desiredStageSize.width >> m_desiredStageSize.height;
    } else {
        const bool math =
            m_project != nullptr && m_project->size() >= 4 && m_project->compare(0, 4, "Math") == 0;
        m_desiredStageSize = math ? Dimensions<int>{1024, 768} : Dimensions<int>{800, 600};
    }
    // Files up to this version get fixed delegate names. OnMessage is set only when bit 0x2000 of
    // the subclass word is on; OnActionRequest ignores requests while that name is empty.
    if (v <= 0x9003F) {
        m_onFinishedDelegate = "OnFinished";
        if (m_subclassWord & 0x2000)
            m_onMessageDelegate = "OnMessage";
        m_onCommandDelegate = "OnCommand";
    }
}

// Writes without any version test, so the output has the layout that Read expects from 0x90024 on.
// A new field needs a version check in Read as well.
void ISceneGraph::Write(Storage& out) {
    FileBase::Write(out);
    Storage& body = *m_file;
    m_globalRefs.Write(this, body);
    body << m_desiredStageSize.width << m_desiredStageSize.height;
}

void ISceneGraph::RegisterSharedResources(FileBase& fb) {
    FileBase::RegisterSharedResources(fb);
    m_globalRefs.RegisterSharedResources(fb);
}

// The graph acts as its own file base while reading. Only an IException turns into false; other
// exceptions reach the caller, and in both cases the state and dependencies below are left
// untouched.
bool ISceneGraph::Deserialize(Storage& in) {
    try {
        Read(this, in);
    } catch (const IException&) {
        return false;
    }
    // State 3 is still below what Ready asks for (above 4), so reading the graph does not by
    // itself make it ready.
    m_resourceState = 3;
    DeserializeDependencies();
    m_activated = false;
    return true;
}

void ISceneGraph::BuildDependencyList(FileVerRegistry& registry, const std::vector<IVariant>* args) {
    // The graph's own run-time file is entered before the base adds its entries.
    registry.addOrUpdateEntry(FileVer(GetFileName(false), m_version, 0));
    FileBase::BuildDependencyList(registry, args);
}

// Project "Demo" and name "Main" give "QX\Demo\Main.irt" for a graph of type 22 and
// "QX\Demo\Main.iab" for others; with source set, the endings are ".aut" and ".aab".
QXString<char> ISceneGraph::GetSourceFileName(bool source) {
    QXString<char> path("QX\\");
    path += m_project != nullptr ? *m_project : QXString<char>("<no project>");
    // A project that already ends in a backslash gets no second one. The path starts with "QX\",
    // so back() has a character to look at.
    if (path.back() != '\\')
        path += '\\';
    if (GetName() != nullptr)
        path += *GetName();
    const bool scene = GetClassInfoV().m_typeID == 22;
    path += scene ? (source ? ".aut" : ".irt") : (source ? ".aab" : ".iab");
    return path;
}

// With pack files the same example becomes "scenegraphs\demo_main.irt": one flat folder, project
// and name joined by an underscore, all in lower case. Without them the source path is returned
// with its case kept.
QXString<char> ISceneGraph::GetFileName(bool source) {
    if (!NetApp::sm_usePackFiles)
        return GetSourceFileName(source);
    QXString<char> path("scenegraphs\\");
    path += m_project != nullptr ? *m_project : QXString<char>("<no project>");
    path += '_';
    if (GetName() != nullptr)
        path += *GetName();
    const bool scene = GetClassInfoV().m_typeID == 22;
    path += scene ? (source ? ".aut" : ".irt") : (source ? ".aab" : ".iab");
    return lowerCased(path);
}

// Activation and the script object

bool ISceneGraph::ActivateScene(bool activate) {
    m_activated = activate;
    // The script object has to exist before the traversal below reaches the nodes. The result is
    // not looked at, so a graph whose script fails to load is still activated.
    if (activate && m_scriptObject == 0)
        createKexClassRef();
    // Drops any time scale left from an earlier run, which also resets the audio pitch.
    SetTimeScaleFactor(1.0f);
    onActiveTraversal(true);
    return true;
}

bool ISceneGraph::DeactivateScene() {
    // The nodes hear of the deactivation while the global references, meshes and script object
    // still exist.
    onActiveTraversal(false);
    m_globalRefs.RemoveAll();
    // Destroys the assets, so pointers obtained from FindMeshAsset or CreateMeshAsset end here.
    m_meshAssets.clear();
    if (m_scriptObject != 0) {
        ScriptObjects::installed().UnregisterObjref(m_scriptObject);
        // Zeroing the handle keeps the destructor from unregistering it again and lets the next
        // ActivateScene create a new object.
        m_scriptObject = 0;
    }
    m_activated = false;
    return true;
}

void ISceneGraph::onActiveTraversal(bool active) {
    // Demo mode lasts for one activation and has to be set again after it.
    if (!active)
        m_demoMode = false;
    MGroup::onActiveTraversal(active);
}

void ISceneGraph::SetTimeScaleFactor(float factor) {
    // The factor is kept even when no audio engine is installed.
    m_timeScale = factor;
    if (QXAudio::QXAudioEngine* engine = NodeRuntimeHost::installed().GetAudioEngine())
        engine->SetMasterPitchScaleFactor(factor);
}

QXString<char> ISceneGraph::GetQualifiedName() const {
    if (m_project == nullptr)
        return QXString<char>();
    QXString<char> name = *m_project;
    name += '.';
    if (GetName() != nullptr)
        name += *GetName();
    return name;
}

// True also covers the cases with nothing to do: an object already exists, there are no class
// versions, there is no project, or the script machine is stopped. False is returned for an
// IException alone; any other exception is logged and answered with true.
bool ISceneGraph::createKexClassRef() {
    if (m_scriptObject != 0 || m_classVersions.empty())
        return true;
    const QXString<char> qualified = GetQualifiedName();
    if (qualified.empty())
        return true;
    ScriptObjects& machine = ScriptObjects::installed();
    if (machine.IsStopped())
        return true;
    try {
        ScriptObjects::ClassVersions classes;
        for (const ClassVersion& c : m_classVersions)
            classes.emplace_back(c.name, c.version);
        // The graph goes as a pointer, which the machine hands to the script's constructor as the node's handle.
        m_scriptObject = machine.NewObj(UniqueString::Get(qualified), true,
                                        IVariant(IPtr(static_cast<ISceneGNode*>(this))), classes);
        // The handle is stored before this call, so if the notification throws, the object is
        // still known and gets unregistered later. A missing name is passed as the interned empty
        // string, not as null.
        machine.NotifyObject(GetName() != nullptr ? GetName() : UniqueString::GetEmpty(), m_scriptObject);
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "RT", "SceneGraph", "createKexClassRef", e.message());
        return false;
    } catch (...) {
        QX_LOG(AppLog::kError, "Script", "SceneGraph", "createKexClassRef",
               "Crash loading script for " << (GetName() != nullptr ? *GetName() : QXString<char>()));
        return true;
    }
    return true;
}

// Drops just the script object. Unlike DeactivateScene it runs no traversal and keeps the
// references and meshes; createKexClassRef can then make a new object.
void ISceneGraph::deleteKexClassRef() {
    if (m_scriptObject != 0)
        ScriptObjects::installed().UnregisterObjref(m_scriptObject);
    m_scriptObject = 0;
    m_activated = false;
}

void ISceneGraph::OnActionRequest(IActionRequest& request) {
    if (m_onMessageDelegate.empty())
        return;
    // The order is the parameter order the script method sees: this graph, the request's name, its
    // node, then its two values.
    std::vector<IVariant> args;
    args.push_back(NodeProps::NodeValue(this));
    args.push_back(IVariant(request.m_name));
    args.push_back(NodeProps::NodeValue(request.m_node));
    args.push_back(IVariant(request.m_value1));
    args.push_back(IVariant(request.m_value2));
    NodeRuntimeHost::installed().InvokeMethod(UniqueString::Get(m_onMessageDelegate), this, args, true);
}

// Content, shortcuts and references

void ISceneGraph::SetContentNode(MGroup* group) {
    // Null is allowed and clears the group; RemoveChildren relies on that when no "Contents" child
    // is left.
    m_contentGroup = group;
    FileBase::SetContentNode(group);
    if (group != nullptr)
        group->setParent(this);
}

MGroup* ISceneGraph::GetShortcutGroup() {
    ISceneGNode* child = GetChildNamed(internedName("Shortcuts"));
    return child != nullptr ? child->GetGroupInterface() : nullptr;
}

ISceneGNode* ISceneGraph::GetShortcut(const QXString<char>* name) {
    MGroup* group = GetShortcutGroup();
    return group != nullptr ? group->GetChildNamed(name) : nullptr;
}

// Appends to the list without clearing it, so callers that reuse a list must empty it themselves.
bool ISceneGraph::GetRefList(std::list<NodeRefs>& out) {
    MGroup* group = GetShortcutGroup();
    if (group == nullptr)
        return false;
    for (ISceneGNode* child : group->GetChildren()) {
        const auto* reference = dynamic_cast<const INodeReference*>(child);
        const uint32_t flags = reference != nullptr ? reference->GetReferenceFlags() : 0;
        // Children that are no node references count as flags 0 and are skipped. Of the flags,
        // bits 0 to 2 are passed on: 0xD becomes (0xD & 6) | 1 = 5, while 6 lacks bit 0 and is
        // left out.
        if (flags & 1)
            out.push_back(NodeRefs{child->GetName() != nullptr ? child->GetName() : UniqueString::GetEmpty(),
                                   (flags & 6u) | 1u});
    }
    return true;
}

// Answers -1 when the node has no global reference, whatever GetUID left in the variable.
int32_t ISceneGraph::GetGlobalRefUID(ISceneGNode* node) {
    int id = -1;
    return m_globalRefs.GetUID(node, id) ? id : -1;
}

void ISceneGraph::addDefaultGlobalReferences() {
    // Uses the stored group and not a lookup by name, so SetContentNode has to come before this
    // call.
    m_globalRefs.AddReference(internedName("Contents"), m_contentGroup, nullptr, 0);
    m_globalRefs.AddReference(internedName("ViewGroup"), GetViewGroup(), nullptr, 0);
    m_globalRefs.AddReference(internedName("Shortcuts"), GetShortcutGroup(), nullptr, 0);
}

// Stage size and viewer

void ISceneGraph::SetDesiredStageSize(const Dimensions<int>& size) {
    // An unchanged size sends no property change and leaves the desktop alone. A new size is only
    // the wish: m_stageSize and the viewer change through SetStageSize.
    if (size.width == m_desiredStageSize.width && size.height == m_desiredStageSize.height)
        return;
    m_desiredStageSize = size;
    onPropertyChanged(&g_PropDef_StageSize);
    NodeRuntimeHost& host = NodeRuntimeHost::installed();
    if (host.IsDesktopScene(this))
        host.SetDesktopSize(size.width, size.height, true);
}

MGroup* ISceneGraph::findViewerWindow() {
    ISceneGNode* viewGroup = GetViewGroup();
    MGroup* group = viewGroup != nullptr ? viewGroup->GetGroupInterface() : nullptr;
    ISceneGNode* window =
        group != nullptr ? group->SearchForDescendant(3, internedName("DefaultView")) : nullptr;
    return window != nullptr ? window->GetGroupInterface() : nullptr;
}

MGroup* ISceneGraph::findClientArea(MGroup* window) {
    ISceneGNode* form =
        window != nullptr ? window->SearchForDescendant(3, internedName("ClientArea")) : nullptr;
    return form != nullptr ? form->GetGroupInterface() : nullptr;
}

// Takes the size from m_stageSize, so callers must store a new size first. SetStageSize passes
// false for setTranslation, which keeps the form where it is; setupViewer passes true to put it at
// the origin.
void ISceneGraph::layOutForm(MGroup* form, bool setTranslation) {
    ViewerWidgets& widgets = ViewerWidgets::installed();
    const float width = static_cast<float>(m_stageSize.width);
    const float height = static_cast<float>(m_stageSize.height);
    widgets.SetInitialScrollLocation(form, 6);
    widgets.UseInertialScrolling(form, false);
    widgets.SetAutoScrollToKeepContentInView(form, false);
    widgets.SetKeepViewerWithinContent(form, false);
    widgets.SetSizeTo(form, 0);
    widgets.SetJointPivotXY(form, 0, 0);
    if (setTranslation)
        widgets.SetJointTranslation(form, 0, 0, 0);
    // Scrolls by minus half the stage: a stage of 800 x 600 scrolls to (-400, -300), while the
    // form itself covers the rectangle from (0, 0) to (800, 600).
    widgets.ScrollTo(form, -width * 0.5f, -height * 0.5f);
    widgets.SetWorldRect(form, 0, 0, width, height, false);
}

bool ISceneGraph::SetStageSize(const Dimensions<int>& size) {
    if (size.width == m_stageSize.width && size.height == m_stageSize.height)
        return true;
    // Both parts are looked up before the size is stored. On failure the old size remains, so a
    // later call with the same size tries again instead of returning early with true.
    MGroup* window = findViewerWindow();
    MGroup* form = findClientArea(window);
    if (window == nullptr || form == nullptr)
        return false;
    m_stageSize = size;
    ViewerWidgets& widgets = ViewerWidgets::installed();
    widgets.SetJointPivotXY(window, 0, 0);
    widgets.SetWorldRect(window, 0, 0, static_cast<float>(size.width), static_cast<float>(size.height),
                         false);
    layOutForm(form, false);
    return true;
}

// Each part is searched for before it is built, so a call that stopped halfway can be repeated and
// goes on from there. GetViewGroup gives null in this class, so the work happens for subclasses
// that override it.
void ISceneGraph::setupViewer() {
    ViewerWidgets& widgets = ViewerWidgets::installed();
    ISceneGNode* viewNode = GetViewGroup();
    MGroup* viewGroup = viewNode != nullptr ? viewNode->GetGroupInterface() : nullptr;
    if (viewGroup == nullptr)
        return;
    const float width = static_cast<float>(m_stageSize.width);
    const float height = static_cast<float>(m_stageSize.height);
    MGroup* window = findViewerWindow();
    if (window == nullptr) {
        window = widgets.CreateWindow("DefaultView", width, height);
        if (window == nullptr)
            return;
        // A new window replaces whatever the view group held. Taking the front child until the
        // list is empty avoids iterating over a list that changes with each removal.
        while (!viewGroup->GetChildren().empty())
            viewGroup->RemoveAndDeleteChild(viewGroup->GetChildren().front());
        viewGroup->InsertChild(window, 0);
        window->RegisterWithFileBase(this);
        widgets.SetJointPivotXY(window, 0, 0);
        widgets.SetJointTranslation(window, 0, 0, 0);
        widgets.SetWorldRect(window, 0, 0, width, height, false);
    }
    MGroup* form = findClientArea(window);
    if (form == nullptr) {
        form = widgets.CreateScrollingForm("ClientArea");
        if (form == nullptr)
            return;
        // The form must be the window's client node, since GetSceneCamera looks for the camera
        // among the children of that node.
        widgets.ReplaceClientNode(window, form);
        form->RegisterWithFileBase(this);
    }
    layOutForm(form, true);
    if (form->SearchForDescendant(3, nullptr, internedName("ICamera"), false, false) != nullptr)
        return;
    // The camera comes from the node factory; until its class can make instances there is none.
    ISceneGNode* camera = nullptr;
    // Class 24 is also the type that GetSceneCamera searches for; the two numbers must stay the
    // same.
    if (IClassDescription* description = MetaClassMgr.GetClassDescription(24))
        camera = static_cast<ISceneGNode*>(description->CreateObject());
    if (camera == nullptr)
        return;
    camera->ChangeName("Camera");
    form->InsertChild(camera, -1);
    camera->RegisterWithFileBase(this);
    // The camera is given the content group as it is now, so the group should be set before the
    // viewer is built.
    if (auto* viewer = dynamic_cast<ICamera*>(camera))
        viewer->Init(GetContentGroup());
}

ICamera* ISceneGraph::GetSceneCamera() {
    ISceneGNode* viewer = GetMainViewer();
    MGroup* window = viewer != nullptr ? viewer->GetGroupInterface() : nullptr;
    MGroup* client = window != nullptr ? ViewerWidgets::installed().GetClientNode(window) : nullptr;
    if (client == nullptr)
        return nullptr;
    // Looks at direct children alone; the first child of type 24 decides, even if the cast to
    // ICamera then gives null.
    for (ISceneGNode* child : client->GetChildren())
        if (child->GetType() == 24)
            return dynamic_cast<ICamera*>(child);
    return nullptr;
}

// Removal

void ISceneGraph::recursivelyPreDelete(ISceneGNode* node) {
    if (node == nullptr)
        return;
    node->onPreDelete();
    // Loops over a copy of the child list, so a change to the group's children during the calls
    // does not upset the iteration. The nodes must stay alive until the walk is over.
    if (MGroup* group = node->GetGroupInterface())
        for (ISceneGNode* child : std::vector<ISceneGNode*>(group->GetChildren()))
            recursivelyPreDelete(child);
    // Runs after the subtree, so references to children are dropped before those to their parent.
    if (node->m_refCount != 0)
        m_nodeRefs.OnNodeDeleted(node);
}

void ISceneGraph::RemoveChildren() {
    // The inactive traversal needs the children, so it runs before they are removed.
    if (IsActive())
        onActiveTraversal(false);
    FileBase::RemoveChildren();
    // The stored group may have been among the removed children. Looking it up again gives the one
    // that remains, or null, and avoids a dangling pointer.
    ISceneGNode* contents = GetChildNamed(internedName("Contents"));
    SetContentNode(contents != nullptr ? contents->GetGroupInterface() : nullptr);
}

void ISceneGraph::UpdateNodeWorldBounds(ISceneGNode* node) {
    if (node == nullptr || node->GetGroupInterface() == nullptr)
        return;
    // Climbs while the parent's bounds depend on this node, then runs one traversal from the
    // highest node reached. A node sized to its parent moves to its enclosing actor, a parent of
    // type 73 is entered directly, and anything else ends the climb.
    while (node->GetParent() != nullptr) {
        if (node->BoundsSizesToParent()) {
            ISceneGNode* actor = node->GetEnclosingActor(false);
            if (actor == nullptr)
                break;
            node = actor;
        } else if (node->GetParent()->GetType() == 73) {
            node = node->GetParent();
        } else {
            break;
        }
    }
    node->RunWorldBoundsTraversal();
}

// Mesh assets

MeshAsset* ISceneGraph::FindMeshAsset(QXString<char> name) {
    name = lowerCased(name);
    auto it = m_meshAssets.find(name);
    if (it != m_meshAssets.end())
        return &it->second;
    if (name != "defaultcube")
        return nullptr;
    MeshAsset& cube = m_meshAssets.emplace(name, MeshAsset(name)).first->second;
    MeshGenerator::GenerateUnitCube(cube);
    return &cube;
}

MeshAsset* ISceneGraph::CreateMeshAsset(QXString<char> name) {
    // Null means the name is taken. This lookup generates the cube when asked for it, so creating
    // "DefaultCube" gives null even on an empty graph.
    if (FindMeshAsset(name) != nullptr)
        return nullptr;
    name = lowerCased(name);
    return &m_meshAssets.emplace(name, MeshAsset(name)).first->second;
}

void ISceneGraph::DirtyMeshAssets() {
    // Raises each asset's change count without touching its data, so code that compares counts
    // sees them all as changed.
    for (auto& entry : m_meshAssets)
        ++entry.second.m_changeCount;
}
