// The support routines that several scene natives share: inserting and removing nodes on a script's behalf,
// pin connections to and from script Connection objects, the descriptor of an exposed pin, and timeline
// controllers by pin name.
#include <cstring>

#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/IPinConnection.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/ISGSelection.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Timelines/ITimeline2.h"
#include "AppFramework/Framework/Timelines/Timeline2Builder.h"
#include "Interp/Classes/JClass.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Native/NativeInterface.h"
#include "NetClient/EmailID.h"
#include "NetClient/EmailMessage.h"
#include "NetClient/IAdmin.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

// Interns the text, so that equal texts share one pointer. kexConnectionToRuntime compares class
// names by pointer, which works only for names that come out of this table.
const QXString<char>* supportName(const char* text) {
    return UniqueString::Get(text);
}

// The link and pin structures hold names as pointers that may be null; a null name reaches the
// script as the empty text.
QXString<char> supportText(const QXString<char>* s) {
    return s != nullptr ? *s : QXString<char>();
}

// Null when the node belongs to no file or to one that is no ISceneGraph. Callers take that as the
// sign to edit the group directly instead of through a command.
ISGMgr* managerOf(ISceneGNode* node) {
    auto* scene = dynamic_cast<ISceneGraph*>(node->GetSceneOrAssetBag());
    return scene != nullptr ? scene->GetSGMgr() : nullptr;
}

} // namespace

// Null arguments and cycles are refused quietly with false, while a node that already has a parent
// is also reported to the script. A node therefore has to be taken out of its old place before it
// can be inserted elsewhere.
bool NativeInterface::insertNode(MGroup* group, ISceneGNode* node, int index, bool flag) {
    // A node placed under itself or one of its descendants would make the tree a cycle.
    if (group == nullptr || node == nullptr || node->IsAncestorOf(group))
        return false;
    // Tested before anything is changed, so a refused node keeps its place and its saveable state.
    if (node->GetParent() != nullptr) {
        onScriptError(
            0, "insertNode",
            "The node you are trying to insert is already in the Scene.  You must remove the node from "
            "its current location before you can insert it",
            QXString<char>());
        return false;
    }
    // Set before the node joins the tree, so it carries the mark whichever of the two ways below
    // inserts it.
    node->SetSaveable(false, true, QXString<char>());
    // With a manager the insertion is a command run on a selection of one node, and the result is
    // that of the command.
    if (ISGMgr* manager = managerOf(group)) {
        ISGSelection selection;
        selection.Add(node);
        return manager->Execute(manager->CreateAddCommand(selection, group, index, flag));
    }
    // Without a manager the group takes the node itself; the flag plays no part on this path.
    return group->InsertChild(node, index);
}

// Valid indexes run from 0 to the child count less one: with three children, 2 is accepted and 3
// gives false. True means that a child was found and its removal requested; the outcome of the
// removal itself is not looked at.
bool NativeInterface::removeNode(MGroup* group, int index) {
    if (group == nullptr || index < 0 || index >= group->GetNumChildren())
        return false;
    ISceneGNode* child = group->GetNthChild(index);
    if (child == nullptr)
        return false;
    // The browse object is dropped first, while its place in the tree can still be asked for. The
    // test is made against the group and not the child, so browsing the group itself or anything
    // below it ends, even in a branch that stays.
    if (m_runtime != nullptr) {
        ISceneGNode* browsed = m_runtime->GetBrowseObject();
        if (browsed != nullptr && (browsed == group || group->IsAncestorOf(browsed)))
            m_runtime->SetBrowseObject(nullptr);
    }
    // Use nothing of the child after this step: the direct path deletes it.
    if (ISGMgr* manager = managerOf(group)) {
        ISGSelection selection;
        selection.Add(child);
        manager->RemoveByCommand(selection);
    } else {
        group->RemoveAndDeleteChild(child);
    }
    return true;
}

