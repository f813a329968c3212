// Registration of the scene script classes: initClassDefsMainSG1, SG2 and SG3 store the natives of the 24
// classes, each class in its order and each method in its class's order, with the argument and result slots of
// the method's declaration (CallNative refuses a call whose method disagrees). A native not built yet is null
// here and fails with 8192 when called; building it means defining it in its class family's file, declaring
// it in SceneNatives.h and putting its name in place of the null (the comment after each null names it).
#include <iterator>

#include "Interp/Native/NativeInterface.h"
#include "Interp/Native/SceneNatives.h"

namespace {

using namespace scenenatives;

// SG1: Node, Asset, MeshAsset, Camera, Group, ProtoRef, Switch, NativeResource (141 natives).
const NativeInterface::NativeSpec kMainSG1[] = {
    {"com.orrindal.Node", "Clone", 1, 1, Node_Clone},
    {"com.orrindal.Node", "name", 1, 1, Node_name},
    {"com.orrindal.Node", "ready", 1, 1, Node_ready},
    {"com.orrindal.Node", "activate", 1, 0, Node_activate},
    {"com.orrindal.Node", "getNodeType", 1, 1, Node_getNodeType},
    {"com.orrindal.Node", "command", 2, 0, Node_command},
    {"com.orrindal.Node", "getParent", 1, 1, Node_getParent},
    {"com.orrindal.Node", "enableInput", 2, 0, Node_enableInput},
    {"com.orrindal.Node", "inputEnabled", 1, 1, Node_inputEnabled},
    {"com.orrindal.Node", "toolCommand", 3, 0, Node_toolCommand},
    {"com.orrindal.Node", "getProp", 2, 1, Node_getProp},
    {"com.orrindal.Node", "setProp", 3, 0, Node_setProp},
    {"com.orrindal.Node", "_getProperty", 2, 1, Node__getProperty},
    {"com.orrindal.Node", "_getPropertyAsBoolean", 2, 1, Node__getPropertyAsBoolean},
    {"com.orrindal.Node", "_getPropertyAsInt", 2, 1, Node__getPropertyAsInt},
    {"com.orrindal.Node", "_getPropertyAsFloat", 2, 1, Node__getPropertyAsFloat},
    {"com.orrindal.Node", "_getPropertyAsDouble", 2, 2, Node__getPropertyAsDouble},
    {"com.orrindal.Node", "_setProperty", 3, 0, Node__setProperty},
    {"com.orrindal.Node", "setPinValue", 3, 0, Node_setPinValue},
    {"com.orrindal.Node", "setPinValueInt", 3, 0, Node_setPinValueInt},
    {"com.orrindal.Node", "setPinValueFloat", 3, 0, Node_setPinValueFloat},
    {"com.orrindal.Node", "getWidth", 1, 1, Node_getWidth},
    {"com.orrindal.Node", "getHeight", 1, 1, Node_getHeight},
    {"com.orrindal.Node", "reorder", 2, 0, Node_reorder},
    {"com.orrindal.Node", "getAssetBag", 1, 1, Node_getAssetBag},
    {"com.orrindal.Node", "getScene", 1, 1, Node_getScene},
    {"com.orrindal.Node", "getHoldCount", 1, 1, Node_getHoldCount},
    {"com.orrindal.Node", "setHoldCount", 2, 1, Node_setHoldCount},
    {"com.orrindal.Node", "hasHoldCount", 1, 1, Node_hasHoldCount},
    {"com.orrindal.Node", "initSwitches", 1, 0, Node_initSwitches},
    {"com.orrindal.Node", "dump", 1, 0, Node_dump},
    {"com.orrindal.Node", "setVisible", 2, 0, Node_setVisible},
    {"com.orrindal.Node", "getEnclosingActor", 1, 1, Node_getEnclosingActor},
    {"com.orrindal.Node", "rename", 2, 0, Node_rename},
    {"com.orrindal.Node", "convertToSceneCoords", 1, 1, Node_convertToSceneCoords},
    {"com.orrindal.Node", "getSiblingOrder", 1, 1, Node_getSiblingOrder},
    {"com.orrindal.Node", "convertFromCanvasToLocalW", 3, 1, Node_convertFromCanvasToLocalW},
    {"com.orrindal.Node", "isVisible", 1, 1, Node_isVisible},
    {"com.orrindal.Node", "convertPtToLocalW", 3, 1, Node_convertPtToLocalW},
    {"com.orrindal.Node", "convertPtToLocalWExt", 4, 1, Node_convertPtToLocalWExt},
    {"com.orrindal.Node", "getFromVariableDict", 2, 1, Node_getFromVariableDict},
    {"com.orrindal.Node", "setInVariableDict", 3, 0, Node_setInVariableDict},
    {"com.orrindal.Node", "setNodeVariables", 2, 0, Node_setNodeVariables},
    {"com.orrindal.Node", "getNodePath", 1, 1, Node_getNodePath},
    {"com.orrindal.Node", "getRelativePath", 2, 1, Node_getRelativePath},
    {"com.orrindal.Node", "getPinValue", 2, 1, Node_getPinValue},
    {"com.orrindal.Node", "sendMsg1", 4, 0, Node_sendMsg1},
    {"com.orrindal.Node", "sendMsgTo", 6, 0, Node_sendMsgTo},
    {"com.orrindal.Node", "getSavable", 1, 1, Node_getSavable},
    {"com.orrindal.Node", "setSavable", 3, 0, Node_setSavable},
    {"com.orrindal.Node", "getPinValueFlags", 2, 1, Node_getPinValueFlags},
    {"com.orrindal.Node", "_getOwner", 1, 1, Node__getOwner},
    {"com.orrindal.Node", "_getNumExposedProperties", 1, 1, Node__getNumExposedProperties},
    {"com.orrindal.Node", "_getExposedPropertyDescriptor", 2, 1, Node__getExposedPropertyDescriptor},
    {"com.orrindal.Node", "_getExposedPropertyDescriptorIndex", 2, 1, Node__getExposedPropertyDescriptorIndex},
    {"com.orrindal.Node", "_exposesProperty", 2, 1, Node__exposesProperty},
    {"com.orrindal.Node", "_exposeLocalProperty", 4, 0, Node__exposeLocalProperty},
    {"com.orrindal.Node", "_exposeChildProperty", 5, 0, Node__exposeChildProperty},
    {"com.orrindal.Node", "_exposeDynamicProperty", 6, 0, Node__exposeDynamicProperty},
    {"com.orrindal.Node", "_createNode", 2, 1, Node__createNode},
    {"com.orrindal.Node", "_addNumericAnimator", 9, 0, Node__addNumericAnimator},
    {"com.orrindal.Node", "_getPropertyAsPointTransformed", 4, 1, Node__getPropertyAsPointTransformed},
    {"com.orrindal.Node", "_convertFromCanvasToChildOf", 3, 1, Node__convertFromCanvasToChildOf},
    {"com.orrindal.Node", "_convertToCanvasFromNode", 4, 1, Node__convertToCanvasFromNode},
    {"com.orrindal.Node", "_warpPoint", 5, 0, Node__warpPoint},
    {"com.orrindal.Node", "_warpPointTexture", 7, 0, Node__warpPointTexture},
    {"com.orrindal.Node", "_getWarpPoint", 2, 1, Node__getWarpPoint},
    {"com.orrindal.Node", "_warpResetPoints", 1, 0, Node__warpResetPoints},
    {"com.orrindal.Asset", "_createAsset", 2, 1, nullptr}, // Asset__createAsset
    {"com.orrindal.Asset", "_name", 1, 1, nullptr}, // Asset__name
    {"com.orrindal.Asset", "_getAssetType", 1, 1, nullptr}, // Asset__getAssetType
    {"com.orrindal.MeshAsset", "_reset", 1, 0, nullptr}, // MeshAsset__reset
    {"com.orrindal.MeshAsset", "_setPrimitiveCount", 2, 0, nullptr}, // MeshAsset__setPrimitiveCount
    {"com.orrindal.MeshAsset", "_getPrimitiveCount", 1, 1, nullptr}, // MeshAsset__getPrimitiveCount
    {"com.orrindal.MeshAsset", "_setIndexed", 2, 0, nullptr}, // MeshAsset__setIndexed
    {"com.orrindal.MeshAsset", "_isIndexed", 1, 1, nullptr}, // MeshAsset__isIndexed
    {"com.orrindal.MeshAsset", "_addPosition", 4, 0, nullptr}, // MeshAsset__addPosition
    {"com.orrindal.MeshAsset", "_getPosition", 2, 1, nullptr}, // MeshAsset__getPosition
    {"com.orrindal.MeshAsset", "_getPositionCount", 1, 1, nullptr}, // MeshAsset__getPositionCount
    {"com.orrindal.MeshAsset", "_resetPositions", 1, 0, nullptr}, // MeshAsset__resetPositions
    {"com.orrindal.MeshAsset", "_addIndex", 2, 0, nullptr}, // MeshAsset__addIndex
    {"com.orrindal.MeshAsset", "_addIndexedTriangle", 4, 0, nullptr}, // MeshAsset__addIndexedTriangle
    {"com.orrindal.MeshAsset", "_getIndex", 2, 1, nullptr}, // MeshAsset__getIndex
    {"com.orrindal.MeshAsset", "_getIndexCount", 1, 1, nullptr}, // MeshAsset__getIndexCount
    {"com.orrindal.MeshAsset", "_resetIndices", 1, 0, nullptr}, // MeshAsset__resetIndices
    {"com.orrindal.MeshAsset", "_loadFromWavefrontObj", 2, 0, nullptr}, // MeshAsset__loadFromWavefrontObj
    {"com.orrindal.MeshAsset", "_flipPositionsAboutY", 1, 0, nullptr}, // MeshAsset__flipPositionsAboutY
    {"com.orrindal.MeshAsset", "_flipTriangleWinding", 1, 0, nullptr}, // MeshAsset__flipTriangleWinding
    {"com.orrindal.MeshAsset", "_centerOnOrigin", 1, 0, nullptr}, // MeshAsset__centerOnOrigin
    {"com.orrindal.MeshAsset", "_transform", 17, 0, nullptr}, // MeshAsset__transform
    {"com.orrindal.Camera", "_setFrustumNear", 2, 0, nullptr}, // ICamera__setFrustumNear
    {"com.orrindal.Camera", "_setFrustumFar", 2, 0, nullptr}, // ICamera__setFrustumFar
    {"com.orrindal.Camera", "_setPositionZ", 2, 0, nullptr}, // ICamera__setPositionZ
    {"com.orrindal.Camera", "_setGlobalLightDiffuse", 4, 0, nullptr}, // ICamera__setGlobalLightDiffuse
    {"com.orrindal.Camera", "_setGlobalLightAmbient", 4, 0, nullptr}, // ICamera__setGlobalLightAmbient
    {"com.orrindal.Camera", "_setGlobalLightDir", 4, 0, nullptr}, // ICamera__setGlobalLightDir
    {"com.orrindal.Camera", "_setFaceCulling", 2, 0, nullptr}, // ICamera__setFaceCulling
    {"com.orrindal.Camera", "_setWireframeEnabled", 2, 0, nullptr}, // ICamera__setWireframeEnabled
    {"com.orrindal.Camera", "_setLightingEnabled", 2, 0, nullptr}, // ICamera__setLightingEnabled
    {"com.orrindal.Camera", "_getFrustumNear", 1, 1, nullptr}, // ICamera__getFrustumNear
    {"com.orrindal.Camera", "_getFrustumFar", 1, 1, nullptr}, // ICamera__getFrustumFar
    {"com.orrindal.Camera", "_getPositionZ", 1, 1, nullptr}, // ICamera__getPositionZ
    {"com.orrindal.Camera", "_getGlobalLightDiffuse", 1, 1, nullptr}, // ICamera__getGlobalLightDiffuse
    {"com.orrindal.Camera", "_getGlobalLightAmbient", 1, 1, nullptr}, // ICamera__getGlobalLightAmbient
    {"com.orrindal.Camera", "_getGlobalLightDir", 1, 1, nullptr}, // ICamera__getGlobalLightDir
    {"com.orrindal.Camera", "_getFaceCulling", 1, 1, nullptr}, // ICamera__getFaceCulling
    {"com.orrindal.Camera", "_getWireframeEnabled", 1, 1, nullptr}, // ICamera__getWireframeEnabled
    {"com.orrindal.Camera", "_getLightingEnabled", 1, 1, nullptr}, // ICamera__getLightingEnabled
    {"com.orrindal.Group", "move", 3, 0, Group_move},
    {"com.orrindal.Group", "getNumChildren", 1, 1, Group_getNumChildren},
    {"com.orrindal.Group", "getNode", 2, 1, Group_getNode},
    {"com.orrindal.Group", "searchForDescendant", 3, 1, Group_searchForDescendant},
    {"com.orrindal.Group", "getNthChild", 2, 1, Group_getNthChild},
    {"com.orrindal.Group", "insertChild", 3, 0, Group_insertChild},
    {"com.orrindal.Group", "removeChild", 2, 0, Group_removeChild},
    {"com.orrindal.Group", "getX", 1, 1, Group_getX},
    {"com.orrindal.Group", "getY", 1, 1, Group_getY},
    {"com.orrindal.Group", "setGLocation", 3, 0, Group_setGLocation},
    {"com.orrindal.Group", "getNodeIndex", 2, 1, Group_getNodeIndex},
    {"com.orrindal.Group", "removeChildren", 1, 0, Group_removeChildren},
    {"com.orrindal.Group", "getBoundingRect", 1, 1, Group_getBoundingRect},
    {"com.orrindal.Group", "pause", 1, 0, Group_pause},
    {"com.orrindal.Group", "resume", 1, 0, Group_resume},
    {"com.orrindal.Group", "insertChildUnique", 4, 0, Group_insertChildUnique},
    {"com.orrindal.Group", "_searchForDescendantActivePath", 3, 1, Group__searchForDescendantActivePath},
    {"com.orrindal.ProtoRef", "setProperties", 3, 0, ProtoRef_setProperties},
    {"com.orrindal.ProtoRef", "setProperties2", 4, 0, ProtoRef_setProperties2},
    {"com.orrindal.ProtoRef", "setSubkey", 2, 0, ProtoRef_setSubkey},
    {"com.orrindal.ProtoRef", "getSubkey", 1, 1, ProtoRef_getSubkey},
    {"com.orrindal.ProtoRef", "getAssetBagName", 1, 1, ProtoRef_getAssetBagName},
    {"com.orrindal.ProtoRef", "getProjectName", 1, 1, ProtoRef_getProjectName},
    {"com.orrindal.ProtoRef", "getKey", 1, 1, ProtoRef_getKey},
    {"com.orrindal.ProtoRef", "getExtRefNode", 1, 1, ProtoRef_getExtRefNode},
    {"com.orrindal.ProtoRef", "_reacquireComponent", 1, 1, ProtoRef__reacquireComponent},
    {"com.orrindal.Switch", "getActiveIndex", 1, 1, Switch_getActiveIndex},
    {"com.orrindal.Switch", "setActiveIndex", 2, 0, Switch_setActiveIndex},
    {"com.orrindal.Switch", "getActiveChild", 1, 1, Switch_getActiveChild},
    {"com.orrindal.Switch", "setActiveChild", 2, 0, Switch_setActiveChild},
    {"com.orrindal.Switch", "trigger", 1, 0, Switch_trigger},
    {"com.orrindal.NativeResource", "AddRef", 1, 0, NativeResource_AddRef},
    {"com.orrindal.NativeResource", "DecRef", 1, 0, NativeResource_DecRef},
};

// SG2: AudioTrack, NodeReference, Joint, Actor, Component, SceneGraph, Scene, AssetBag (88 natives).
const NativeInterface::NativeSpec kMainSG2[] = {
    {"com.orrindal.AudioTrack", "setVoiceSpeed", 2, 0, AudioTrack_setVoiceSpeed},
    {"com.orrindal.AudioTrack", "setActor", 2, 0, AudioTrack_setActor},
    {"com.orrindal.AudioTrack", "play", 1, 0, AudioTrack_play},
    {"com.orrindal.AudioTrack", "stop", 1, 0, AudioTrack_stop},
    {"com.orrindal.AudioTrack", "pause", 1, 0, AudioTrack_pause},
    {"com.orrindal.AudioTrack", "resume", 1, 0, AudioTrack_resume},
    {"com.orrindal.AudioTrack", "setVolume", 2, 0, AudioTrack_setVolume},
    {"com.orrindal.AudioTrack", "setPan", 2, 0, AudioTrack_setPan},
    {"com.orrindal.AudioTrack", "setFrequency", 2, 0, AudioTrack_setFrequency},
    {"com.orrindal.AudioTrack", "getVolume", 1, 1, AudioTrack_getVolume},
    {"com.orrindal.AudioTrack", "getPan", 1, 1, AudioTrack_getPan},
    {"com.orrindal.AudioTrack", "getFrequency", 1, 1, AudioTrack_getFrequency},
    {"com.orrindal.AudioTrack", "getTotalTime", 1, 1, AudioTrack_getTotalTime},
    {"com.orrindal.AudioTrack", "playChunk", 3, 0, AudioTrack_playChunk},
    {"com.orrindal.AudioTrack", "setStartTime", 2, 0, AudioTrack_setStartTime},
    {"com.orrindal.AudioTrack", "setEndTime", 2, 0, AudioTrack_setEndTime},
    {"com.orrindal.AudioTrack", "getStartTime", 1, 1, AudioTrack_getStartTime},
    {"com.orrindal.AudioTrack", "getEndTime", 1, 1, AudioTrack_getEndTime},
    {"com.orrindal.AudioTrack", "setSilenceStartTime", 2, 0, AudioTrack_setSilenceStartTime},
    {"com.orrindal.AudioTrack", "setSilenceEndTime", 2, 0, AudioTrack_setSilenceEndTime},
    {"com.orrindal.AudioTrack", "getSilenceStartTime", 1, 1, AudioTrack_getSilenceStartTime},
    {"com.orrindal.AudioTrack", "getSilenceEndTime", 1, 1, AudioTrack_getSilenceEndTime},
    {"com.orrindal.AudioTrack", "_getCurrentPhoneme", 1, 1, AudioTrack__getCurrentPhoneme},
    {"com.orrindal.AudioTrack", "_getNumberOfPhonemes", 1, 1, AudioTrack__getNumberOfPhonemes},
    {"com.orrindal.AudioTrack", "_getPhonemeAtIndex", 3, 1, AudioTrack__getPhonemeAtIndex},
    {"com.orrindal.AudioTrack", "_getPhonemeAtTime", 3, 1, AudioTrack__getPhonemeAtTime},
    {"com.orrindal.AudioTrack", "_getCurrentWord", 1, 1, AudioTrack__getCurrentWord},
    {"com.orrindal.AudioTrack", "_getNumberOfWords", 1, 1, AudioTrack__getNumberOfWords},
    {"com.orrindal.AudioTrack", "_getWordAtIndex", 3, 1, AudioTrack__getWordAtIndex},
    {"com.orrindal.AudioTrack", "_getWordAtTime", 3, 1, AudioTrack__getWordAtTime},
    {"com.orrindal.AudioTrack", "mapPhonemeToViseme", 1, 1, AudioTrack_mapPhonemeToViseme},
    {"com.orrindal.NodeReference", "setProperties", 4, 0, NodeReference_setProperties},
    {"com.orrindal.Joint", "getLocation", 1, 1, Joint_getLocation},
    {"com.orrindal.Joint", "setLocation", 3, 0, Joint_setLocation},
    {"com.orrindal.Joint", "setRotation", 2, 0, Joint_setRotation},
    {"com.orrindal.Joint", "getRotation", 1, 1, Joint_getRotation},
    {"com.orrindal.Joint", "getX", 1, 1, Joint_getX},
    {"com.orrindal.Joint", "getY", 1, 1, Joint_getY},
    {"com.orrindal.Joint", "setScale", 2, 0, Joint_setScale},
    {"com.orrindal.Joint", "_getLocation", 1, 1, Joint__getLocation},
    {"com.orrindal.Joint", "_setLocation", 3, 0, Joint__setLocation},
    {"com.orrindal.Joint", "_getRotation", 1, 1, Joint__getRotation},
    {"com.orrindal.Joint", "_setRotation", 2, 0, Joint__setRotation},
    {"com.orrindal.Joint", "_getScale", 1, 1, Joint__getScale},
    {"com.orrindal.Joint", "_setScale", 3, 0, Joint__setScale},
    {"com.orrindal.Actor", "setSize", 3, 0, Actor_setSize},
    {"com.orrindal.Actor", "setFocus", 1, 0, Actor_setFocus},
    {"com.orrindal.Actor", "show", 2, 0, Actor_show},
    {"com.orrindal.Actor", "setFlip", 2, 1, Actor_setFlip},
    {"com.orrindal.Actor", "getRect", 1, 1, Actor_getRect},
    {"com.orrindal.Actor", "getCanvasRect", 1, 1, Actor_getCanvasRect},
    {"com.orrindal.Actor", "setRect", 2, 0, Actor_setRect},
    {"com.orrindal.Actor", "freeze", 1, 0, Actor_freeze},
    {"com.orrindal.Actor", "thaw", 1, 0, Actor_thaw},
    {"com.orrindal.Actor", "_isSealed", 1, 1, Actor__isSealed},
    {"com.orrindal.Actor", "_setSealed", 2, 0, Actor__setSealed},
    {"com.orrindal.Actor", "_updateRegistrationPoint", 1, 0, Actor__updateRegistrationPoint},
    {"com.orrindal.Component", "getContentNode", 1, 1, Component_getContentNode},
    {"com.orrindal.SceneGraph", "getShortcut", 2, 1, SceneGraph_getShortcut},
    {"com.orrindal.SceneGraph", "getShortcutGroup", 1, 1, SceneGraph_getShortcutGroup},
    {"com.orrindal.SceneGraph", "getCamera", 1, 1, SceneGraph_getCamera},
    {"com.orrindal.SceneGraph", "getProjectName", 1, 1, SceneGraph_getProjectName},
    {"com.orrindal.SceneGraph", "setScaleFactor", 2, 0, SceneGraph_setScaleFactor},
    {"com.orrindal.SceneGraph", "setDemoMode", 2, 0, SceneGraph_setDemoMode},
    {"com.orrindal.SceneGraph", "isDemoMode", 1, 1, SceneGraph_isDemoMode},
    {"com.orrindal.SceneGraph", "addNodeReference", 2, 0, SceneGraph_addNodeReference},
    {"com.orrindal.SceneGraph", "addNodeReference2", 3, 0, SceneGraph_addNodeReference2},
    {"com.orrindal.SceneGraph", "getNodeReference", 2, 1, SceneGraph_getNodeReference},
    {"com.orrindal.SceneGraph", "removeNodeReference", 2, 0, SceneGraph_removeNodeReference},
    {"com.orrindal.SceneGraph", "_killAnimatorsWithId", 3, 0, SceneGraph__killAnimatorsWithId},
    {"com.orrindal.SceneGraph", "_killAnimatorsWithOwner", 3, 0, SceneGraph__killAnimatorsWithOwner},
    {"com.orrindal.Scene", "getContentNode", 1, 1, Scene_getContentNode},
    {"com.orrindal.Scene", "enableInput", 2, 0, Scene_enableInput},
    {"com.orrindal.Scene", "submit", 1, 0, Scene_submit},
    {"com.orrindal.Scene", "pause", 1, 0, Scene_pause},
    {"com.orrindal.Scene", "resume", 1, 0, Scene_resume},
    {"com.orrindal.Scene", "recordActivity", 1, 0, Scene_recordActivity},
    {"com.orrindal.Scene", "setInactivityMS", 2, 0, Scene_setInactivityMS},
    {"com.orrindal.Scene", "initAllSwitches", 1, 0, Scene_initAllSwitches},
    {"com.orrindal.Scene", "getSimulationTime", 1, 1, Scene_getSimulationTime},
    {"com.orrindal.Scene", "installMouse", 2, 0, Scene_installMouse},
    {"com.orrindal.Scene", "terminateScene", 1, 0, Scene_terminateScene},
    {"com.orrindal.Scene", "_setSceneMode", 2, 0, Scene__setSceneMode},
    {"com.orrindal.Scene", "_getSceneMode", 1, 1, Scene__getSceneMode},
    {"com.orrindal.Scene", "_getInactivityMS", 1, 1, Scene__getInactivityMS},
    {"com.orrindal.Scene", "_getTimeRemainingBeforeInactivity", 1, 1, Scene__getTimeRemainingBeforeInactivity},
    {"com.orrindal.Scene", "ignoreIdleTime", 2, 0, Scene_ignoreIdleTime},
    {"com.orrindal.AssetBag", "getKeys", 1, 1, AssetBag_getKeys},
};

// SG3: ActorTransition, Sequence, Timeline, Timeline2, DataGrid, Scrollbar, DataTable, Scroller (89 natives).
const NativeInterface::NativeSpec kMainSG3[] = {
    {"com.orrindal.ActorTransition", "getSwitchReference", 1, 1, ActorTransition_getSwitchReference},
    {"com.orrindal.ActorTransition", "getActiveChildIndex", 1, 1, ActorTransition_getActiveChildIndex},
    {"com.orrindal.ActorTransition", "setActiveChildIndex", 2, 1, ActorTransition_setActiveChildIndex},
    {"com.orrindal.ActorTransition", "transitionCount", 1, 1, ActorTransition_transitionCount},
    {"com.orrindal.ActorTransition", "getTotalTime", 1, 1, ActorTransition_getTotalTime},
    {"com.orrindal.ActorTransition", "getTransition", 2, 1, ActorTransition_getTransition},
    {"com.orrindal.ActorTransition", "getHoldCount", 2, 1, ActorTransition_getHoldCount},
    {"com.orrindal.ActorTransition", "getDeadTime", 1, 1, ActorTransition_getDeadTime},
    {"com.orrindal.ActorTransition", "setDeadTime", 2, 0, ActorTransition_setDeadTime},
    {"com.orrindal.ActorTransition", "getTransitions", 1, 1, ActorTransition_getTransitions},
    {"com.orrindal.ActorTransition", "getHoldCounts", 1, 1, ActorTransition_getHoldCounts},
    {"com.orrindal.ActorTransition", "getNthTransitionReference", 2, 1, ActorTransition_getNthTransitionReference},
    {"com.orrindal.ActorTransition", "getNthTransitionPath", 2, 1, ActorTransition_getNthTransitionPath},
    {"com.orrindal.ActorTransition", "setHoldCount", 3, 1, ActorTransition_setHoldCount},
    {"com.orrindal.ActorTransition", "setHoldCounts", 3, 1, ActorTransition_setHoldCounts},
    {"com.orrindal.ActorTransition", "setTransition", 3, 1, ActorTransition_setTransition},
    {"com.orrindal.ActorTransition", "setTransitions", 3, 1, ActorTransition_setTransitions},
    {"com.orrindal.ActorTransition", "removeTransition", 2, 1, ActorTransition_removeTransition},
    {"com.orrindal.ActorTransition", "removeTransitionIdx", 2, 1, ActorTransition_removeTransitionIdx},
    {"com.orrindal.ActorTransition", "replaceTransition", 3, 0, ActorTransition_replaceTransition},
    {"com.orrindal.ActorTransition", "insertTransition", 4, 1, ActorTransition_insertTransition},
    {"com.orrindal.ActorTransition", "addTransition", 3, 1, ActorTransition_addTransition},
    {"com.orrindal.ActorTransition", "setTransitionValues", 4, 1, ActorTransition_setTransitionValues},
    {"com.orrindal.ActorTransition", "setControlNode", 3, 0, ActorTransition_setControlNode},
    {"com.orrindal.ActorTransition", "setControlledNodeGlobalRef", 4, 0, ActorTransition_setControlledNodeGlobalRef},
    {"com.orrindal.Sequence", "abort", 1, 0, Sequence_abort},
    {"com.orrindal.Sequence", "getNumLoops", 1, 1, Sequence_getNumLoops},
    {"com.orrindal.Sequence", "setNumLoops", 2, 0, Sequence_setNumLoops},
    {"com.orrindal.Sequence", "getNumLoopsRemaining", 1, 1, Sequence_getNumLoopsRemaining},
    {"com.orrindal.Sequence", "pause", 1, 0, Sequence_pause},
    {"com.orrindal.Sequence", "resume", 1, 0, Sequence_resume},
    {"com.orrindal.Sequence", "getHoldCount", 2, 1, Sequence_getHoldCount},
    {"com.orrindal.Sequence", "setHoldCount", 3, 0, Sequence_setHoldCount},
    {"com.orrindal.Timeline", "pause", 1, 0, Timeline_pause},
    {"com.orrindal.Timeline", "resume", 1, 0, Timeline_resume},
    {"com.orrindal.Timeline", "getTotalTime", 1, 1, Timeline_getTotalTime},
    {"com.orrindal.Timeline", "addLipSyncConnections", 3, 0, Timeline_addLipSyncConnections},
    {"com.orrindal.Timeline", "_getNumMarkers", 1, 1, Timeline__getNumMarkers},
    {"com.orrindal.Timeline", "_setMarker", 2, 1, Timeline__setMarker},
    {"com.orrindal.Timeline", "_getMarker", 2, 1, Timeline__getMarker},
    {"com.orrindal.Timeline", "_addMarker", 2, 1, Timeline__addMarker},
    {"com.orrindal.Timeline2", "pause", 1, 0, Timeline2_pause},
    {"com.orrindal.Timeline2", "resume", 1, 0, Timeline2_resume},
    {"com.orrindal.Timeline2", "getTotalTime", 1, 1, Timeline2_getTotalTime},
    {"com.orrindal.Timeline2", "_getNumMarkers", 1, 1, Timeline2__getNumMarkers},
    {"com.orrindal.Timeline2", "_setTimeMarkers", 2, 1, Timeline2__setTimeMarkers},
    {"com.orrindal.Timeline2", "_setMarker", 2, 1, Timeline2__setMarker},
    {"com.orrindal.Timeline2", "_getMarker", 2, 1, Timeline2__getMarker},
    {"com.orrindal.Timeline2", "_addMarker", 2, 1, Timeline2__addMarker},
    {"com.orrindal.Timeline2", "_addController", 3, 1, Timeline2__addController},
    {"com.orrindal.Timeline2", "_addControllerPath", 2, 1, Timeline2__addControllerPath},
    {"com.orrindal.Timeline2", "_addAudioController", 2, 1, Timeline2__addAudioController},
    {"com.orrindal.Timeline2", "_addEventPropCh", 2, 1, Timeline2__addEventPropCh},
    {"com.orrindal.Timeline2", "_addEventInterp", 2, 1, Timeline2__addEventInterp},
    {"com.orrindal.Timeline2", "_addEventAudio", 4, 1, Timeline2__addEventAudio},
    {"com.orrindal.Timeline2", "_addPinConnection", 5, 1, Timeline2__addPinConnection},
    {"com.orrindal.DataGrid", "getNumColumns", 1, 1, nullptr}, // DataGrid_getNumColumns
    {"com.orrindal.DataGrid", "getNumRows", 1, 1, nullptr}, // DataGrid_getNumRows
    {"com.orrindal.DataGrid", "setData", 4, 0, nullptr}, // DataGrid_setData
    {"com.orrindal.DataGrid", "setDataAsInt", 4, 0, nullptr}, // DataGrid_setDataAsInt
    {"com.orrindal.DataGrid", "setDataAsFloat", 4, 0, nullptr}, // DataGrid_setDataAsFloat
    {"com.orrindal.DataGrid", "getData", 3, 1, nullptr}, // DataGrid_getData
    {"com.orrindal.DataGrid", "getDataAsInt", 3, 1, nullptr}, // DataGrid_getDataAsInt
    {"com.orrindal.DataGrid", "getDataAsFloat", 3, 1, nullptr}, // DataGrid_getDataAsFloat
    {"com.orrindal.DataGrid", "pasteData", 4, 0, nullptr}, // DataGrid_pasteData
    {"com.orrindal.DataGrid", "copyData", 5, 1, nullptr}, // DataGrid_copyData
    {"com.orrindal.DataGrid", "shuffleColumns", 4, 0, nullptr}, // DataGrid_shuffleColumns
    {"com.orrindal.DataGrid", "insertColumns", 3, 0, nullptr}, // DataGrid_insertColumns
    {"com.orrindal.DataGrid", "insertRows", 3, 0, nullptr}, // DataGrid_insertRows
    {"com.orrindal.DataGrid", "removeColumns", 3, 0, nullptr}, // DataGrid_removeColumns
    {"com.orrindal.DataGrid", "removeRows", 3, 0, nullptr}, // DataGrid_removeRows
    {"com.orrindal.Scrollbar", "setMinMax", 3, 0, nullptr}, // Scrollbar_setMinMax
    {"com.orrindal.Scrollbar", "getMin", 1, 1, nullptr}, // Scrollbar_getMin
    {"com.orrindal.Scrollbar", "getMax", 1, 1, nullptr}, // Scrollbar_getMax
    {"com.orrindal.Scrollbar", "setValue", 2, 0, nullptr}, // Scrollbar_setValue
    {"com.orrindal.Scrollbar", "getValue", 1, 1, nullptr}, // Scrollbar_getValue
    {"com.orrindal.Scrollbar", "setUnitInc", 2, 0, nullptr}, // Scrollbar_setUnitInc
    {"com.orrindal.Scrollbar", "getUnitInc", 1, 1, nullptr}, // Scrollbar_getUnitInc
    {"com.orrindal.Scrollbar", "setPageInc", 2, 0, nullptr}, // Scrollbar_setPageInc
    {"com.orrindal.Scrollbar", "getPageInc", 1, 1, nullptr}, // Scrollbar_getPageInc
    {"com.orrindal.DataTable", "getData", 1, 1, nullptr}, // DataTable_getData
    {"com.orrindal.DataTable", "get2dData", 1, 1, nullptr}, // DataTable_get2dData
    {"com.orrindal.DataTable", "setAt", 3, 0, nullptr}, // DataTable_setAt
    {"com.orrindal.DataTable", "getAt", 2, 1, nullptr}, // DataTable_getAt
    {"com.orrindal.Scroller", "_scrollTo", 3, 0, nullptr}, // Scroller__scrollTo
    {"com.orrindal.Scroller", "_scrollBy", 3, 0, nullptr}, // Scroller__scrollBy
    {"com.orrindal.Scroller", "_getScrollPoint", 1, 1, nullptr}, // Scroller__getScrollPoint
    {"com.orrindal.Scroller", "_getContentRect", 1, 1, nullptr}, // Scroller__getContentRect
    {"com.orrindal.Scroller", "_scrollToEnum", 2, 0, nullptr}, // Scroller__scrollToEnum
};

} // namespace

