/*
 * Runs a scene graph that serves as a store of named entries, each a group with sub-key groups,
 * whose subtrees CloneDependent copies into other groups. FindAssetBag fetches or registers the
 * bag and gives it a manager; LoadAssetBag then reads it and, through onLoadingCompleted and
 * onPostCreate, adds the category nodes and sets the content group. A resource state above 2
 * counts as loaded and a flag keeps the post-create step from running twice, so reload resets both
 * before it takes the same path again. Sub-keys and category nodes are added and removed by
 * manager commands, or directly when there is no manager.
 */
#include "AppFramework/Framework/Files/IAssetBag.h"

#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Resources/FileReference.h"
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/SceneGraph/ISGSelection.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "Res/Streams/ResStorage.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

#include <cctype>

namespace {

const QXString<char>* bagInterned(const char* text) {
    return UniqueString::Get(text);
}

bool sameKeyIgnoringCase(const QXString<char>& a, const QXString<char>& b) {
    if (a.size() != b.size())
        return false;
    // std::tolower is defined only for EOF and the values of an unsigned char, so a plain char,
    // which may be negative, is cast first.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

const ISceneGNodeClassDescription& IAssetBag::GetClassInfoV() const {
    return NodeClasses::IAssetBag;
}

// The clone takes over m_postCreated, so onPostCreate does nothing on the copy of a bag that has
// already been through it.
IAssetBag::IAssetBag(const IAssetBag& other) : ISceneGraph(other), m_postCreated(other.m_postCreated) {}

IAssetBag::~IAssetBag() {
    clearGlobalReferences();
    // A manager still attached would delete this bag again: detach and free it.
    if (ISGMgr* manager = GetSGMgr()) {
        setSGMgr(nullptr);
        manager->SetSceneGraph(nullptr);
        delete manager;
    }
}

ISceneGNode* IAssetBag::Clone() const {
    auto* copy = new IAssetBag(*this);
    cloneChildren(copy);
    return copy;
}

void IAssetBag::Read(FileBase* file, Storage& in) {
    ISceneGraph::Read(file, in);
    // The sub-keys come from m_file, so the base class has to read first.
    m_file->GetSubkeys(m_subkeys);
    IOFinished();
    QX_LOG(7, "RT", "IAssetBag", "Read", "Read AssetBag: version=" << m_version << " " << GetFileName(false));
}

void IAssetBag::Write(Storage& out) {
    ISceneGraph::Write(out);
    IOFinished();
}

void IAssetBag::RegisterSharedResources(FileBase& fb) {
    ISceneGraph::RegisterSharedResources(fb);
    if (m_file)
        m_file->RegisterSubkeys(m_subkeys);
    // Each entry's dependencies, mapped to their replacements; an entry with replaced files records the
    // mapped list under its name.
    MGroup* entries = GetContentGroup();
    // In the nested layout the entries are children of the "Anims" node below the content's first
    // child's first child. A missing step on the way gives null, and then no dependencies are
    // recorded.
    if (entries != nullptr && UsesNestedLayout()) {
        ISceneGNode* first = entries->GetNthChild(0);
        MGroup* level = first != nullptr ? first->GetGroupInterface() : nullptr;
        ISceneGNode* inner = level != nullptr ? level->GetNthChild(0) : nullptr;
        ISceneGNode* anims = inner != nullptr ? inner->GetNodeFromPath("Anims") : nullptr;
        entries = anims != nullptr ? anims->GetGroupInterface() : nullptr;
    }
    if (entries == nullptr)
        return;
    for (ISceneGNode* entry : entries->GetChildren()) {
        FileVerRegistry dependencies;
        entry->BuildDependencyList(dependencies, nullptr);
        FileVerRegistry mapped;
        const unsigned int replaced =
            FileReferenceReplacement::instance().getFileVerList(dependencies, mapped, true);
        QX_LOG(7, "AppFramework", "IAssetBag", "RegisterSharedResources",
               "Remapping replaced " << replaced << " FileVers with their equivalent versions.");
        if (replaced > 0 && m_file)
            m_file->RegisterDependencies(entry->GetName() != nullptr ? *entry->GetName() : QXString<char>(),
                                         mapped);
    }
}

// Dependency passes, clock and commands

bool IAssetBag::runBagDependencyPass(bool deserialize) {
    std::vector<ISceneGNode*> nodes;
    for (const auto& [id, node] : GetResourceMap())
        if (node != nullptr && node != this)
            nodes.push_back(node);
    for (ISceneGNode* node : nodes) {
        if (deserialize)
            node->DeserializeDependency();
        else
            node->LoadDependency();
    }
    if (m_resourceState <= 5)
        m_resourceState = 6;
    return true;
}

bool IAssetBag::LoadDependencies() {
    return runBagDependencyPass(false);
}

bool IAssetBag::DeserializeDependencies() {
    return runBagDependencyPass(true);
}

void IAssetBag::UpdateTraversal(const IUpdateContext& ctx) {
    if (ModeProtocol::rt_Mode == 0)
        m_clock.Update(ISimulationTime::GetReferenceTimeMS());
    // The scene is set on a copy, so the caller's context still names its own scene when this
    // returns.
    IUpdateContext mine(ctx);
    mine.SetScene(this);
    ISceneGraph::UpdateTraversal(mine);
}

void IAssetBag::onActiveTraversal(bool active) {
    // The clock is reset on activation only; a deactivated bag keeps its clock as it stands.
    if (active)
        m_clock.Reset();
    changeFlag(kActive, !active);
    ISceneGraph::onActiveTraversal(active);
}

bool IAssetBag::Play(int n) {
    m_clock.Resume(n);
    return true;
}

bool IAssetBag::Pause(bool audioToo) {
    // Logged before the clock is paused, so the entry shows whether it was paused already.
    QX_LOG(6, "RT", "IAssetBag", "Pause",
           "Scene:" << (GetName() != nullptr ? GetName()->c_str() : "") << "  simTimePausedAlready="
                    << (m_clock.IsPaused() ? 1 : 0) << " bPauseAudio=" << (audioToo ? 1 : 0));
    m_clock.Pause();
    if (audioToo && m_contentGroup != nullptr)
        m_contentGroup->RunAudio(false);
    return true;
}

bool IAssetBag::Resume(bool audioToo, int n) {
    m_clock.Resume(n);
    QX_LOG(6, "RT", "IAssetBag", "Resume",
           "Scene:" << (GetName() != nullptr ? GetName()->c_str() : "") << "  simTimePausedAfter="
                    << (m_clock.IsPaused() ? 1 : 0) << " bResumeAudio=" << (audioToo ? 1 : 0));
    // The clock is asked again after Resume, so audio starts only if it is no longer paused.
    if (audioToo && !m_clock.IsPaused() && m_contentGroup != nullptr)
        m_contentGroup->RunAudio(true);
    return true;
}

bool IAssetBag::Stop() {
    m_clock.Pause();
    return true;
}

// Switches the bag off and on again so that the whole graph goes through a fresh activation, which
// also resets the clock once more.
bool IAssetBag::Rewind() {
    m_clock.Reset();
    onActiveTraversal(false);
    onActiveTraversal(true);
    return true;
}

// A bag with class versions offers the command to its script method first, with the command name,
// source node and parameters. A true result ends the routing here; any other result passes the
// command on to the base class.
bool IAssetBag::OnCommand(ICommandSGRoutedRequest& request) {
    if (!GetClassVersions().empty()) {
        const std::vector<IVariant> params{IVariant(request.GetCommandName()),
                                           NodeProps::NodeValue(request.m_source),
                                           IVariant(request.m_parameters)};
        const IVariant result = NodeRuntimeHost::installed().InvokeMethod(
            UniqueString::Get(m_onCommandDelegate.c_str()), this, params, true);
        if (result.toBool())
            return true;
    }
    return ISceneGraph::OnCommand(request);
}

void IAssetBag::RemovePart(uint32_t id) {
    if (id != 0)
        ISceneGraph::RemovePart(id);
}

void IAssetBag::Visit(IVisitor& visitor) {
    visitor.Visit_IAssetBag(*this);
}

// Finding and loading.

IAssetBag* IAssetBag::FindAssetBag(const QXString<char>* project, const QXString<char>* name, void* runtime) {
    // The registry returns an existing file base of this name whatever its type, so the cast gives
    // null when the name belongs to something other than an asset bag.
    auto* bag = dynamic_cast<IAssetBag*>(FileBase::AddFileBase(project, name, 3));
    if (bag == nullptr)
        return nullptr;
    // The manager is made once per bag. ms_pRT has to be set before CreateSGMgr runs, and
    // `runtime` is ignored for a bag that already has its manager.
    if (bag->GetSGMgr() == nullptr) {
        ISGMgr::ms_pRT = runtime;
        ISGMgr* manager = NodeRuntimeHost::installed().GetNodeFactory().CreateSGMgr();
        if (manager != nullptr)
            manager->SetSceneGraph(bag);
    }
    return bag;
}

bool IAssetBag::LoadAssetBag(IVisitor* visitor, bool run) {
    SetVisitor(visitor);
    // Already loaded, so nothing is read again and at most the run is scheduled. This is why
    // reload sets the state back to 0 first.
    if (GetResourceState() > 2) {
        if (run)
            NodeRuntimeHost::installed().ScheduleSceneToRun(this);
        return true;
    }
    const QXString<char> fileName = GetFileName(false);
    try {
        ResStorage stream(FileVer(fileName, m_version, 0), false);
        // An empty stream means failure without a log entry, in contrast to the exceptions below,
        // which are logged and then also end in false.
        if (stream.Size() == 0)
            return false;
        Read(this, stream);
        // The state is set only after Read has returned, and before the completion step, so code
        // called from there already sees the bag as loaded.
        SetResourceState(3);
        onLoadingCompleted();
        if (run)
            NodeRuntimeHost::installed().AddSceneToReadyToRunList(this);
        return true;
    } catch (const IException& e) {
        QX_LOG(3, "RT", "IAssetBag", "LoadAssetBag",
               "Corrupt AssetBag: " << fileName << " (" << m_version << "). Caught " << e.message());
    } catch (...) {
        QX_LOG(3, "RT", "IAssetBag", "LoadAssetBag",
               "Really corrupt AssetBag: " << fileName << " (" << m_version
                                           << "). Caught unknown exception.");
    }
    return false;
}

bool IAssetBag::DeserializeAssetBag(IVisitor* visitor, bool) {
    SetVisitor(visitor);
    return GetResourceState() > 2;
}

// Empties the bag and loads it again in place, so pointers to the bag itself stay good while its
// former children are gone. Visibility is noted first because the content group is replaced and
// the new one has to be given the old setting.
bool IAssetBag::reload(IVisitor* visitor, bool run) {
    MGroup* content = GetContentGroup();
    const bool wasVisible = content != nullptr && content->IsVisible();
    clearGlobalReferences();
    // Without this reset, onPostCreate would return at once, and the new children would get no
    // missing category nodes and no content group.
    m_postCreated = false;
    RemoveChildren();
    ClearResourceList();
    GetNodeRefTable().Clear();
    SetResourceState(0);
    m_readGuard = false; // the bag's own record is read again
    LoadAssetBag(visitor, run);
    // After a successful load this has been done by onLoadingCompleted and returns at once. After
    // a load that failed before that step, it builds the category nodes for the emptied bag.
    onPostCreate(false);
    if (wasVisible && GetContentGroup() != nullptr)
        GetContentGroup()->SetVisible(true);
    return true;
}

// Copies the children of the entry `key`, or of its sub-key `subkey`, into `target` and moves the
// target to the source's position. An empty key, or one that is not found, copies nothing, but the
// steps after the copy still run.
void IAssetBag::CloneDependent(const QXString<char>* key, const QXString<char>* subkey, MGroup* target,
                               bool load) {
    if (target == nullptr)
        return;
    MGroup* content = GetContentGroup();
    if (content == nullptr) {
        QXString<char> text;
        text.sprintf(1024, "Asset Bag '%s.%s' not found",
                     GetProject() != nullptr ? GetProject()->c_str() : "",
                     GetName() != nullptr ? GetName()->c_str() : "");
        NodeRuntimeHost::installed().RecoverableError(text);
        return;
    }
    if (key != nullptr && key != UniqueString::GetEmpty()) {
        MGroup* source = nullptr;
        if (ISceneGNode* entry = content->GetChildNamed(key))
            source = entry->GetGroupInterface();
        if (source != nullptr && subkey != nullptr && !subkey->empty()) {
            ISceneGNode* sub = source->GetChildNamed(subkey);
            source = sub != nullptr ? sub->GetGroupInterface() : nullptr;
        }
        if (source != nullptr) {
            source->cloneChildren(target);
            const tPoint<float> at = source->GetGLocation();
            target->SetGLocation(at.x, at.y);
        }
    }
    // The target's own setting is noted before the first call turns it off, and the second call
    // puts it back.
    const bool saveable = target->IsSaveable();
    target->SetSaveable(false, true);
    target->SetSaveable(saveable, false);
    // Bags in the nested layout stop here, so the target's dependencies are not handled for them.
    if (UsesNestedLayout())
        return;
    if (load)
        target->LoadDependencies();
    else
        target->DeserializeDependencies();
}

IAssetBag* IAssetBag::dupl(IAssetBag* bag) {
    if (bag != nullptr)
        ++bag->m_refCount;
    return bag;
}

void IAssetBag::release(IAssetBag* bag) {
    if (bag == nullptr)
        return;
    // The test for a positive count keeps it from falling below zero. From a count of 2 the first
    // release leaves 1 and the second deletes the bag, after which the pointer must not be used.
    if (bag->m_refCount > 0 && --bag->m_refCount == 0)
        NodeRuntimeHost::installed().DeleteSceneGraph(bag);
}

// Keys and sub-keys.

MGroup* IAssetBag::entriesGroup() {
    MGroup* content = GetContentGroup();
    if (content == nullptr || !UsesNestedLayout())
        return content;
    ISceneGNode* level = content->GetNthChild(0);
    for (int i = 0; i < 2 && level != nullptr; ++i)
        level = level->GetGroupInterface() != nullptr ? level->GetGroupInterface()->GetNthChild(0) : nullptr;
    return level != nullptr ? level->GetGroupInterface() : nullptr;
}

void IAssetBag::GetKeys(std::list<QXString<char>>& out) const {
    // entriesGroup is not const but changes nothing, so the cast leaves the bag as it was. Names
    // are appended to `out`, which is not cleared.
    MGroup* entries = const_cast<IAssetBag*>(this)->entriesGroup();
    if (entries == nullptr)
        return;
    for (ISceneGNode* entry : entries->GetChildren())
        out.push_back(entry->GetName() != nullptr ? *entry->GetName() : QXString<char>());
}

ISceneGNode* IAssetBag::makeNode(tSceneNodeType type, const char* name) {
    // The manager's factory comes first, and the host's serves a bag without a manager or a
    // manager without a factory.
    ISceneGraphFactory* factory = GetSGMgr() != nullptr ? GetSGMgr()->GetFactory() : nullptr;
    if (factory == nullptr)
        factory = &NodeRuntimeHost::installed().GetNodeFactory();
    return factory->CreateNode(type, name);
}

void IAssetBag::addByCommand(ISceneGNode* node, MGroup* parent) {
    ISGSelection selection;
    selection.Add(node);
    if (ISGMgr* manager = GetSGMgr())
        manager->Execute(manager->CreateAddCommand(selection, parent, -1, true));
    else
        parent->InsertChild(node, -1);
}

// Brings the sub-key groups of the entries in line with a comma-separated list, ignoring case.
// With "a,b" in place, the text "B,c" adds c, removes a and keeps the groups of b under their old
// spelling, while the stored list becomes "B,c". Bags in the nested layout ignore the call.
void IAssetBag::SetSubkeyList(const QXString<char>& text) {
    if (UsesNestedLayout())
        return;
    UniqueString::UnStrList keys;
    UniqueString::ConvertSingleStringToUnStrList(keys, text, ',');
    for (const QXString<char>* key : keys) {
        bool known = false;
        for (const QXString<char>& current : m_subkeys)
            known = known || sameKeyIgnoringCase(*key, current);
        if (!known)
            addSubkeys(key);
    }
    // Runs over a copy because removeSubkeys reports a property change, and a handler that altered
    // m_subkeys would otherwise break the loop.
    for (const QXString<char>& current : std::list<QXString<char>>(m_subkeys)) {
        bool kept = false;
        for (const QXString<char>* key : keys)
            kept = kept || sameKeyIgnoringCase(*key, current);
        if (!kept)
            removeSubkeys(UniqueString::Get(current));
    }
    m_subkeys.clear();
    for (const QXString<char>* key : keys)
        m_subkeys.push_back(*key);
}

void IAssetBag::addSubkeys(const QXString<char>* key) {
    MGroup* entries = entriesGroup();
    if (entries == nullptr || key == nullptr)
        return;
    // Entries that already have the sub-key are passed over, so a repeated call makes no second
    // group of that name. The child list is copied so that the inserts cannot disturb the loop.
    for (ISceneGNode* entry : std::vector<ISceneGNode*>(entries->GetChildren())) {
        MGroup* group = entry->GetGroupInterface();
        if (group == nullptr || group->GetChildNamed(key) != nullptr)
            continue;
        if (ISceneGNode* made = makeNode(5, key->c_str()))
            addByCommand(made, group);
    }
}

void IAssetBag::removeSubkeys(const QXString<char>* key) {
    MGroup* entries = entriesGroup();
    if (entries == nullptr || key == nullptr)
        return;
    for (ISceneGNode* entry : std::vector<ISceneGNode*>(entries->GetChildren())) {
        MGroup* group = entry->GetGroupInterface();
        ISceneGNode* sub = group != nullptr ? group->GetChildNamed(key) : nullptr;
        if (sub == nullptr)
            continue;
        if (ISGMgr* manager = GetSGMgr()) {
            ISGSelection selection;
            selection.Add(sub);
            manager->RemoveByCommand(selection);
        } else {
            group->RemoveAndDeleteChild(sub);
        }
    }
    // Reported once per call, even if no entry had the sub-key, but not when the early return
    // above was taken.
    onPropertyChanged(&g_PropDef_SubkeyList);
}

// Layout and life.

ISceneGNode* IAssetBag::GetViewGroup() {
    return GetChildNamed(bagInterned("ViewGroup"));
}

ISceneGNode* IAssetBag::GetMainViewer() {
    ISceneGNode* view = GetViewGroup();
    MGroup* group = view != nullptr ? view->GetGroupInterface() : nullptr;
    return group != nullptr ? group->GetNthChild(0) : nullptr;
}

// Makes only the category nodes that are missing, so those read from a file stay as they are.
// "Contents" is made only if there is neither a child of that name nor a content group.
void IAssetBag::addCategoryNodes() {
    ISGSelection selection;
    if (GetChildNamed(bagInterned("Shortcuts")) == nullptr)
        selection.Add(makeNode(5, "Shortcuts"));
    if (GetViewGroup() == nullptr)
        selection.Add(makeNode(5, "ViewGroup"));
    ISceneGNode* contents = GetChildNamed(bagInterned("Contents"));
    if (GetContentGroup() == nullptr && contents == nullptr) {
        contents = makeNode(76, "Contents");
        selection.Add(contents);
    }
    if (!selection.GetNodes().empty()) {
        // The new nodes share one selection, so with a manager they go in as a single command.
        if (ISGMgr* manager = GetSGMgr()) {
            manager->Execute(manager->CreateAddCommand(selection, this, -1, true));
        } else {
            for (ISceneGNode* node : selection.GetNodes())
                InsertChild(node, -1);
        }
    }
}

void IAssetBag::onPostCreate(bool clear) {
    if (m_postCreated)
        return;
    // Set before the work starts, so a call that comes back here during the steps below returns at
    // once.
    m_postCreated = true;
    addCategoryNodes();
    // Looked up by name after the category nodes are in place, so it finds both a node from the
    // file and one just made. The content group must be set before the traversal runs.
    ISceneGNode* contents = GetChildNamed(bagInterned("Contents"));
    SetContentNode(contents != nullptr ? contents->GetGroupInterface() : nullptr);
    IInitContext context;
    onPostLoadTraversal(context);
    if (clear)
        ClearResourceList();
}

bool IAssetBag::onLoadingCompleted() {
    onPostCreate(false);
    SetActivated(true);
    // A script object that already exists is kept; one is created only when there is none.
    if (GetScriptObject() == 0)
        createKexClassRef();
    return true;
}

// Properties.

unsigned int IAssetBag::Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) {
    if (info == &g_PropDef_SubkeyList) {
        // Joins the keys with commas, the form that SetSubkeyList splits again: a and b give
        // "a,b".
        QXString<char> joined;
        for (const QXString<char>& key : m_subkeys) {
            if (!joined.empty())
                joined += ',';
            joined += key;
        }
        out.emplace_back(nullptr, info, IVariant(joined));
        return 1;
    }
    if (info == &g_PropDef_Version) {
        out.emplace_back(nullptr, info, IVariant(static_cast<int>(m_version)));
        return 1;
    }
    return ISceneGraph::Get(info, out, as);
}

unsigned int IAssetBag::Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) {
    // The base class gets the property first, and only one it does not take is tried here. `it`
    // moves past the property that was used and the result is the number taken; with 0, `it` is
    // not moved here.
    if (const unsigned int n = ISceneGraph::Set(it, end))
        return n;
    if (it == end || it->info != &g_PropDef_SubkeyList)
        return 0;
    SetSubkeyList(it->value.toString());
    ++it;
    return 1;
}