// Returns the index of the new script object in the handle table. A null link still yields a
// Connection object, with its fields as the allocation left them.
int NativeInterface::runtimeConnectionToKex(const IPinConnectionLink* link,
                                            std::unique_ptr<JReference[]>& handles) {
    const int object = m_interpreter->myNewObj(supportName("com.orrindal.Connection"), false, 0);
    // Without its class there is no object to fill: the script gets 0.
    if (object == 0 || link == nullptr)
        return object;
    putFieldString(object, supportName("m_fromNodeCode"), link->m_fromNodeCode, handles);
    putFieldString(object, supportName("m_fromNodeName"), supportText(link->m_fromNodeName), handles);
    putFieldString(object, supportName("m_fromPinPropName"), supportText(link->m_fromPinPropName), handles);
    putFieldString(object, supportName("m_toNodeCode"), link->m_toNodeCode, handles);
    putFieldString(object, supportName("m_toNodeName"), supportText(link->m_toNodeName), handles);
    putFieldString(object, supportName("m_toPinPropName"), supportText(link->m_toPinPropName), handles);
    putFieldString(object, supportName("m_expression"), link->m_expression, handles);
    putFieldString(object, supportName("m_formatSpecifier"), link->m_formatSpecifier, handles);
    // Fetched only after the text fields are written. putFieldString receives the owner of the
    // handle table by reference, so an entry held across those calls would dangle if the table
    // were replaced.
    const JReference& entry = handles[object];
    putField(entry, supportName("m_connFlags"), link->m_connFlags);
    putFieldFloat(entry, supportName("m_scaleBy"), link->m_scaleBy);
    putFieldFloat(entry, supportName("m_offsetBy"), link->m_offsetBy);
    return object;
}

// The way back from runtimeConnectionToKex. The link is created with new and returned as a plain
// pointer, so the caller has to take care of its lifetime. An object of another class, or an entry
// without a class, throws before anything is allocated.
IPinConnectionLink* NativeInterface::kexConnectionToRuntime(const JReference& entry,
                                                            std::unique_ptr<JReference[]>& handles) {
    static const QXString<char>* const connectionClass = supportName("com.orrindal.Connection");
    if (entry.m_class == nullptr || entry.m_class->m_className != connectionClass)
        throw IException(IException::kScript,
                         "kexConnectionToRuntime: the object is not a com.orrindal.Connection");
    // getField hands out the raw 32 bits of a field, whatever its type. The two float fields are
    // therefore read as bits and copied into floats: 0x3F800000 becomes 1.0, where a plain
    // conversion would give 1065353216.
    const uint32_t flags = getField(entry, supportName("m_connFlags"));
    const uint32_t scaleBits = getField(entry, supportName("m_scaleBy"));
    const uint32_t offsetBits = getField(entry, supportName("m_offsetBy"));
    float scale, offset;
    static_assert(sizeof(float) == sizeof(uint32_t));
    std::memcpy(&scale, &scaleBits, sizeof scale);
    std::memcpy(&offset, &offsetBits, sizeof offset);
    auto* link = new IPinConnectionLink();
    // The link keeps names as interned pointers, so the texts read from the script object go
    // through the table again.
    link->m_fromNodeName = UniqueString::Get(getFieldString(entry, supportName("m_fromNodeName"), handles));
    link->m_fromPinPropName =
        UniqueString::Get(getFieldString(entry, supportName("m_fromPinPropName"), handles));
    link->m_toNodeName = UniqueString::Get(getFieldString(entry, supportName("m_toNodeName"), handles));
    link->m_toPinPropName = UniqueString::Get(getFieldString(entry, supportName("m_toPinPropName"), handles));
    link->m_connFlags = flags;
    link->m_scaleBy = scale;
    link->m_offsetBy = offset;
    link->m_expression = getFieldString(entry, supportName("m_expression"), handles);
    // The format travels back too, so that a connection read and added back equals the one listed.
    link->m_formatSpecifier = getFieldString(entry, supportName("m_formatSpecifier"), handles);
    link->ToCode(getFieldString(entry, supportName("m_toNodeCode"), handles));
    link->FromCode(getFieldString(entry, supportName("m_fromNodeCode"), handles));
    return link;
}