// Hands over the whole first table with its length. std::size takes the count from the array
// itself, so a line added to the table is registered with no number to correct, and null entries
// count like the rest: 101 functions and 40 nulls make 141. The array has static storage, so
// pointers into it stay valid for the life of the program. Each line pairs a script class and
// method with argument slots, result slots and function; for "_getPropertyAsDouble" that is 2 in
// and 2 out.
void NativeInterface::initClassDefsMainSG1() {
    addNatives(kMainSG1, std::size(kMainSG1));
}

// Registers the second table, in which each entry names a function. The slot numbers count the
// receiver: SceneGraph's "setScaleFactor" is listed with 2 and 0, and its native reads the graph
// from slot 0 and the factor from slot 1, then ends with none(). "getNodeReference", with 2 and 1,
// reads graph and name and pushes one value. When a native gains or loses an argument, its line
// here, the script declaration and the slot numbers in the function have to change together.
void NativeInterface::initClassDefsMainSG2() {
    addNatives(kMainSG2, std::size(kMainSG2));
}

// Registers the third table. Its classes reuse many method names, such as pause, resume and
// getTotalTime, so the class text in a line matters as much as the method text. Timeline's and
// Timeline2's "_addMarker" even have equal slots, 2 in and 1 out, and a line naming the other
// class's function would compile and pass the slot check. The three tables are registered by three
// separate calls, so a class's natives become known only once the call for its own table has run.
void NativeInterface::initClassDefsMainSG3() {
    addNatives(kMainSG3, std::size(kMainSG3));
}
