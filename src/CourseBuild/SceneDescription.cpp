/*
 * Turns the JSON text of a scene or bag into a SceneDesc, or throws at the first fault it meets.
 * readSceneDescription parses the text, then hands the json-parser tree down to builder functions,
 * one for each kind of object, which copy what they need into plain structs. Each builder wraps
 * its object in a Fields, which refuses unknown and repeated keys before a value is read and then
 * hands values out by type. A path string grows with the descent, so that a fault can name its
 * place. The tree must outlive the Fields objects, which point into it.
 */
#include "CourseBuild/SceneDescription.h"

#include <json.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <memory>

#include "Utils/Values/IException.h"

namespace coursebuild {

namespace {

// json-parser's own budget for one description: far beyond any scene, small enough for a fuzzer.
constexpr unsigned long kMaxJsonMemory = 64ul << 20;
// Times are seconds from 0 to a day.
constexpr double kMaxSeconds = 86400.0;
// Inclusive, for width and height alike.
constexpr int kMaxStageSide = 16384;

// Does not return, which the callers count on: need() dereferences its pointer right after the
// check. An empty `where` means the whole file, and the message then goes without the "path: "
// prefix.
[[noreturn]] void fault(const std::string& where, const std::string& what) {
    throw IException(IException::kInvalidArgument,
                     QXString<char>(where.empty() ? what : where + ": " + what));
}

// Extends a fault path by a key: "nodes[0]" and "name" give "nodes[0].name". At the root `where`
// is empty and the key stands alone, without a leading full stop.
std::string member(const std::string& where, const std::string& key) {
    return where.empty() ? key : where + "." + key;
}

// Extends a fault path by a list index counted from 0: "nodes" and 2 give "nodes[2]".
std::string element(const std::string& where, size_t index) {
    return where + "[" + std::to_string(index) + "]";
}

// Worded to end the sentence "must be ..., not ...". Integers and doubles share one wording, as
// the difference means nothing to someone writing JSON.
const char* kindName(json_type type) {
    switch (type) {
    case json_object:
        return "an object";
    case json_array:
        return "a list";
    case json_integer:
    case json_double:
        return "a number";
    case json_string:
        return "a text";
    case json_boolean:
        return "true or false";
    case json_null:
        return "null";
    default:
        return "nothing";
    }
}

// Copies a JSON value and all below it, so the result no longer depends on the parser's tree.
// Callers start at depth 0 and each list or object adds 1, so depth 64 still passes and 65 is
// refused; this bounds the recursion here and later in DescValue::show.
DescValue valueOf(const json_value& v, const std::string& where, int depth) {
    if (depth > kMaxDepth)
        fault(where, "values nest deeper than " + std::to_string(kMaxDepth) + " levels");
    DescValue out;
    switch (v.type) {
    case json_boolean:
        out.kind = DescValue::kBool;
        out.flag = v.u.boolean != 0;
        break;
    case json_integer:
        out.kind = DescValue::kInteger;
        out.integer = v.u.integer;
        break;
    case json_double:
        // A literal such as 1e999 can overflow to infinity while it is parsed; it is stopped here
        // so that kNumber holds finite values.
        if (!std::isfinite(v.u.dbl))
            fault(where, "a number too large");
        out.kind = DescValue::kNumber;
        out.number = v.u.dbl;
        break;
    case json_string:
        out.kind = DescValue::kText;
        out.text.assign(v.u.string.ptr, v.u.string.length);
        break;
    case json_array:
        out.kind = DescValue::kList;
        for (unsigned i = 0; i < v.u.array.length; ++i)
            out.items.push_back(valueOf(*v.u.array.values[i], element(where, i), depth + 1));
        break;
    case json_object:
        out.kind = DescValue::kObject;
        for (unsigned i = 0; i < v.u.object.length; ++i) {
            const json_object_entry& e = v.u.object.values[i];
            std::string key(e.name, e.name_length);
            out.members.push_back(DescMember{key, valueOf(*e.value, member(where, key), depth + 1)});
        }
        break;
    // A JSON null needs no work: `out` starts as kNull.
    default:
        break;
    }
    return out;
}

// The members of one JSON object, each key checked against the keys the object may have.
class Fields {
public:
    // The type is checked first because u.object may be read only when the value is an object.
    // Keys are then checked in file order, so the first bad key is the one reported.
    Fields(const json_value& v, std::string where, std::initializer_list<const char*> allowed)
        : m_where(std::move(where)) {
        if (v.type != json_object)
            fault(m_where, std::string("must be an object, not ") + kindName(v.type));
        for (unsigned i = 0; i < v.u.object.length; ++i) {
            const json_object_entry& e = v.u.object.values[i];
            const std::string key(e.name, e.name_length);
            bool known = false;
            for (const char* name : allowed)
                known = known || key == name;
            if (!known)
                fault(member(m_where, key), "unknown key");
            // The parser hands over repeated keys as separate entries. Without this check find()
            // would return the first and silently ignore the rest.
            for (const auto& seen : m_members)
                if (seen.first == key)
                    fault(member(m_where, key), "given twice");
            // Stores a pointer into the parser's tree, not a copy of the value.
            m_members.emplace_back(key, e.value);
        }
    }

