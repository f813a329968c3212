// SceneDescription: a scene or asset bag as a course writes it (scenes/<Project>.<Name>.json,
// bags/<Project>.<Name>.json; docs/courses.md, "Scene and asset-bag descriptions"), read from its JSON text
// with json-parser. The reader checks the shape only: every key known, every value of its kind, times not
// negative, nodes nested at most kMaxDepth deep. What the names mean (node classes, properties, media, paths)
// is checked when the scene is assembled (SceneAssembler). Errors are IException kInvalidArgument whose text
// starts with where in the file the fault is ("nodes[0].children[2].properties.Location: ...").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace coursebuild {

struct DescMember;

// A JSON value as the description holds it (objects keep their members in file order).
struct DescValue {
    enum Kind { kNull, kBool, kInteger, kNumber, kText, kList, kObject };
    Kind kind = kNull;
    bool flag = false;
    int64_t integer = 0;
    double number = 0.0;
    std::string text;
    std::vector<DescValue> items;
    std::vector<DescMember> members;

    bool isNumber() const { return kind == kInteger || kind == kNumber; }
    double asDouble() const { return kind == kInteger ? double(integer) : number; }
    // The value as the description wrote it, for messages ("[300, 200]", "\"Next\"", "true").
    std::string show() const;
};

struct DescMember {
    std::string name;
    DescValue value;
};

// Property values in file order: (registered property name, value).
using PropertyValues = std::vector<DescMember>;

// A pin a node declares: its own name for a property of the node itself or of a descendant.
struct PinDesc {
    std::string where;
    std::string name;
    std::string property;
    std::string child;     // path of the descendant relative to the node; empty: the node itself
    uint32_t flags = 0x03; // 0x01 input, 0x02 output
};

struct NodeDesc {
    std::string where;
    std::string className;
    std::string name;
    PropertyValues properties;
    std::vector<PinDesc> pins;
    std::string image; // IVisualImage: the stem of images/<stem>.png
    std::string sound; // IAudioTrack2: the stem of sounds/<stem>.wav
    std::vector<NodeDesc> children;
};

// A pin connection: "<node path>.<pin>" at each end.
struct ConnectionDesc {
    std::string where;
    std::string from;
    std::string to;
    bool twoWay = false;
    bool sendOnConnect = false;
    float scale = 1.0f;
    float offset = 0.0f;
    std::string format;
};

struct EventDesc {
    enum Kind { kProperty, kConnect, kMarker, kSound };
    std::string where;
    Kind kind = kProperty;
    int32_t at = 0; // ms
    // kProperty: a change at `at`, or with `over` > 0 an interpolation from `from` (the node's value when
    // absent) to `to` along `ease` (linear when empty).
    std::string node;
    std::string property;
    DescValue to;
    std::optional<DescValue> from;
    int32_t over = 0; // ms
    std::string ease;
    // kConnect: connected at `at`, disconnected at `until` when given.
    ConnectionDesc connection;
    std::optional<int32_t> until; // ms
    // kSound: the stem of the sound, the name of its track, the track's properties.
    std::string sound;
    std::string trackName;
    PropertyValues trackProperties;
};

struct TimelineDesc {
    std::string where;
    std::string name;
    std::string parent; // node path; empty: the content node
    bool autostart = true;
    std::optional<int32_t> length; // ms
    PropertyValues properties;
    std::vector<NodeDesc> children;
    std::vector<EventDesc> events;
};

struct SceneDesc {
    bool isBag = false;
    std::string project;
    std::string name;
    int32_t stageWidth = 0;
    int32_t stageHeight = 0;
    std::string script;               // the scene's script class, or empty
    std::vector<std::string> classes; // further script classes
    std::vector<std::string> bags;    // asset bags the scene depends on, "Project.Name"
    std::string content = "Contents";
    PropertyValues properties; // of the scene or bag node itself
    std::vector<NodeDesc> nodes;
    std::vector<ConnectionDesc> connections;
    std::vector<TimelineDesc> timelines;
};

// How deep nodes may nest below the scene (children of children ...).
constexpr int kMaxDepth = 64;

// Reads a description. `project` and `name` come from the file's name; a description that names itself
// otherwise is refused. Throws IException kInvalidArgument.
SceneDesc readSceneDescription(const std::string& text, bool isBag, const std::string& project,
                               const std::string& name);

} // namespace coursebuild
