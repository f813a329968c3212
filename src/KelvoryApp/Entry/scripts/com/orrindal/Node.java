package com.orrindal;

// The host methods on scene nodes that the program's scripts call; the first argument is the node.
public class Node {
    public static native int Clone(int node);
    public static native String name(int node);
    public static native boolean ready(int node);
    public static native void activate(int node);
    public static native int getNodeType(int node);
    public static native void command(int node, String name);
    public static native int getParent(int node);
    public static native void enableInput(int node, boolean flag);
    public static native boolean inputEnabled(int node);
    public static native void toolCommand(int node, String tool, String command);
    public static native String getProp(int node, String name);
    public static native void setProp(int node, String property, String value);
    public static native int _getProperty(int node, String name);
    public static native boolean _getPropertyAsBoolean(int node, String name);
    public static native int _getPropertyAsInt(int node, String name);
    public static native float _getPropertyAsFloat(int node, String name);
    public static native double _getPropertyAsDouble(int node, String name);
    public static native void _setProperty(int node, String name, int value);
    public static native void setPinValue(int node, String name, String value);
    public static native void setPinValueInt(int node, String name, int value);
    public static native void setPinValueFloat(int node, String name, float value);
    public static native int getWidth(int node);
    public static native int getHeight(int node);
    public static native void reorder(int node, int index);
    public static native Object getAssetBag(int node);
    public static native Object getScene(int node);
    public static native int getHoldCount(int node);
    public static native int setHoldCount(int node, int count);
    public static native boolean hasHoldCount(int node);
    public static native void initSwitches(int node);
    public static native void dump(int node);
    public static native void setVisible(int node, boolean flag);
    public static native int getEnclosingActor(int node);
    public static native void rename(int node, String text);
    public static native Point2d convertToSceneCoords(int node);
    public static native int getSiblingOrder(int node);
    public static native Point2d convertFromCanvasToLocalW(int node, float x, float y);
    public static native boolean isVisible(int node);
    public static native Point2d convertPtToLocalW(int node, Point2d point, int other);
    public static native Point2d convertPtToLocalWExt(int node, Point2d point, int other, boolean inner);
    public static native String getFromVariableDict(int node, String key);
    public static native void setInVariableDict(int node, String key, String value);
    public static native void setNodeVariables(int node, int dictionaryVariables);
    public static native String getNodePath(int node);
    public static native String getRelativePath(int node, int other);
    public static native String getPinValue(int node, String name);
    public static native void sendMsg1(int node, String message, int first, int second);
    public static native void sendMsgTo(int node, int target, String message, int first, int second,
        boolean propagate);
    public static native boolean getSavable(int node);
    public static native void setSavable(int node, boolean saveable, boolean recursive);
    public static native String getPinValueFlags(int node, String name);
    public static native int _getOwner(int node);
    public static native int _getNumExposedProperties(int node);
    public static native ExposedPropertyDescriptor _getExposedPropertyDescriptor(int node, String name);
    public static native ExposedPropertyDescriptor _getExposedPropertyDescriptorIndex(int node, int index);
    public static native boolean _exposesProperty(int node, String name);
    public static native void _exposeLocalProperty(int node, String pinName, String propName, int direction);
    public static native void _exposeChildProperty(int node, String pinName, String propName,
        String childName, int direction);
    public static native void _exposeDynamicProperty(int node, String pinName, String propName,
        String childPath, String dynStartPath, int direction);
    public static native int _createNode(int typeId, String name);
    public static native void _addNumericAnimator(int node, String property, float start, float end,
        float duration, int easing, int id, float delay, int owner);
    public static native Point2d _getPropertyAsPointTransformed(int node, String name, int other,
        boolean inner);
    public static native Point2d _convertFromCanvasToChildOf(int node, float x, float y);
    public static native Point2d _convertToCanvasFromNode(int node, float x, float y, boolean inner);
    public static native void _warpPoint(int node, int corner, float x, float y, float z);
    public static native void _warpPointTexture(int node, int corner, float x, float y, float z, float u,
        float variant);
    public static native TexturedPoint _getWarpPoint(int node, int corner);
    public static native void _warpResetPoints(int node);
}