    const std::string& where() const { return m_where; }
    std::string at(const std::string& key) const { return member(m_where, key); }
    // nullptr means the key is absent. A key written with null is present and gives a valid
    // pointer, so the typed readers below refuse it as the wrong kind instead of using their
    // default.
    const json_value* find(const std::string& key) const {
        for (const auto& m : m_members)
            if (m.first == key)
                return m.second;
        return nullptr;
    }
    bool has(const std::string& key) const { return find(key) != nullptr; }
    // The fault names the enclosing object, as a missing key has no place of its own in the file.
    const json_value& need(const std::string& key) const {
        const json_value* v = find(key);
        if (v == nullptr)
            fault(m_where, "\"" + key + "\" is missing");
        return *v;
    }

    // `required` asks for the key to be there, not for content: "" passes here. word() adds that
    // second demand.
    std::string text(const std::string& key, bool required, const std::string& otherwise = "") const {
        const json_value* v = required ? &need(key) : find(key);
        if (v == nullptr)
            return otherwise;
        if (v->type != json_string)
            fault(at(key), std::string("must be a text, not ") + kindName(v->type));
        return std::string(v->u.string.ptr, v->u.string.length);
    }
    // A text that is not empty.
    std::string word(const std::string& key, bool required) const {
        // With `required` false an empty text gets through, so a caller can't tell an absent key
        // from an empty one by the result.
        std::string s = text(key, required);
        if (required && s.empty())
            fault(at(key), "must not be empty");
        return s;
    }
    bool flag(const std::string& key, bool otherwise) const {
        const json_value* v = find(key);
        if (v == nullptr)
            return otherwise;
        if (v->type != json_boolean)
            fault(at(key), std::string("must be true or false, not ") + kindName(v->type));
        return v->u.boolean != 0;
    }
    double number(const std::string& key, double otherwise) const {
        const json_value* v = find(key);
        if (v == nullptr)
            return otherwise;
        // json-parser types 2 as an integer and 2.0 as a double; both are accepted wherever a
        // number is wanted.
        if (v->type == json_integer)
            return double(v->u.integer);
        if (v->type != json_double || !std::isfinite(v->u.dbl))
            fault(at(key), std::string("must be a number, not ") + kindName(v->type));
        return v->u.dbl;
    }
    // Seconds in the description, milliseconds in the scene.
    int32_t milliseconds(const std::string& key, bool required) const {
        // number() falls back to its default when the key is absent, so a required key has to be
        // demanded before it is read.
        if (required)
            need(key);
        const double seconds = number(key, 0.0);
        // Written as a negated range so that a NaN, for which both comparisons are false, would be
        // refused too.
        if (!(seconds >= 0.0 && seconds <= kMaxSeconds))
            fault(at(key), "must be a time from 0 to " + std::to_string(int(kMaxSeconds)) + " seconds");
        // Rounds to the nearest millisecond. The top of the range, 86400 s, gives 86400000, well
        // inside int32_t. A small positive time can become 0 (0.0004 s does), which is why callers
        // test the rounded value and not the seconds.
        return int32_t(std::llround(seconds * 1000.0));
    }
    // nullptr for an absent key, a valid pointer for an empty list; callers loop over the length
    // and so treat both alike.
    const json_value* list(const std::string& key) const {
        const json_value* v = find(key);
        if (v != nullptr && v->type != json_array)
            fault(at(key), std::string("must be a list, not ") + kindName(v->type));
        return v;
    }
    // An absent key gives an empty vector. Empty entries are refused, so the callers get names
    // they can use without a further check.
    std::vector<std::string> texts(const std::string& key) const {
        std::vector<std::string> out;
        if (const json_value* v = list(key))
            for (unsigned i = 0; i < v->u.array.length; ++i) {
                const json_value& item = *v->u.array.values[i];
                if (item.type != json_string || item.u.string.length == 0)
                    fault(element(at(key), i), "must be a text that is not empty");
                out.emplace_back(item.u.string.ptr, item.u.string.length);
            }
        return out;
    }
    PropertyValues properties(const std::string& key) const {
        PropertyValues out;
        const json_value* v = find(key);
        if (v == nullptr)
            return out;
        if (v->type != json_object)
            fault(at(key), std::string("must be an object, not ") + kindName(v->type));
        // Depth counts from 0 at the property object itself, so a property's own value is already
        // at depth 1.
        DescValue all = valueOf(*v, at(key), 0);
        // Names are compared with those already moved to `out`, not with `all`, whose earlier
        // members have been moved from. Both checks come before the move because their messages
        // need m.name. File order is kept.
        for (DescMember& m : all.members) {
            for (const DescMember& seen : out)
                if (seen.name == m.name)
                    fault(member(at(key), m.name), "given twice");
            if (m.name.empty())
                fault(at(key), "a property without a name");
            out.push_back(std::move(m));
        }
        return out;
    }

private:
    std::string m_where;
    std::vector<std::pair<std::string, const json_value*>> m_members;
};

// A node's name is one step of a node path: no full stop, no slash.
std::string nodeName(const Fields& f, const std::string& key) {
    // Reads the key as required, so a caller with an optional name must ask has() first, as the
    // sound event and "content" do.
    std::string name = f.word(key, true);
    if (name.find_first_of("./") != std::string::npos)
        fault(f.at(key),
              "\"" + name + "\": a name may not hold \".\" or \"/\" (they separate the names of a path)");
    return name;
}

// Serves both the scene's own "pins" list and the "connect" event. The two ends are kept as
// written, without splitting them into path and pin. Absent "scale" and "offset" become 1 and 0,
// which leave a number unchanged.
ConnectionDesc connectionOf(const json_value& v, const std::string& where) {
    Fields f(v, where, {"from", "to", "twoWay", "sendOnConnect", "scale", "offset", "format"});
    ConnectionDesc c;
    c.where = where;
    c.from = f.word("from", true);
    c.to = f.word("to", true);
    c.twoWay = f.flag("twoWay", false);
    c.sendOnConnect = f.flag("sendOnConnect", false);
    c.scale = float(f.number("scale", 1.0));
    c.offset = float(f.number("offset", 0.0));
    c.format = f.text("format", false);
    return c;
}

PinDesc pinOf(const json_value& v, const std::string& where) {
    Fields f(v, where, {"name", "property", "child", "direction"});
    PinDesc p;
    p.where = where;
    p.name = f.word("name", true);
    p.property = f.word("property", true);
    p.child = f.text("child", false);
    // An absent "direction" reads as "both", which sets the two bits together: 0x01 | 0x02 = 0x03.
    const std::string direction = f.text("direction", false, "both");
    if (direction == "in")
        p.flags = 0x01;
    else if (direction == "out")
        p.flags = 0x02;
    else if (direction == "both")
        p.flags = 0x03;
    else
        fault(f.at("direction"), "\"" + direction + "\": must be \"in\", \"out\" or \"both\"");
    return p;
}

// Builds a node and, by recursion, its children. Callers pass 1 for a top node, so nodes may stand
// 64 levels deep and a child at level 65 is refused. The check precedes all other work, so the
// stack stays bounded however deep the file goes.
NodeDesc nodeOf(const json_value& v, const std::string& where, int depth) {
    if (depth > kMaxDepth)
        fault(where, "nodes nest deeper than " + std::to_string(kMaxDepth) + " levels");
    Fields f(v, where, {"class", "name", "properties", "children", "pins", "image", "sound"});
    NodeDesc n;
    n.where = where;
    n.className = f.word("class", true);
    n.name = nodeName(f, "name");
    n.properties = f.properties("properties");
    n.image = f.text("image", false);
    n.sound = f.text("sound", false);
    // text() returns "" for an absent key as well as for an empty one. Refusing the written empty
    // text here leaves one meaning for an empty image or sound in NodeDesc: the key was not given.
    if (f.has("image") && n.image.empty())
        fault(f.at("image"), "must not be empty");
    if (f.has("sound") && n.sound.empty())
        fault(f.at("sound"), "must not be empty");
    if (const json_value* pins = f.list("pins"))
        for (unsigned i = 0; i < pins->u.array.length; ++i)
            n.pins.push_back(pinOf(*pins->u.array.values[i], element(f.at("pins"), i)));
    if (const json_value* children = f.list("children"))
        for (unsigned i = 0; i < children->u.array.length; ++i)
            n.children.push_back(
                nodeOf(*children->u.array.values[i], element(f.at("children"), i), depth + 1));
    return n;
}

EventDesc eventOf(const json_value& v, const std::string& where) {
    // The kind by its key; each kind takes its own keys only.
    const char* kinds[] = {"property", "connect", "marker", "sound"};
    // Index into `kinds`, and the case number in the switch below; -1 while no kind key has been
    // found. Reordering `kinds` means renumbering the cases.
    int kind = -1;
    // A value that is no object skips both this search and the check after it, keeps -1 and
    // reaches the default case, where the Fields constructor refuses it with the usual message.
    if (v.type == json_object)
        for (int k = 0; k < 4; ++k)
            for (unsigned i = 0; i < v.u.object.length; ++i)
                if (std::string(v.u.object.values[i].name) == kinds[k]) {
                    // The outer loop runs over the kinds, so the message names them in the order
                    // of `kinds`, whatever their order in the file. A kind key written twice also
                    // ends up here.
                    if (kind >= 0)
                        fault(where,
                              std::string("an event is one of \"property\", \"connect\", \"marker\" and "
                                          "\"sound\", not both \"") +
                                  kinds[kind] + "\" and \"" + kinds[k] + "\"");
                    kind = k;
                }
    if (v.type == json_object && kind < 0)
        fault(where, "an event needs \"property\", \"connect\", \"marker\" or \"sound\"");
    EventDesc e;
    e.where = where;
    switch (kind) {
    case 0: {
        Fields f(v, where, {"at", "node", "property", "to", "from", "over", "ease"});
        e.kind = EventDesc::kProperty;
        e.at = f.milliseconds("at", true);
        e.node = f.word("node", true);
        e.property = f.word("property", true);
        // Accepts a value of whatever kind, null included, since the type that the property wants
        // is not known here.
        e.to = valueOf(f.need("to"), f.at("to"), 0);
        // `from` stays unset when the key is absent. A written null sets it, to a kNull value.
        if (const json_value* from = f.find("from"))
            e.from = valueOf(*from, f.at("from"), 0);
        e.over = f.milliseconds("over", false);
        e.ease = f.text("ease", false);
        // Tests the rounded time, so an "over" of 0.0004 seconds counts as no duration and may not
        // come with "from" or "ease".
        if (e.over == 0 && (e.from || f.has("ease")))
            fault(where, "\"from\" and \"ease\" belong to a change \"over\" a time");
        break;
    }
    case 1: {
        Fields f(v, where, {"at", "connect", "until"});
        e.kind = EventDesc::kConnect;
        e.at = f.milliseconds("at", true);
        e.connection = connectionOf(f.need("connect"), f.at("connect"));
        // Compared in milliseconds after rounding: "at" 1.0001 and "until" 1.0004 both become 1000
        // and are refused.
        if (f.has("until")) {
            e.until = f.milliseconds("until", true);
            if (*e.until <= e.at)
                fault(f.at("until"), "must come after \"at\"");
        }
        break;
    }
    case 2: {
        Fields f(v, where, {"at", "marker"});
        e.kind = EventDesc::kMarker;
        e.at = f.milliseconds("at", true);
        // The key itself makes the event a marker, so false would contradict it.
        if (!f.flag("marker", true))
            fault(f.at("marker"), "must be true");
        break;
    }
    // Kind 3, a sound, and also a value that is no object, which does not get past the next line.
    default: {
        Fields f(v, where, {"at", "sound", "name", "properties"});
        e.kind = EventDesc::kSound;
        e.at = f.milliseconds("at", true);
        e.sound = f.word("sound", true);
        // Without "name" the track is called after its sound. The name must then work as a step of
        // a node path, so a sound "music/intro" needs a "name". nodeName has already refused such
        // characters in a given name, so the check below can fail only for the fallback, and the
        // fault points at "sound".
        e.trackName = f.has("name") ? nodeName(f, "name") : e.sound;
        if (e.trackName.find_first_of("./") != std::string::npos)
            fault(f.at("sound"), "a sound named \"" + e.trackName + "\" needs a \"name\" for its track");
        e.trackProperties = f.properties("properties");
        break;
    }
    }
    return e;
}

TimelineDesc timelineOf(const json_value& v, const std::string& where) {
    Fields f(v, where, {"name", "parent", "autostart", "length", "properties", "children", "events"});
    TimelineDesc t;
    t.where = where;
    t.name = nodeName(f, "name");
    t.parent = f.text("parent", false);
    t.autostart = f.flag("autostart", true);
    // An absent length stays unset, which differs from 0; a length that rounds to 0 ms is refused.
    if (f.has("length")) {
        t.length = f.milliseconds("length", true);
        if (*t.length == 0)
            fault(f.at("length"), "must be more than 0");
    }
    t.properties = f.properties("properties");
    // Depth starts again at 1 here: the timeline itself does not count as a level.
    if (const json_value* children = f.list("children"))
        for (unsigned i = 0; i < children->u.array.length; ++i)
            t.children.push_back(nodeOf(*children->u.array.values[i], element(f.at("children"), i), 1));
    if (const json_value* events = f.list("events"))
        for (unsigned i = 0; i < events->u.array.length; ++i)
            t.events.push_back(eventOf(*events->u.array.values[i], element(f.at("events"), i)));
    return t;
}

// Frees what json_parse_ex made.
struct JsonDocument {
    // Owned by this struct, so the tree is freed on a normal return and also when fault() throws
    // halfway through the reading.
    json_value* root = nullptr;
    ~JsonDocument() {
        if (root != nullptr)
            json_value_free(root);
    }
};

} // namespace

// Recurses through lists and objects. Texts and keys are put in quotes but not escaped, so the
// result suits messages and is not meant to be parsed again.
std::string DescValue::show() const {
    switch (kind) {
    case kBool:
        return flag ? "true" : "false";
    case kInteger:
        return std::to_string(integer);
    case kNumber: {
        char text[32];
        // %g keeps six significant digits, so 0.1234567 shows as 0.123457.
        std::snprintf(text, sizeof text, "%g", number);
        return text;
    }
    case kText:
        return "\"" + text + "\"";
    case kList: {
        std::string s = "[";
        for (size_t i = 0; i < items.size(); ++i)
            s += (i ? ", " : "") + items[i].show();
        return s + "]";
    }
    case kObject: {
        std::string s = "{";
        for (size_t i = 0; i < members.size(); ++i)
            s += (i ? ", \"" : "\"") + members[i].name + "\": " + members[i].value.show();
        return s + "}";
    }
    default:
        return "null";
    }
}

// Shape is checked from the root down, and the first fault ends the reading with an exception, so
// no partly filled SceneDesc reaches the caller. All texts are copied out of the tree, which is
// gone once this returns.
SceneDesc readSceneDescription(const std::string& text, bool isBag, const std::string& project,
                               const std::string& name) {
    json_settings settings{};
    settings.max_memory = kMaxJsonMemory;
    char error[json_error_max] = {};
    JsonDocument doc;
    doc.root = json_parse_ex(&settings, text.data(), text.size(), error);
    if (doc.root == nullptr)
        fault("", std::string("not JSON: ") + error);

    const json_value& root = *doc.root;
    // The two lists differ in "stage" alone: a bag that gives one is refused for an unknown key.
    // The root's path is empty, so fault paths begin with the key.
    Fields f = isBag ? Fields(root, "",
                              {"project", "name", "script", "classes", "bags", "content", "properties",
                               "nodes", "pins", "timelines"})
                     : Fields(root, "",
                              {"project", "name", "stage", "script", "classes", "bags", "content",
                               "properties", "nodes", "pins", "timelines"});
    SceneDesc s;
    s.isBag = isBag;
    // The names from the file's name serve as defaults, so a description that leaves them out
    // passes the comparison below.
    s.project = f.text("project", false, project);
    s.name = f.text("name", false, name);
    if (s.project != project || s.name != name)
        fault("", "the file names the " + std::string(isBag ? "bag" : "scene") + " " + project + "." + name +
                      ", its text " + s.project + "." + s.name);
    if (!isBag) {
        const json_value& stage = f.need("stage");
        // Type and length are checked before stage[0] and stage[1] are read. A side written as
        // 1920.0 is a double to the parser and is refused.
        if (stage.type != json_array || stage.u.array.length != 2 || stage[0].type != json_integer ||
            stage[1].type != json_integer)
            fault(f.at("stage"), "must be [width, height] in whole pixels");
        const json_int_t w = stage[0].u.integer, h = stage[1].u.integer;
        // Compared in the parser's wide integer type, before the narrowing below could turn an
        // outsized number into one that fits.
        if (w < 1 || h < 1 || w > kMaxStageSide || h > kMaxStageSide)
            fault(f.at("stage"), "each side must be 1 to " + std::to_string(kMaxStageSide) + " pixels");
        s.stageWidth = int32_t(w);
        s.stageHeight = int32_t(h);
    }
    // null stands for no script, the same as leaving the key out; an empty text is refused by
    // word().
    if (const json_value* script = f.find("script"); script != nullptr && script->type != json_null)
        s.script = f.word("script", true);
    s.classes = f.texts("classes");
    s.bags = f.texts("bags");
    // nodeName would refuse an absent key, so has() comes first and the default from SceneDesc is
    // kept.
    s.content = f.has("content") ? nodeName(f, "content") : s.content;
    s.properties = f.properties("properties");
    if (const json_value* nodes = f.list("nodes"))
        for (unsigned i = 0; i < nodes->u.array.length; ++i)
            s.nodes.push_back(nodeOf(*nodes->u.array.values[i], element("nodes", i), 1));
    // At the root "pins" lists connections between pins, whereas in a node the same key declares
    // the node's own pins.
    if (const json_value* pins = f.list("pins"))
        for (unsigned i = 0; i < pins->u.array.length; ++i)
            s.connections.push_back(connectionOf(*pins->u.array.values[i], element("pins", i)));
    if (const json_value* timelines = f.list("timelines"))
        for (unsigned i = 0; i < timelines->u.array.length; ++i)
            s.timelines.push_back(timelineOf(*timelines->u.array.values[i], element("timelines", i)));
    return s;
}

} // namespace coursebuild
