// The natives of the scene script classes (com.orrindal.Node and the classes registered with it), one source
// file per class family. Each is a NativeInterface::NativeOp; the registration table of
// SceneRegistrations.cpp names them, and a native not built yet stands there as null (the placeholder).
#pragma once

#include <cstdint>
#include <memory>

#include "AppFramework/Utils/tRect.h"
#include "Interp/Native/NativeInterface.h"

// A forward declaration is enough for this class and the next, since the header uses them only
// through pointers and references. A source file that looks inside them includes their own
// headers.
class ISceneGNode;
class NativeCall;

namespace scenenatives {

// Writes out the one signature every native here has, so that each function fits the operation
// field of a table entry: SCENE_NATIVE(Node_name) declares uint32_t Node_name(bridge, sp,
// handles). Definitions spell the signature in full and must match it exactly; a differing
// parameter list would define an overload, and the declared function would be left undefined at
// link time. The macro is removed again at the end of the header.
#define SCENE_NATIVE(name) uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

// com.orrindal.Node: identity, tree and state.
SCENE_NATIVE(Node_Clone);
// The names are built as class, underscore, script method, so this one serves the method "name" of
// com.orrindal.Node. The table entry, not the function's name, makes the connection.
SCENE_NATIVE(Node_name);
SCENE_NATIVE(Node_ready);
SCENE_NATIVE(Node_activate);
SCENE_NATIVE(Node_getNodeType);
SCENE_NATIVE(Node_command);
SCENE_NATIVE(Node_getParent);
SCENE_NATIVE(Node_enableInput);
SCENE_NATIVE(Node_inputEnabled);
SCENE_NATIVE(Node_toolCommand);
SCENE_NATIVE(Node_reorder);
SCENE_NATIVE(Node_getAssetBag);
SCENE_NATIVE(Node_getScene);
SCENE_NATIVE(Node_getHoldCount);
// Registered with a result slot, although it sets a value: 2 slots in, 1 out. The definition has
// to push something, unlike Node_setVisible with 2 in and 0 out.
SCENE_NATIVE(Node_setHoldCount);
SCENE_NATIVE(Node_hasHoldCount);
SCENE_NATIVE(Node_initSwitches);
SCENE_NATIVE(Node_dump);
SCENE_NATIVE(Node_setVisible);
SCENE_NATIVE(Node_getEnclosingActor);
SCENE_NATIVE(Node_rename);
SCENE_NATIVE(Node_getSiblingOrder);
SCENE_NATIVE(Node_isVisible);
SCENE_NATIVE(Node_getFromVariableDict);
SCENE_NATIVE(Node_setInVariableDict);
SCENE_NATIVE(Node_setNodeVariables);
SCENE_NATIVE(Node_getNodePath);
SCENE_NATIVE(Node_getRelativePath);
// Four argument slots and no result; sendMsgTo has six. A change to the arguments of either must
// be made in the script declaration and the table entry together.
SCENE_NATIVE(Node_sendMsg1);
SCENE_NATIVE(Node_sendMsgTo);
SCENE_NATIVE(Node_getSavable);
// Takes 3 slots where getSavable takes 1, so the pair is not a plain one-value getter and setter.
SCENE_NATIVE(Node_setSavable);
// The double underscore is no slip: the first joins class and method, the second belongs to the
// script name, which is "_getOwner". Dropping one would suggest a different method.
SCENE_NATIVE(Node__getOwner);
SCENE_NATIVE(Node__createNode);
// Nine argument slots, the most of the functions declared here that stand in the tables. The slot
// numbers read in its definition have to keep step with the order in the script's declaration.
SCENE_NATIVE(Node__addNumericAnimator);
// com.orrindal.Node: coordinates.
SCENE_NATIVE(Node_convertToSceneCoords);
SCENE_NATIVE(Node_convertFromCanvasToLocalW);
SCENE_NATIVE(Node_convertPtToLocalW);
// One argument slot more than convertPtToLocalW, 4 against 3, with one result slot in both. The
// slot count is what tells a mixed-up pair apart when it is called.
SCENE_NATIVE(Node_convertPtToLocalWExt);
SCENE_NATIVE(Node__convertFromCanvasToChildOf);
// Needs 4 argument slots, while the opposite conversion above needs 3, so the two cannot share one
// way of reading their arguments.
SCENE_NATIVE(Node__convertToCanvasFromNode);

// com.orrindal.Node: pins and properties.
SCENE_NATIVE(Node_setPinValue);
// Same shape as setPinValue and setPinValueFloat: 3 slots in, none out. The slot check therefore
// cannot notice if two of these were exchanged in the table; the slot would simply be read as the
// wrong type.
SCENE_NATIVE(Node_setPinValueInt);
SCENE_NATIVE(Node_setPinValueFloat);
SCENE_NATIVE(Node_getPinValue);
SCENE_NATIVE(Node_getPinValueFlags);
SCENE_NATIVE(Node__getPropertyAsBoolean);
SCENE_NATIVE(Node__getPropertyAsInt);
SCENE_NATIVE(Node__getPropertyAsFloat);
// The only native in the tables with 2 result slots; the Boolean, Int and Float readers have 1.
// Its definition must fill both, and copying the pattern of the Float reader would leave the
// result one slot short.
SCENE_NATIVE(Node__getPropertyAsDouble);
SCENE_NATIVE(Node__getNumExposedProperties);
SCENE_NATIVE(Node__exposesProperty);
SCENE_NATIVE(Node__getExposedPropertyDescriptor);
// Same shape as the descriptor getter above and a nearly equal name, so take care which of the two
// a table line names: both pass the slot check.
SCENE_NATIVE(Node__getExposedPropertyDescriptorIndex);
// The three expose natives grow by a slot each: 4 for a local property, 5 for a child's and 6 for
// a dynamic one. None has a result.
SCENE_NATIVE(Node__exposeLocalProperty);
SCENE_NATIVE(Node__exposeChildProperty);
SCENE_NATIVE(Node__exposeDynamicProperty);
SCENE_NATIVE(Node_getProp);
// A native of its own beside getProp, with the same 2 slots in and 1 out. The leading underscore
// in the script name is all that separates them in the table.
SCENE_NATIVE(Node__getProperty);
SCENE_NATIVE(Node__setProperty);
// Stands to _setProperty as getProp does to _getProperty: equal slots, 3 in and none out, but a
// separate function and a separate table line.
SCENE_NATIVE(Node_setProp);
SCENE_NATIVE(Node_getWidth);
SCENE_NATIVE(Node_getHeight);
// Grouped here by subject, while the table lists it between _addNumericAnimator and the canvas
// conversions. The order of this header has no effect; the order in the table is the one that
// follows the class.
SCENE_NATIVE(Node__getPropertyAsPointTransformed);
// com.orrindal.Node: warp points.
SCENE_NATIVE(Node__warpPoint);
// Two argument slots more than _warpPoint, 7 against 5; neither gives a result.
SCENE_NATIVE(Node__warpPointTexture);
SCENE_NATIVE(Node__getWarpPoint);
SCENE_NATIVE(Node__warpResetPoints);

// com.orrindal.AudioTrack.
SCENE_NATIVE(AudioTrack_setVoiceSpeed);
SCENE_NATIVE(AudioTrack_setActor);
SCENE_NATIVE(AudioTrack_play);
SCENE_NATIVE(AudioTrack_stop);
SCENE_NATIVE(AudioTrack_pause);
SCENE_NATIVE(AudioTrack_resume);
SCENE_NATIVE(AudioTrack_setVolume);
SCENE_NATIVE(AudioTrack_setPan);
SCENE_NATIVE(AudioTrack_setFrequency);
SCENE_NATIVE(AudioTrack_getVolume);
SCENE_NATIVE(AudioTrack_getPan);
SCENE_NATIVE(AudioTrack_getFrequency);
SCENE_NATIVE(AudioTrack_getTotalTime);
// Three argument slots, where play has one, so a script cannot reach this native by calling play
// with more values.
SCENE_NATIVE(AudioTrack_playChunk);
SCENE_NATIVE(AudioTrack_setStartTime);
SCENE_NATIVE(AudioTrack_setEndTime);
SCENE_NATIVE(AudioTrack_getStartTime);
SCENE_NATIVE(AudioTrack_getEndTime);
SCENE_NATIVE(AudioTrack_setSilenceStartTime);
SCENE_NATIVE(AudioTrack_setSilenceEndTime);
SCENE_NATIVE(AudioTrack_getSilenceStartTime);
SCENE_NATIVE(AudioTrack_getSilenceEndTime);
SCENE_NATIVE(AudioTrack__getCurrentPhoneme);
SCENE_NATIVE(AudioTrack__getNumberOfPhonemes);
// The lookups by index and by time take 3 argument slots, while the readers of the current item
// and of the count take 1. The word natives below repeat the same pattern: 1, 1, 3, 3.
SCENE_NATIVE(AudioTrack__getPhonemeAtIndex);
SCENE_NATIVE(AudioTrack__getPhonemeAtTime);
SCENE_NATIVE(AudioTrack__getCurrentWord);
SCENE_NATIVE(AudioTrack__getNumberOfWords);
SCENE_NATIVE(AudioTrack__getWordAtIndex);
SCENE_NATIVE(AudioTrack__getWordAtTime);
SCENE_NATIVE(AudioTrack_mapPhonemeToViseme);

// com.orrindal.ActorTransition.
SCENE_NATIVE(ActorTransition_getSwitchReference);
SCENE_NATIVE(ActorTransition_getActiveChildIndex);
// Gives a result as well as setting, 2 slots in and 1 out. setDeadTime below has the same input
// but no result, so the definition of one is no model for the end of the other.
SCENE_NATIVE(ActorTransition_setActiveChildIndex);
SCENE_NATIVE(ActorTransition_transitionCount);
SCENE_NATIVE(ActorTransition_getTotalTime);
SCENE_NATIVE(ActorTransition_getTransition);
// Takes 2 slots where the Node method of the same script name takes 1. The table keeps such
// methods apart by class name, which is why the class is part of each function's name.
SCENE_NATIVE(ActorTransition_getHoldCount);
SCENE_NATIVE(ActorTransition_getDeadTime);
SCENE_NATIVE(ActorTransition_setDeadTime);
SCENE_NATIVE(ActorTransition_getTransitions);
SCENE_NATIVE(ActorTransition_getHoldCounts);
SCENE_NATIVE(ActorTransition_getNthTransitionReference);
SCENE_NATIVE(ActorTransition_getNthTransitionPath);
// Three classes declare a setHoldCount and no two agree: Node has 2 slots in and 1 out, this one 3
// and 1, Sequence 3 and 0. Copying a table line between them would bring the wrong counts along.
SCENE_NATIVE(ActorTransition_setHoldCount);
SCENE_NATIVE(ActorTransition_setHoldCounts);
SCENE_NATIVE(ActorTransition_setTransition);
SCENE_NATIVE(ActorTransition_setTransitions);
SCENE_NATIVE(ActorTransition_removeTransition);
// Same shape as removeTransition, 2 in and 1 out, so only the name in the table line decides which
// of the two a script reaches.
SCENE_NATIVE(ActorTransition_removeTransitionIdx);
// Has no result slot, unlike its neighbours that remove, insert and add, which have one each.
SCENE_NATIVE(ActorTransition_replaceTransition);
SCENE_NATIVE(ActorTransition_insertTransition);
SCENE_NATIVE(ActorTransition_addTransition);
SCENE_NATIVE(ActorTransition_setTransitionValues);
SCENE_NATIVE(ActorTransition_setControlNode);
// One slot more than setControlNode, 4 against 3, and likewise without a result.
SCENE_NATIVE(ActorTransition_setControlledNodeGlobalRef);

// com.orrindal.Sequence, Timeline and Timeline2.
SCENE_NATIVE(Sequence_abort);
SCENE_NATIVE(Sequence_getNumLoops);
SCENE_NATIVE(Sequence_setNumLoops);
SCENE_NATIVE(Sequence_getNumLoopsRemaining);
SCENE_NATIVE(Sequence_pause);
SCENE_NATIVE(Sequence_resume);
SCENE_NATIVE(Sequence_getHoldCount);
// Ends without a result, while ActorTransition_setHoldCount takes the same 3 slots and pushes one.
SCENE_NATIVE(Sequence_setHoldCount);
SCENE_NATIVE(Timeline_pause);
SCENE_NATIVE(Timeline_resume);
SCENE_NATIVE(Timeline_getTotalTime);
SCENE_NATIVE(Timeline_addLipSyncConnections);
SCENE_NATIVE(Timeline__getNumMarkers);
// Setting and adding a marker both give a result, 2 slots in and 1 out, the same shape as reading
// one. A mix-up among the three would pass the slot check.
SCENE_NATIVE(Timeline__setMarker);
SCENE_NATIVE(Timeline__getMarker);
SCENE_NATIVE(Timeline__addMarker);
// Timeline2 repeats several script names of Timeline, among them pause, resume and getTotalTime.
// They are separate functions registered under a separate class, so a change to one class's native
// leaves the other as it was.
SCENE_NATIVE(Timeline2_pause);
SCENE_NATIVE(Timeline2_resume);
SCENE_NATIVE(Timeline2_getTotalTime);
SCENE_NATIVE(Timeline2__getNumMarkers);
SCENE_NATIVE(Timeline2__setTimeMarkers);
SCENE_NATIVE(Timeline2__setMarker);
SCENE_NATIVE(Timeline2__getMarker);
SCENE_NATIVE(Timeline2__addMarker);
SCENE_NATIVE(Timeline2__addController);
// Takes one slot less than _addController, 2 against 3; both give a result.
SCENE_NATIVE(Timeline2__addControllerPath);
SCENE_NATIVE(Timeline2__addAudioController);
SCENE_NATIVE(Timeline2__addEventPropCh);
SCENE_NATIVE(Timeline2__addEventInterp);
// Twice the argument slots of the other two event natives, 4 against 2, with one result slot like
// them.
SCENE_NATIVE(Timeline2__addEventAudio);
// Five argument slots, the most of the Timeline2 natives, and one for the result.
SCENE_NATIVE(Timeline2__addPinConnection);

// com.orrindal.Group (GroupNatives.cpp).
SCENE_NATIVE(Group_move);
SCENE_NATIVE(Group_getNumChildren);
SCENE_NATIVE(Group_getNode);
SCENE_NATIVE(Group_searchForDescendant);
SCENE_NATIVE(Group_getNthChild);
SCENE_NATIVE(Group_insertChild);
SCENE_NATIVE(Group_removeChild);
SCENE_NATIVE(Group_getX);
SCENE_NATIVE(Group_getY);
SCENE_NATIVE(Group_setGLocation);
SCENE_NATIVE(Group_getNodeIndex);
SCENE_NATIVE(Group_removeChildren);
SCENE_NATIVE(Group_getBoundingRect);
SCENE_NATIVE(Group_pause);
SCENE_NATIVE(Group_resume);
// Takes 4 argument slots to insertChild's 3, and neither has a result, so the script gets no value
// telling what was inserted.
SCENE_NATIVE(Group_insertChildUnique);
// Same slots as searchForDescendant, 3 in and 1 out. An exchange of the two in the table would go
// unnoticed until a search gave a different answer.
SCENE_NATIVE(Group__searchForDescendantActivePath);

// com.orrindal.Scene (SceneClassNatives.cpp).
SCENE_NATIVE(Scene_getContentNode);
SCENE_NATIVE(Scene_enableInput);
SCENE_NATIVE(Scene_submit);
// One of six natives for a script method called pause, next to those of AudioTrack, Sequence,
// Timeline, Timeline2 and Group. Each has the single slot and no result.
SCENE_NATIVE(Scene_pause);
SCENE_NATIVE(Scene_resume);
SCENE_NATIVE(Scene_recordActivity);
SCENE_NATIVE(Scene_setInactivityMS);
SCENE_NATIVE(Scene_initAllSwitches);
SCENE_NATIVE(Scene_getSimulationTime);
SCENE_NATIVE(Scene_installMouse);
SCENE_NATIVE(Scene_terminateScene);
SCENE_NATIVE(Scene__setSceneMode);
SCENE_NATIVE(Scene__getSceneMode);
SCENE_NATIVE(Scene__getInactivityMS);
SCENE_NATIVE(Scene__getTimeRemainingBeforeInactivity);
SCENE_NATIVE(Scene_ignoreIdleTime);

// com.orrindal.ProtoRef, Switch and NativeResource (ProtoRefNatives.cpp).
SCENE_NATIVE(ProtoRef_setProperties);
// A longer form with its own script name, 4 slots against the 3 of setProperties, in the way
// addNodeReference2 stands beside addNodeReference.
SCENE_NATIVE(ProtoRef_setProperties2);
SCENE_NATIVE(ProtoRef_setSubkey);
SCENE_NATIVE(ProtoRef_getSubkey);
SCENE_NATIVE(ProtoRef_getAssetBagName);
SCENE_NATIVE(ProtoRef_getProjectName);
SCENE_NATIVE(ProtoRef_getKey);
SCENE_NATIVE(ProtoRef_getExtRefNode);
// Takes one slot and gives one back, so the definition must push a result even though the name
// reads like a plain action.
SCENE_NATIVE(ProtoRef__reacquireComponent);
SCENE_NATIVE(Switch_getActiveIndex);
SCENE_NATIVE(Switch_setActiveIndex);
SCENE_NATIVE(Switch_getActiveChild);
SCENE_NATIVE(Switch_setActiveChild);
SCENE_NATIVE(Switch_trigger);
SCENE_NATIVE(NativeResource_AddRef);
SCENE_NATIVE(NativeResource_DecRef);

// com.orrindal.Joint, Actor, Component and NodeReference (JointActorNatives.cpp).
SCENE_NATIVE(Joint_getLocation);
SCENE_NATIVE(Joint_setLocation);
SCENE_NATIVE(Joint_setRotation);
SCENE_NATIVE(Joint_getRotation);
SCENE_NATIVE(Joint_getX);
SCENE_NATIVE(Joint_getY);
SCENE_NATIVE(Joint_setScale);
// The Joint methods come in two sets, with and without a leading underscore. Both are registered,
// so a change in behaviour may have to be made in each.
SCENE_NATIVE(Joint__getLocation);
SCENE_NATIVE(Joint__setLocation);
SCENE_NATIVE(Joint__getRotation);
SCENE_NATIVE(Joint__setRotation);
SCENE_NATIVE(Joint__getScale);
// This is where the two sets differ in shape: setScale takes 2 slots and _setScale takes 3, while
// the location and rotation pairs have equal counts.
SCENE_NATIVE(Joint__setScale);
SCENE_NATIVE(Actor_setSize);
SCENE_NATIVE(Actor_setFocus);
SCENE_NATIVE(Actor_show);
// The only one of the Actor's set natives with a result: 2 slots in and 1 out. setSize, setFocus,
// setRect and _setSealed push nothing.
SCENE_NATIVE(Actor_setFlip);
SCENE_NATIVE(Actor_getRect);
SCENE_NATIVE(Actor_getCanvasRect);
SCENE_NATIVE(Actor_setRect);
SCENE_NATIVE(Actor_freeze);
SCENE_NATIVE(Actor_thaw);
SCENE_NATIVE(Actor__isSealed);
SCENE_NATIVE(Actor__setSealed);
SCENE_NATIVE(Actor__updateRegistrationPoint);
SCENE_NATIVE(Component_getContentNode);
// Takes 4 slots, one more than ProtoRef's method of the same name.
SCENE_NATIVE(NodeReference_setProperties);

// com.orrindal.SceneGraph and AssetBag (SceneGraphNatives.cpp).
SCENE_NATIVE(SceneGraph_getShortcut);
SCENE_NATIVE(SceneGraph_getShortcutGroup);
SCENE_NATIVE(SceneGraph_getCamera);
SCENE_NATIVE(SceneGraph_getProjectName);
SCENE_NATIVE(SceneGraph_setScaleFactor);
SCENE_NATIVE(SceneGraph_setDemoMode);
SCENE_NATIVE(SceneGraph_isDemoMode);
SCENE_NATIVE(SceneGraph_addNodeReference);
// The table gives it 3 slots to addNodeReference's 2; the extra one is the name, which sits
// between the graph and the node.
SCENE_NATIVE(SceneGraph_addNodeReference2);
// Its one result slot is filled on both paths: with the node, or with 0 when the name leads to
// none.
SCENE_NATIVE(SceneGraph_getNodeReference);
SCENE_NATIVE(SceneGraph_removeNodeReference);
// Both kill natives are registered with 3 slots, but slot 1 is read as a number here and as a node
// handle in the next one. The slot check cannot see that difference.
SCENE_NATIVE(SceneGraph__killAnimatorsWithId);
SCENE_NATIVE(SceneGraph__killAnimatorsWithOwner);
SCENE_NATIVE(AssetBag_getKeys);

// Shared by the families (and the drawing natives): bounds brought up to date by the scene executing now (else the desktop scene), and
// a new com.orrindal.Rect pushed as the result.
void updateWorldBounds(const NativeInterface& bridge, ISceneGNode* node);
// Returns the same type as a native, so a native can finish with "return pushRect(call, rect)", as
// others finish with call.pushNode. The rectangle is taken by const reference and is not changed.
uint32_t pushRect(const NativeCall& call, const tRect<float>& rect);
// A new com.orrindal.Point2d pushed as the result.
uint32_t pushPoint2d(const NativeCall& call, float x, float y);

#undef SCENE_NATIVE

} // namespace scenenatives