// A null pin is allowed: the object is then filled with zeros, empty paths and the two placeholder
// names, so the script gets a descriptor and not a null reference.
int NativeInterface::createKexPropertyDescriptor(IPin* pin, std::unique_ptr<JReference[]>& handles) {
    const int object =
        m_interpreter->myNewObj(supportName("com.orrindal.ExposedPropertyDescriptor"), false, 0);
    if (object == 0)
        return 0;
    int specifier = 0, compound = 0, direction = 0;
    QXString<char> name("NO PIN NAME"), childPath, dynStart, propName("NO PROP NAME");
    if (pin != nullptr) {
        const bool dynamic = (pin->m_flags & IPin::kDynamic) != 0;
        // 2 stands for a dynamic pin, 1 for a pin with a child path, 0 for one on the node itself.
        // Dynamic is tested first because such a pin has a child path as well and would otherwise
        // count as 1.
        specifier = dynamic ? 2 : (pin->m_childPath != nullptr && !pin->m_childPath->empty() ? 1 : 0);
        compound = pin->m_info != nullptr && pin->m_info->subProps != nullptr ? 1 : 0;
        // The direction sits in the lowest two bits; the other flags are masked off, so flags of
        // 0x81 give 1.
        direction = int(pin->m_flags & 3);
        name = supportText(pin->m_name);
        childPath = supportText(pin->m_childPath);
        dynStart = dynamic ? supportText(pin->m_dynamicStartPath) : QXString<char>();
        propName = pin->m_info != nullptr ? supportText(pin->m_info->name) : QXString<char>();
    }
    // The entry serves only the integer fields, which come first; the texts are then written by
    // object index, so no entry is held across them.
    const JReference& entry = handles[object];
    putField(entry, supportName("m_onNodeSpecifier"), uint32_t(specifier));
    putField(entry, supportName("m_propCompound"), uint32_t(compound));
    putField(entry, supportName("m_IODir"), uint32_t(direction));
    putFieldString(object, supportName("m_name"), name, handles);
    putFieldString(object, supportName("m_childPath"), childPath, handles);
    putFieldString(object, supportName("m_dynStartPath"), dynStart, handles);
    putFieldString(object, supportName("m_propName"), propName, handles);
    return object;
}

// For "Arm.Rotation.x" the node searched is "Arm" and the pin is "Rotation"; parts after the
// second are ignored. True says that the node was found. If it has no such pin, no controller is
// requested and the result is still true.
bool NativeInterface::addControllerPath(const QXString<char>& path, ITimeline2* timeline) {
    const std::vector<QXString<char>> parts = StringUtils::Split(path, '.');
    if (parts.size() < 2 || timeline == nullptr)
        return false;
    ISceneGNode* node = timeline->SearchControllerNode(parts[0]);
    if (node == nullptr)
        return false;
    const QXString<char>* pinName = UniqueString::Get(parts[1]);
    IPinPackage* package = node->GetPinPackage();
    if (IPin* pin = package != nullptr ? package->GetPin(pinName) : nullptr)
        Timeline2Builder(timeline).RequestTimelineAddController(node, pinName, pin->m_info, QXString<char>(),
                                                                false, true, 0);
    return true;
}

// Unlike addControllerPath, this makes the request even when no pin is found, then with null
// property information.
bool NativeInterface::addController(const QXString<char>* pinName, ITimeline2* timeline, ISceneGNode* node) {
    IPinPackage* package = node != nullptr ? node->GetPinPackage() : nullptr;
    IPin* pin = package != nullptr ? package->GetPin(pinName) : nullptr;
    Timeline2Builder(timeline).RequestTimelineAddController(
        node, pinName, pin != nullptr ? pin->m_info : nullptr, QXString<char>(), false, true, 0);
    return true;
}

// The sender is whoever is logged in at the moment of the call, which is why sendMessageDeferred
// checks the user first.
bool NativeInterface::sendMessageFunc(QXString<char> recipient1, QXString<char> recipient2,
                                      QXString<char> subject, QXString<char> body) {
    IAdmin* admin = IAdmin::instance();
    const EmailID sender(admin->authToken().user);
    EmailID recipient(recipient1, recipient2);
    // The recipient must be complete before a message is built; if its missing data cannot be
    // obtained, nothing is sent.
    if (!recipient.queryMissingData(true))
        return false;
    CountedPointer<EmailMessage> message(new EmailMessage());
    message->from = sender;
    message->avatarInfo = admin->avatarSettings();
    message->addTo(recipient);
    message->subject = subject;
    message->message = body;
    message->messageLoaded = true;
    message->send();
    return true;
}

// For mail that was queued earlier. If learner 7 queued it and learner 9 is logged in now, it is
// dropped with a warning, because sendMessageFunc would send it in the name of learner 9.
bool NativeInterface::sendMessageDeferred(uint32_t sender, QXString<char> recipient1,
                                          QXString<char> recipient2, QXString<char> subject,
                                          QXString<char> body) {
    // The lookup of the current user lies inside the block too, so an IException from there also
    // ends as a log entry and false. Exceptions of other types pass through.
    try {
        const unsigned int now = IAdmin::instance()->authToken().user;
        if (now != sender) {
            QX_LOG(AppLog::kWarning, "Script", "NativeInterface", "sendMessageFunc",
                   "Mail not sent: learner " << sender << " queued it and has logged off since");
            return false;
        }
        return sendMessageFunc(recipient1, recipient2, subject, body);
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "Script", "NativeInterface", "sendMessageFunc",
               "Mail not sent: " << e.toString() << " (error " << static_cast<int>(e.code()) << ")");
        return false;
    }
}
