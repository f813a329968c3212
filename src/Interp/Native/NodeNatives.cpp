// The natives of com.orrindal.Node: identity, class and state, place in the tree, hold counts, commands and
// messages, runtime variables, node creation, numeric animators and point conversions. The receiver handle is
// the first argument (slot 0) of every native but _createNode.
#include <cctype>
#include <memory>

#include "AppFramework/Framework/Files/IAssetBag.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/IActionRequest.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/Properties/IProperty.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/Animators.h"
#include "AppFramework/Framework/Visuals/AEnvelopeRenderable.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Interp/Native/NativeCall.h"
#include "Interp/Native/SceneNatives.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/ScratchList.h"
#include "Utils/Values/VDictionary.h"

namespace scenenatives {

namespace {

// Values that GetType() is compared with: the first lets _addNumericAnimator pick out real scenes,
// the second lets getAssetBag tell a bag from a scene.
constexpr uint32_t kSceneTypeId = 22;
constexpr uint32_t kAssetBagTypeId = 3;

// The natives use the result without a null test. A native that has to go on with a handle that
// leads to no node calls resolveOrNull itself instead.
ISceneGNode* receiver(const NativeCall& call) {
    return call.resolve<ISceneGNode>(0);
}

// The script object of a scene graph or asset bag (0 for none).
int32_t scriptObjectOf(FileBase* file) {
    // A null file and a file that is no scene graph both fail the cast and give 0, so callers may
    // pass on what a node returns without testing it.
    auto* graph = dynamic_cast<ISceneGraph*>(file);
    return graph != nullptr ? graph->GetScriptObject() : 0;
}

// A tool name is an identifier; a command holds no ".", "(" or ")", so that the text built from them names
// exactly one tool and one command.
bool isIdentifier(const QXString<char>& text) {
    // "tool_2" passes; the empty text, "2tool" and "my-tool" do not. The casts to unsigned char
    // are needed because the character tests are undefined for negative values, which a plain char
    // can hold.
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

// The transform from a node's outer (or inner) space to canvas space, or its inverse.
tPoint<float> toCanvas(const ISceneGNode* node, tPoint<float> pt, bool inner) {
    // The transform call takes a flag for the outer space, so the inner flag is inverted on its
    // way in. fromCanvas does the same; the two must agree for a round trip to return to the
    // starting point.
    ITransform2d xf;
    node->GetWorldToCanvasTransform(xf, !inner);
    xf.Transform(pt);
    return pt;
}

// The inverse may not exist. The point then comes back unchanged, still in canvas coordinates.
tPoint<float> fromCanvas(const ISceneGNode* node, tPoint<float> pt, bool inner) {
    ITransform2d xf;
    if (node->GetCanvasToWorldTransform(xf, !inner))
        xf.Transform(pt);
    return pt;
}

// Nodes made by a script, through Clone or _createNode, have their handles noted in the bridge's
// shared list. A handle of 0 is left out, as it names no node.
int32_t remember(NativeInterface& bridge, const NativeCall& call, ISceneGNode* node) {
    const int32_t handle = call.nodeHandle(node);
    if (handle != 0)
        bridge.m_madeNodes.push_back(handle);
    return handle;
}

} // namespace

// The copy goes back as an integer handle, 0 when the node could not be cloned.
uint32_t Node_Clone(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGNode* copy = receiver(call)->Clone();
    return call.pushInt(copy != nullptr ? remember(bridge, call, copy) : 0);
}

uint32_t Node_name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    const QXString<char>* name = receiver(call)->GetName();
    return call.pushString(name != nullptr ? *name : QXString<char>());
}

uint32_t Node_ready(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(receiver(call)->Ready());
}

// An unresolved receiver gets its own exception here, naming the path that the bridge last failed
// to resolve, so the script's author can see which node was meant.
uint32_t Node_activate(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGNode* node = call.resolveOrNull<ISceneGNode>(0);
    if (node == nullptr) {
        QXString<char> text;
        // The path is cut to 900 characters so that it fits the limit of 1000 together with the 20
        // characters of the lead text.
        text.sprintf(1000, "activate failed on: %s", bridge.m_lastUnresolvedPath.substr(0, 900).c_str());
        throw IException(static_cast<IException::Code>(NativeInterface::kNativeFailure), text);
    }
    node->ActivatePathAbove();
    return call.none();
}

// A handle that leads to no node reads as type 0 and raises no error.
uint32_t Node_getNodeType(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    const ISceneGNode* node = call.resolveOrNull<ISceneGNode>(0);
    return call.pushInt(node != nullptr ? int32_t(node->GetType()) : 0);
}

// The node is both the source named in the request and the place where the forwarding starts.
uint32_t Node_command(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGNode* node = receiver(call);
    const QXString<char> name = call.string(1);
    ICommandSGRoutedRequest request(name.c_str(), node);
    UIScreenComponent::forwardOnCommand(node, request);
    return call.none();
}

uint32_t Node_getParent(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushNode(receiver(call)->GetParent());
}

uint32_t Node_enableInput(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    receiver(call)->SetInputEnabled(call.b(1));
    return call.none();
}

uint32_t Node_inputEnabled(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(receiver(call)->IsInputEnabled());
}

// Tool "Camera" and command "reset" become "Camera.reset()", sent to the runtime and not along the
// tree. The source node may be null. Both names are checked even when there is no runtime, so a
// bad name fails in either case.
uint32_t Node_toolCommand(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGNode* source = call.resolveOrNull<ISceneGNode>(0);
    const QXString<char> tool = call.string(1);
    const QXString<char> command = call.string(2);
    if (!isIdentifier(tool))
        call.fail("a tool name that is no identifier");
    // The brackets are added below, so a command passed as "reset()" is refused, as is "a.reset",
    // which would shift the border between tool and command.
    if (command.find_first_of(".()") != QXString<char>::npos)
        call.fail("a tool command holding '.', '(' or ')'");
    ICommandSGRoutedRequest request((tool + "." + command + "()").c_str(), source);
    if (bridge.m_runtime != nullptr)
        bridge.m_runtime->OnCommand(nullptr, request);
    return call.none();
}

// A node without a parent has no order to change and is left alone. The index goes to the parent
// as the script gave it.
uint32_t Node_reorder(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGNode* node = receiver(call);
    const int32_t index = call.i(1);
    if (MGroup* parent = node->GetParent())
        parent->Reorder(node, index);
    return call.none();
}

// The file of a node can be a scene or an asset bag. Only a file with the bag's type id yields its
// script object; a node in a scene gets 0.
uint32_t Node_getAssetBag(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    FileBase* file = receiver(call)->GetSceneOrAssetBag();
    auto* bag = dynamic_cast<ISceneGraph*>(file);
    return call.pushReference(bag != nullptr && uint32_t(bag->GetType()) == kAssetBagTypeId ? scriptObjectOf(file)
                                                                                            : 0);
}

uint32_t Node_getScene(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushReference(scriptObjectOf(receiver(call)->GetScene()));
}

uint32_t Node_getHoldCount(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(int32_t(receiver(call)->HoldCountOfItemInSequence()));
}

// The script's signed number is taken as unsigned, so -1 arrives as 4294967295. The result is what
// SetHoldCount returns.
uint32_t Node_setHoldCount(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGNode* node = receiver(call);
    return call.pushInt(int32_t(node->SetHoldCount(uint32_t(call.i(1)))));
}

uint32_t Node_hasHoldCount(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(receiver(call)->HasHoldCount());
}

uint32_t Node_initSwitches(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    RecursiveInitSwitches(receiver(call));
    return call.none();
}

// Produces no output; it only completes the call with no result, so that scripts calling it keep
// running.
uint32_t Node_dump(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    return NativeCall(bridge, sp, handles).none();
}

// A handle that leads to no node is ignored without a message.
uint32_t Node_setVisible(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    if (ISceneGNode* node = call.resolveOrNull<ISceneGNode>(0))
        node->SetVisible(call.b(1));
    return call.none();
}

uint32_t Node_getEnclosingActor(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushNode(receiver(call)->GetEnclosingActor(false));
}

// The same search as getEnclosingActor, but with the flag set to true.
uint32_t Node__getOwner(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushNode(receiver(call)->GetEnclosingActor(true));
}

uint32_t Node_rename(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGNode* node = receiver(call);
    node->ChangeName(call.string(1));
    return call.none();
}

// -1 tells the script that the node has no parent, as 0 is a valid place among siblings.
uint32_t Node_getSiblingOrder(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    const ISceneGNode* node = receiver(call);
    const MGroup* parent = node->GetParent();
    return call.pushInt(parent != nullptr ? parent->GetChildsIndex(node) : -1);
}

uint32_t Node_isVisible(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(receiver(call)->IsVisible());
}

uint32_t Node_getSavable(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(receiver(call)->IsSaveable());
}

uint32_t Node_setSavable(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    receiver(call)->SetSaveable(call.b(1), call.b(2));
    return call.none();
}

// Values come back as text whatever type they are held in, since setNodeVariables can bring in
// values other than the texts of setInVariableDict.
uint32_t Node_getFromVariableDict(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGNode* node = receiver(call);
    IVariant value;
    // A node without runtime variables reads the empty text; a missing key is added with a null value.
    const bool has = node->GetRuntimeVariable(call.string(1), value);
    return call.pushString(has ? value.toString() : QXString<char>());
}

uint32_t Node_setInVariableDict(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGNode* node = receiver(call);
    node->SetRuntimeVariable(call.string(1), call.string(2));
    return call.none();
}

// Argument 1 is the handle of a dictionary. Its entries are added to the variables the node has;
// the call does not replace them as a set.
uint32_t Node_setNodeVariables(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGNode* node = receiver(call);
    node->AddToRuntimeVariables(call.resolve<VDictionary>(1));
    return call.none();
}

uint32_t Node_getNodePath(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    QXString<char> path;
    receiver(call)->GetNodePath(path);
    return call.pushString(path);
}

uint32_t Node_getRelativePath(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    const ISceneGNode* node = receiver(call);
    ISceneGNode* other = call.resolve<ISceneGNode>(1);
    QXString<char> path;
    node->GetRelativePath(path, other);
    return call.pushString(path);
}

// Delivery starts at the parent, so the sending node does not handle its own message first. A node
// without a parent sends nothing. The pass-up mark is fixed to true here, while sendMsgTo lets the
// script choose.
uint32_t Node_sendMsg1(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGNode* node = receiver(call);
    IActionRequest request;
    request.m_node = node;
    request.m_current = node;
    request.m_name = call.string(1);
    request.m_value1 = call.i(2);
    request.m_value2 = call.i(3);
    request.m_passUp = true;
    if (MGroup* parent = node->GetParent())
        parent->OnActionRequest(request);
    return call.none();
}

// Goes straight to the target, wherever it stands in the tree. The request still names the
// receiver of the native as its node, so the target can tell who sent it.
uint32_t Node_sendMsgTo(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGNode* node = receiver(call);
    ISceneGNode* target = call.resolve<ISceneGNode>(1);
    IActionRequest request;
    request.m_node = node;
    request.m_current = node;
    request.m_name = call.string(2);
    request.m_value1 = call.i(3);
    request.m_value2 = call.i(4);
    request.m_passUp = call.b(5);
    target->OnActionRequest(request);
    return call.none();
}

// There is no receiver, so the arguments start with the type in slot 0. The number is cast to the
// enumeration unchecked; if the factory returns no node for it, the script gets 0.
uint32_t Node__createNode(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    const int32_t type = call.i(0);
    const QXString<char> name = call.string(1);
    ISceneGNode* node =
        NodeRuntimeHost::installed().GetNodeFactory().CreateNode(static_cast<tSceneNodeType>(type), name.c_str());
    return call.pushInt(node != nullptr ? remember(bridge, call, node) : 0);
}

// The slots do not follow the order of the animator's constructor: slot 6 comes first there, slot
// 7 after the floats of slots 2 to 4, and slot 5, the equation, last. Check both orders when
// changing either side.
uint32_t Node__addNumericAnimator(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGNode* node = call.resolveOrNull<ISceneGNode>(0);
    if (node == nullptr) {
        QX_LOG(AppLog::kError, "RT", "NativeInterface", "addNumericAnimator", "NULL Passed!");
        return call.none();
    }
    const QXString<char> property = call.string(1);
    // The owner is optional; without one the animated node is its own owner.
    ISceneGNode* owner = call.resolveOrNull<ISceneGNode>(8);
    // Animators are added to a scene of the exact scene type only. A node outside any scene, or in
    // a file of another type, gets none and the script is not told.
    auto* scene = dynamic_cast<IScene*>(node->GetScene());
    if (scene == nullptr || uint32_t(scene->GetType()) != kSceneTypeId)
        return call.none();
    scene->AddAnimator(new NumericAnimator(call.i(6), node, UniqueString::Get(property), call.f(2), call.f(3),
                                           call.f(4), call.f(7), owner != nullptr ? owner : node,
                                           static_cast<Animation::AnimationEquations>(call.i(5))));
    return call.none();
}

// When the conversion fails, the point is replaced by a fresh one, so the script does not see what
// the attempt left in it.
uint32_t Node_convertToSceneCoords(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    tPoint<float> pt;
    if (!receiver(call)->ConvertToSceneCoords(pt))
        pt = tPoint<float>();
    return pushPoint2d(call, pt);
}

// Gives the point in the node's outer space; _convertFromCanvasToChildOf gives it in the inner
// space. Where no inverse transform exists, both return the canvas point as it was passed.
uint32_t Node_convertFromCanvasToLocalW(NativeInterface& bridge, uint32_t sp,
                                        std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    const ISceneGNode* node = receiver(call);
    return pushPoint2d(call, fromCanvas(node, {call.f(1), call.f(2)}, false));
}

uint32_t Node__convertFromCanvasToChildOf(NativeInterface& bridge, uint32_t sp,
                                          std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    const ISceneGNode* node = receiver(call);
    return pushPoint2d(call, fromCanvas(node, {call.f(1), call.f(2)}, true));
}

// The opposite direction, with the space chosen by the script: slot 3 true takes the point as
// lying in the node's inner space, false in its outer space.
uint32_t Node__convertToCanvasFromNode(NativeInterface& bridge, uint32_t sp,
                                       std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    const ISceneGNode* node = receiver(call);
    return pushPoint2d(call, toCanvas(node, {call.f(1), call.f(2)}, call.b(3)));
}

namespace {

// Goes by way of the canvas, the one space both nodes share. If the node is only shifted by (100,
// 50) and the other by (30, 20), the point (5, 5) becomes (105, 55) on the canvas and (75, 35) for
// the other node.
uint32_t convertPoint(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles, bool ext) {
    NativeCall call(bridge, sp, handles);
    const ISceneGNode* node = call.resolveOrNull<ISceneGNode>(0);
    const ISceneGNode* other = call.resolveOrNull<ISceneGNode>(2);
    // Slot 3 is read only for the extended form, as the short form has no such argument. The same
    // choice of inner or outer space holds for both nodes.
    const bool inner = ext && call.b(3);
    // Tested before the point is read, so with a missing node the result is null whatever was
    // passed as the point.
    if (node == nullptr || other == nullptr)
        return call.pushNull();
    const uint32_t point = call.object(1, bridge.m_names.point2d);
    const tPoint<float> given{call.floatFieldOf(point, bridge.m_names.x), call.floatFieldOf(point, bridge.m_names.y)};
    return pushPoint2d(call, fromCanvas(other, toCanvas(node, given, inner), inner));
}

} // namespace

uint32_t Node_convertPtToLocalW(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    return convertPoint(bridge, sp, handles, false);
}

uint32_t Node_convertPtToLocalWExt(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    return convertPoint(bridge, sp, handles, true);
}

namespace {

// The value a name reads on the node (a pin, else a property); null when it addresses nothing.
IVariant pinValue(ISceneGNode* node, const QXString<char>& name) {
    // On failure a new null value is returned and not the local one, which the call may have
    // touched. The getters built on this thus start from null for an unknown name.
    IVariant value;
    if (!node->GetPinValue(UniqueString::Get(name), value, ISceneGNode::kValueAsHeld))
        return IVariant();
    return value;
}

} // namespace

// The value always arrives as text here, and a missing node is ignored silently. The Int and Float
// forms hand over a value of their own type and log a missing node.
uint32_t Node_setPinValue(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    if (ISceneGNode* node = call.resolveOrNull<ISceneGNode>(0))
        node->SetPinValue(UniqueString::Get(call.string(1)), IVariant(call.string(2)));
    return call.none();
}

uint32_t Node_setPinValueInt(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGNode* node = call.resolveOrNull<ISceneGNode>(0);
    if (node == nullptr) {
        QX_LOG(AppLog::kWarning, "RT", "NativeInterface", "setPinValue", "NULL Passed!");
        return call.none();
    }
    node->SetPinValue(UniqueString::Get(call.string(1)), IVariant(int32_t(call.i(2))));
    return call.none();
}

uint32_t Node_setPinValueFloat(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGNode* node = call.resolveOrNull<ISceneGNode>(0);
    if (node == nullptr) {
        QX_LOG(AppLog::kError, "RT", "NativeInterface", "setPinValue", "NULL Passed!");
        return call.none();
    }
    node->SetPinValue(UniqueString::Get(call.string(1)), IVariant(call.f(2)));
    return call.none();
}

// The result is always text, so a pin holding a node reads as the digits of that node's handle,
// such as "12". The raw address must not get out, as natives accept only handles.
uint32_t Node_getPinValue(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IVariant value = pinValue(receiver(call), call.string(1));
    // A pointer leaves to scripts only as its handle.
    if (value.type() == IVariant::kPointer)
        value = IVariant(int32_t(bridge.m_resources.getHandle(value.toIPtr(), ScriptHandles::kNode)));
    return call.pushString(value.toString());
}

// Answers exactly as getPinValue does; arguments after the name are not read.
uint32_t Node_getPinValueFlags(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    return Node_getPinValue(bridge, sp, handles);
}

// This and the three getters after it read through pinValue and leave the conversion to the
// variant. They do not turn pointers into handles, as getPinValue does.
uint32_t Node__getPropertyAsBoolean(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(pinValue(receiver(call), call.string(1)).toBool());
}

uint32_t Node__getPropertyAsInt(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(pinValue(receiver(call), call.string(1)).toInt32());
}

uint32_t Node__getPropertyAsFloat(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushFloat(pinValue(receiver(call), call.string(1)).toFloat32());
}

uint32_t Node__getPropertyAsDouble(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushDouble(pinValue(receiver(call), call.string(1)).toDouble());
}

// An unbound prototype reference has no pin package and counts as having no pins.
uint32_t Node__getNumExposedProperties(NativeInterface& bridge, uint32_t sp,
                                       std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IPinPackage* package = receiver(call)->GetPinPackage();
    return call.pushInt(package != nullptr ? package->GetPinCount() : 0);
}

namespace {
// The node's pin of that name; none on a prototype reference that is not bound yet (it has no pin package).
IPin* pinNamed(ISceneGNode* node, const QXString<char>* name) {
    IPinPackage* package = node->GetPinPackage();
    return package != nullptr ? package->GetPin(name) : nullptr;
}
} // namespace

uint32_t Node__exposesProperty(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGNode* node = receiver(call);
    return call.pushBool(pinNamed(node, UniqueString::Get(call.string(1))) != nullptr);
}

uint32_t Node__getExposedPropertyDescriptor(NativeInterface& bridge, uint32_t sp,
                                            std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGNode* node = receiver(call);
    // No pin of that name: the placeholder descriptor ("NO PIN NAME").
    IPin* pin = pinNamed(node, UniqueString::Get(call.string(1)));
    return call.pushReference(bridge.createKexPropertyDescriptor(pin, handles));
}

// Valid indexes run from 0 to the pin count less one. Unlike the lookup by name, which returns the
// placeholder descriptor, a bad index is an error. The line after the check uses the package, so
// it depends on fail() not returning.
uint32_t Node__getExposedPropertyDescriptorIndex(NativeInterface& bridge, uint32_t sp,
                                                 std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IPinPackage* package = receiver(call)->GetPinPackage();
    const int32_t index = call.i(1);
    if (package == nullptr || index < 0 || index >= package->GetPinCount())
        call.fail("a pin index outside the node's pins");
    return call.pushReference(bridge.createKexPropertyDescriptor(package->GetPin(index), handles));
}

// Exposes a property of the node itself, so the pin has neither a child path nor a start path. A
// property name unknown to the class descriptions changes nothing and raises no error.
uint32_t Node__exposeLocalProperty(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGNode* node = receiver(call);
    const QXString<char>* pinName = UniqueString::Get(call.string(1));
    const _data_member_info* info = IClassDescription::GetPropertyInfo(UniqueString::Get(call.string(2)));
    const uint32_t direction = uint32_t(call.i(3));
    if (info == nullptr)
        return call.none();
    IPinPackage* package = node->GetPinPackage();
    if (package == nullptr) // a prototype reference not bound yet has no pins
        return call.none();
    package->Add(IPin(package, info, pinName, direction, nullptr, nullptr));
    return call.none();
}

// A missing child is an error, but a property that cannot be found leaves the node as it was
// without one. The pin is added to the receiver and reaches the child by its name.
uint32_t Node__exposeChildProperty(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGNode* node = receiver(call);
    const QXString<char>* pinName = UniqueString::Get(call.string(1));
    const QXString<char>* propName = UniqueString::Get(call.string(2));
    const QXString<char>* childName = UniqueString::Get(call.string(3));
    const uint32_t direction = uint32_t(call.i(4));
    // Null for a node that is no group. It has no children to look in, so it ends in the same
    // error as a wrong child name.
    MGroup* group = node->GetGroupInterface();
    ISceneGNode* child = group != nullptr ? group->GetChildNamed(childName) : nullptr;
    if (child == nullptr)
        call.fail("no child of that name");
    const _data_member_info* info = IClassDescription::GetPropertyInfo(propName);
    // The name may also be that of a pin the child exposes. Taking over that pin's property
    // information lets an exposure be chained through several levels: the grandchild's property
    // shows on the child, then here.
    if (info == nullptr) {
        const IPinPackage* childPins = child->GetPinPackageIfAny();
        const IPin* childPin = childPins != nullptr ? const_cast<IPinPackage*>(childPins)->GetPin(propName) : nullptr;
        if (childPin == nullptr)
            return call.none();
        info = childPin->m_info;
    }
    // The flag added below leaves the lowest two bits alone: a direction of 1 is stored as 0x81,
    // and the descriptor still reports 1.
    IPinPackage* package = node->GetPinPackage();
    if (package == nullptr) // a prototype reference not bound yet has no pins
        return call.none();
    package->Add(IPin(package, info, pinName, direction | 0x80u, childName, nullptr));
    return call.none();
}

// Unlike a child exposure, this does not look for the target now: the path and the start of the
// search are only recorded in the pin, so neither has to lead to a node at this time.
uint32_t Node__exposeDynamicProperty(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGNode* node = receiver(call);
    const QXString<char>* pinName = UniqueString::Get(call.string(1));
    const _data_member_info* info = IClassDescription::GetPropertyInfo(UniqueString::Get(call.string(2)));
    const QXString<char>* childPath = UniqueString::Get(call.string(3));
    const QXString<char>* startPath = UniqueString::Get(call.string(4));
    const uint32_t direction = uint32_t(call.i(5));
    if (info == nullptr)
        return call.none();
    IPinPackage* package = node->GetPinPackage();
    if (package == nullptr)
        return call.none();
    // The start path is no constructor argument and is set by a separate call. That has to come
    // before the pin is added, since later changes to this local pin need not reach the package.
    IPin pin(package, info, pinName, direction | IPin::kDynamic, childPath, nullptr);
    pin.SetDynStartSearchNode(startPath);
    package->Add(pin);
    return call.none();
}

// Reads the property from the node itself, past any pin of the same name. An unknown property, one
// the node does not have, or an empty answer gives null, which a script can tell from an empty
// text. Of several values only the first is returned.
uint32_t Node_getProp(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGNode* node = receiver(call);
    const _data_member_info* info = IClassDescription::GetPropertyInfo(UniqueString::Get(call.string(1)));
    IPropertyList values;
    if (info == nullptr || node->Get(info, values, ISceneGNode::kValueAsHeld) == 0 || values.empty())
        return call.pushNull();
    return call.pushString(values[0].value.toString());
}

uint32_t Node_setProp(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGNode* node = call.resolveOrNull<ISceneGNode>(0);
    // Both texts are read before the receiver is tested, because the error message for a missing
    // node quotes the property name.
    const QXString<char> name = call.string(1);
    const QXString<char> value = call.string(2);
    if (node == nullptr) {
        bridge.onScriptError(0, "setProp", "Node.setProp FAILED, NULL Pointer on scene graph node.", name);
        return call.none();
    }
    const _data_member_info* info = IClassDescription::GetPropertyInfo(UniqueString::Get(name));
    if (info == nullptr)
        return call.none();
    // The one-entry list and the value's text are lent from what the thread keeps (the text's storage from
    // the last call at this depth): a call allocates nothing for them.
    ScratchList<IPropertyList> values;
    ScratchValue<IVariant> kept;
    kept->assignString(value);
    // The value is moved and not copied into the entry, so the text's storage goes with it and has
    // to be fetched back after Set.
    values->emplace_back(nullptr, info, std::move(*kept));
    auto first = values->begin();
    auto last = values->end();
    node->Set(first, last);
    // Hands the storage back for the next call. The list is tested because Set works on its
    // entries and may leave none; the storage is then simply not kept.
    if (!values->empty())
        *kept = std::move(values->front().value);
    return call.none();
}

namespace {

// The "Dims" part of the node after its world bounds are brought up to date in the current (or desktop) scene.
int32_t dimsPart(NativeInterface& bridge, ISceneGNode* node, const char* part) {
    // The sizes depend on the world bounds, so these are refreshed first. If the current scene is
    // missing or no ISceneGraph, the desktop scene does the work; with neither, the sizes are read
    // from the bounds as they stand.
    if (IRuntime* runtime = bridge.m_runtime) {
        auto* scene = dynamic_cast<ISceneGraph*>(runtime->GetCurrentScene());
        if (scene == nullptr)
            scene = runtime->GetDesktopScene();
        if (scene != nullptr)
            scene->UpdateNodeWorldBounds(node);
    }
    // The "Dims" key is put in as the request, and the node answers with its parts under keys such
    // as "Dims.Width". A part that is not delivered reads as 0.
    VDictionary dims;
    dims["Dims"] = IVariant(0);
    node->Get(dims, false);
    const auto found = dims.find(part);
    return found != dims.end() ? found->second.toInt32() : 0;
}

AEnvelopeRenderable* envelopeOf(ISceneGNode* node) {
    void* part = nullptr;
    // A result of 0 means success here. The pointer comes back untyped, so the interface id asked
    // for and the type cast to below have to match.
    if (node->GetInterface(AEnvelopeRenderable::kEnvelopeInterface, &part) != 0)
        return nullptr;
    return static_cast<AEnvelopeRenderable*>(part);
}

// Serves both warp natives, which differ only in whether slots 5 and 6 are passed on for the
// corner. A node without an envelope is left unchanged.
uint32_t warp(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles, bool texture) {
    NativeCall call(bridge, sp, handles);
    AEnvelopeRenderable* envelope = envelopeOf(receiver(call));
    // Read as unsigned so that one comparison covers both ends: -1 becomes 4294967295 and fails
    // the test against 3 just as 4 does.
    const uint32_t corner = uint32_t(call.i(1));
    if (envelope == nullptr || corner > 3)
        return call.none();
    // The whole quad is read, one corner changed and the quad written back, which leaves the other
    // three corners as they were.
    iTexturedQuad quad;
    tPoint<float> offset;
    envelope->GetEnvelope(quad, offset);
    // Scripts give x and y with the envelope's offset included, while the quad holds them without
    // it. With an offset of (10, 20), the point (15, 27) is stored as (5, 7), and _getWarpPoint
    // adds the offset again to return (15, 27).
    if (texture)
        quad.SetPt(int(corner), call.f(2) - offset.x, call.f(3) - offset.y, call.f(4), call.f(5), call.f(6));
    else
        quad.SetPt(int(corner), call.f(2) - offset.x, call.f(3) - offset.y, call.f(4));
    envelope->SetEnvelope(quad);
    return call.none();
}

} // namespace

uint32_t Node_getWidth(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(dimsPart(bridge, receiver(call), "Dims.Width"));
}

uint32_t Node_getHeight(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(dimsPart(bridge, receiver(call), "Dims.Height"));
}

// The other node may be missing only when the inner flag is set. If the property cannot be read as
// a location, the script gets a default point and no error.
uint32_t Node__getPropertyAsPointTransformed(NativeInterface& bridge, uint32_t sp,
                                             std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGNode* node = receiver(call);
    const QXString<char>* name = UniqueString::Get(call.string(1));
    ISceneGNode* other = call.resolveOrNull<ISceneGNode>(2);
    const bool inner = call.b(3);
    // Into another node's outer space needs that node.
    if (other == nullptr && !inner)
        call.fail("no other node to carry the point into");
    tPoint<float> pt;
    if (!node->GetLocationPropertyTransformed(name, pt, other, inner))
        pt = tPoint<float>();
    return pushPoint2d(call, pt);
}

uint32_t Node__warpPoint(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    return warp(bridge, sp, handles, false);
}

uint32_t Node__warpPointTexture(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    return warp(bridge, sp, handles, true);
}

// Without an envelope, or for a corner outside 0 to 3, the script still gets a point object, with
// none of its fields written, so it need not test for null.
uint32_t Node__getWarpPoint(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    AEnvelopeRenderable* envelope = envelopeOf(receiver(call));
    const uint32_t corner = uint32_t(call.i(1));
    const NativeInterface::BindingNames& names = bridge.m_names;
    if (envelope == nullptr || corner > 3)
        return call.pushReference(call.newValueObject(names.texturedPoint, nullptr, 0));
    iTexturedQuad quad;
    tPoint<float> offset;
    envelope->GetEnvelope(quad, offset);
    // Refers into the local quad, so it must not be used beyond this function.
    const iTexturedQuad::Corner& c = quad.GetCorner(int(corner));
    // Only x and y are shifted by the offset, the reverse of what warp does; z, u and v are passed
    // as stored.
    const NativeCall::FieldValue fields[] = {
        NativeCall::floatField(names.x, c.x + offset.x), NativeCall::floatField(names.y, c.y + offset.y),
        NativeCall::floatField(names.z, c.z), NativeCall::floatField(names.u, c.u), NativeCall::floatField(names.v, c.v)};
    return call.pushReference(call.newValueObject(names.texturedPoint, fields, 5));
}

uint32_t Node__warpResetPoints(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    if (AEnvelopeRenderable* envelope = envelopeOf(receiver(call)))
        envelope->ResetEnvelope(true);
    return call.none();
}

// Returns the handle of a variant that the bridge now owns, so the value keeps its type where
// getPinValue would make it text. An unknown name also yields a handle, to a null variant.
uint32_t Node__getProperty(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IVariant value = pinValue(receiver(call), call.string(1));
    return call.pushInt(bridge.adoptVariant(std::make_unique<IVariant>(std::move(value))));
}

namespace {

// The properties whose integer values are node handles ("Node", "NodeType", "AuthoringOnlyNode", "ActorNode",
// "MouthNode", "StateNode", "NodeToClone", "Children", "ThisNode", "ActiveNode").
bool holdsNode(const _data_member_info* info) {
    if (info == nullptr)
        return false;
    // The kind alone is enough, whatever the id; the list below catches properties of other kinds
    // that hold nodes as well.
    if (info->kind == 2)
        return true;
    for (uint32_t id : {6u, 34u, 57u, 140u, 141u, 155u, 189u, 229u, 240u, 280u})
        if (info->id == id)
            return true;
    return false;
}

} // namespace

uint32_t Node__setProperty(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ISceneGNode* node = receiver(call);
    const QXString<char>* name = UniqueString::Get(call.string(1));
    // The variant itself and not a copy, so a handle turned into a pointer below is also changed
    // in the script's object.
    IVariant* value = call.resolve<IVariant>(2);
    // A node handle becomes the node's pointer, in the Variant itself; pointers come only from the table.
    if (value->type() == IVariant::kKexRef) {
        *value = IVariant(static_cast<IPtr>(call.resolveHandle<ISceneGNode>(value->toInt32())));
    } else if (IPin* pin = pinNamed(node, name)) {
        // A plain integer is ambiguous: 12 is a node handle for a pin that holds a node and just
        // the number 12 for any other. Only the pin's property information decides, so without a
        // pin of that name the integer is passed on as it is.
        if (holdsNode(pin->GetPinSubPropInfo(name)))
            *value = IVariant(static_cast<IPtr>(call.resolveHandle<ISceneGNode>(value->toInt32())));
    }
    node->SetPinValue(name, *value);
    return call.none();
}

} // namespace scenenatives
