/*
 * Builds a scene or an asset bag as a live node graph from its description and hands it out only
 * when its written file reads back with the same property values. assemble() creates the nodes
 * first, then configures them, then adds timelines, pin connections and class versions, because
 * references, pins and connections look nodes up by path and need the whole tree to exist.
 * Problems are collected by fault() rather than thrown, so one run can report many; a recorded
 * fault keeps the graph from being returned. m_made pairs descriptions with nodes for configuring
 * and the final check.
 */
#include "CourseBuild/SceneAssembler.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "AppFramework/Framework/Files/IAssetBag.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/IPinConnectionsNode.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "AppFramework/Framework/Visuals/IVisualImage.h"
#include "AppFramework/Text/Edit/TextEdits.h"
#include "AppFramework/UI/Api/ViewerWidgets.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "AppFramework/UI/Widgets/UIWidgets.h"
#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/CourseImages.h"
#include "CourseBuild/TimelineAssembler.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace coursebuild {

namespace {

// The property kinds the assembler converts specially (the kinds of the property records).
constexpr uint16_t kKindNodeReference = 2;
constexpr uint16_t kKindColour = 5;
// The node that holds a scene's pin connections.
constexpr const char* kConnectionsName = "PinConnections";

const QXString<char>* interned(const std::string& text) {
    return UniqueString::Get(QXString<char>(text.c_str()));
}

std::string trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A whole text read as an integer with base detection ("12", "-3", "0x1F"); false when any character is left.
bool parseInteger(const std::string& text, int64_t& out) {
    const std::string t = trimmed(text);
    if (t.empty())
        return false;
    char* end = nullptr;
    // strtoll sets errno only on failure, so an old value would make a good number look bad. A
    // number beyond 64 bits sets ERANGE and is refused. Base 0 also takes a leading zero as octal:
    // "010" gives 8.
    errno = 0;
    const long long v = std::strtoll(t.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0')
        return false;
    out = v;
    return true;
}

bool parseNumber(const std::string& text, double& out) {
    const std::string t = trimmed(text);
    if (t.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(t.c_str(), &end);
    if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// The pieces of a text written "a,b,c", each trimmed.
std::vector<std::string> commaPieces(const std::string& text) {
    // There is always one piece more than there are commas: "1,,3" gives "1", "" and "3", and an
    // empty text gives one empty piece. Empty pieces are kept, so the callers refuse them or pass
    // them on as texts.
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        pieces.push_back(
            trimmed(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos)
            return pieces;
        start = comma + 1;
    }
}

// A colour as the colour properties take it: "red,green,blue[,alpha]", each 0 to 255, from that text or from
// a list of three or four numbers.
bool colourText(const DescValue& value, std::string& out) {
    std::vector<int64_t> parts;
    if (value.kind == DescValue::kText) {
        for (const std::string& piece : commaPieces(value.text)) {
            int64_t v = 0;
            if (!parseInteger(piece, v))
                return false;
            parts.push_back(v);
        }
    } else if (value.kind == DescValue::kList) {
        for (const DescValue& item : value.items) {
            if (item.kind != DescValue::kInteger)
                return false;
            parts.push_back(item.integer);
        }
    } else {
        return false;
    }
    if (parts.size() < 3 || parts.size() > 4)
        return false;
    // Rewritten in decimal whatever the input looked like: "0x10, 20,30" becomes "16,20,30". On a
    // part out of range the output is left incomplete and counts for nothing, as the result is
    // false.
    out.clear();
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] < 0 || parts[i] > 255)
            return false;
        out += (i ? "," : "") + std::to_string(parts[i]);
    }
    return true;
}

// One member of a compound: a number (whole numbers as integers), a text, or true/false.
bool memberVariant(const DescValue& value, IVariant& out) {
    switch (value.kind) {
    case DescValue::kInteger:
        if (value.integer < INT32_MIN || value.integer > INT32_MAX)
            return false;
        out = IVariant(int32_t(value.integer));
        return true;
    case DescValue::kNumber:
        out = IVariant(float(value.number));
        return true;
    case DescValue::kBool:
        out = IVariant(value.flag);
        return true;
    case DescValue::kText: {
        int64_t i = 0;
        double d = 0.0;
        // Tried from the narrowest reading to the widest: "3" becomes an integer, "3.5" a float
        // and "left" a text. "3000000000" is a whole number but passes INT32_MAX, so it becomes a
        // float.
        if (parseInteger(value.text, i) && i >= INT32_MIN && i <= INT32_MAX)
            out = IVariant(int32_t(i));
        else if (parseNumber(value.text, d))
            out = IVariant(float(d));
        else
            out = IVariant(QXString<char>(value.text.c_str()));
        return true;
    }
    default:
        return false;
    }
}

// A simple value of the property's value type (the IVariant tags of the property records).
bool simpleVariant(const _data_member_info* info, const DescValue& value, IVariant& out, std::string& why) {
    // The property's type decides the conversion; the kind of the given value only decides whether
    // it can be read as that type. On false the reason is phrased to follow "the property <name>",
    // as applyProperties() builds the message.
    switch (info->valueType) {
    case IVariant::kBool: {
        // true/false, 1/0, or as a text (as Node.setProp hands it over): "true", "false", "yes", "no", "1",
        // "0".
        std::string text = value.kind == DescValue::kText ? trimmed(value.text) : std::string();
        for (char& c : text)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        const bool yes = text == "true" || text == "yes" || text == "1";
        const bool no = text == "false" || text == "no" || text == "0";
        // Setting the lowest bit leaves 1 only for 0 and 1 (2 | 1 is 3), so other integers are
        // refused instead of counting as true.
        if (value.kind == DescValue::kBool ||
            (value.kind == DescValue::kInteger && (value.integer | 1) == 1) || yes || no) {
            out = IVariant(value.kind == DescValue::kBool      ? value.flag
                           : value.kind == DescValue::kInteger ? value.integer == 1
                                                               : yes);
            return true;
        }
        why = "takes true or false";
        return false;
    }
    case IVariant::kChar:
        // One character (an ASCII one: a text of one byte) or its code.
        if (value.kind == DescValue::kText && value.text.size() == 1 &&
            static_cast<unsigned char>(value.text[0]) < 0x80) {
            out = IVariant(value.text[0]);
            return true;
        }
        if (value.kind == DescValue::kInteger && value.integer >= 0 && value.integer < 0x80) {
            out = IVariant(char(value.integer));
            return true;
        }
        why = "takes one character";
        return false;
    case IVariant::kInt16:
    case IVariant::kInt32:
    case IVariant::kInt64: {
        int64_t v = 0;
        if (value.kind == DescValue::kInteger)
            v = value.integer;
        else if (value.kind != DescValue::kText || !parseInteger(value.text, v)) {
            why = "takes a whole number";
            return false;
        }
        if (info->valueType == IVariant::kInt64) {
            out = IVariant(static_cast<long long>(v));
        } else {
            // The range runs from the signed minimum to the unsigned maximum, so a value written
            // unsigned, such as 0xFFFFFFFF, is taken too; it is stored with the same 32 bits and
            // reads as -1. kInt16 properties share this branch and carry a 32-bit variant.
            if (v < INT32_MIN || v > UINT32_MAX) {
                why = "takes a 32-bit whole number";
                return false;
            }
            out = IVariant(int32_t(uint32_t(v)));
        }
        return true;
    }
    case IVariant::kDouble:
    case IVariant::kFloat32: {
        double v = 0.0;
        if (value.isNumber())
            v = value.asDouble();
        else if (value.kind != DescValue::kText || !parseNumber(value.text, v)) {
            why = "takes a number";
            return false;
        }
        out = info->valueType == IVariant::kDouble ? IVariant(v) : IVariant(float(v));
        return true;
    }
    case IVariant::kString:
    case IVariant::kUnstr:
    case IVariant::kBlob:
        if (value.kind != DescValue::kText) {
            why = "takes a text";
            return false;
        }
        out = IVariant(QXString<char>(value.text.c_str()));
        return true;
    default:
        // Other tags (times, arrays): the node's own conversion reads a text or a number.
        if (value.kind == DescValue::kText)
            out = IVariant(QXString<char>(value.text.c_str()));
        else if (!memberVariant(value, out)) {
            why = "takes a text or a number";
            return false;
        }
        return true;
    }
}

bool isNumberTag(IVariant::IVariantType type) {
    switch (type) {
    case IVariant::kBool:
    case IVariant::kChar:
    case IVariant::kInt16:
    case IVariant::kInt32:
    case IVariant::kInt64:
    case IVariant::kDouble:
    case IVariant::kFloat32:
        return true;
    default:
        return false;
    }
}

bool sameNumber(const IVariant& a, const IVariant& b) {
    const double x = a.toDouble(), y = b.toDouble();
    // The tolerance is a thousandth of the value that was set, but at least 0.001: for 200 it is
    // 0.2, so 200.1 counts as the same. Equal 32-bit integer readings pass as well.
    return std::fabs(x - y) <= 1e-3 * std::max(1.0, std::fabs(x)) || a.toInt32() == b.toInt32();
}

} // namespace

SceneAssembler::SceneAssembler(const SceneDesc& desc, Assets& assets) : m_desc(desc), m_assets(assets) {
    // The node classes of the widgets and the edits get their create functions as at the program's start;
    // the factory registers every class description.
    UIWidgets::Install();
    TextEdits::Install();
    UIListBox::Install();
    NodeRuntimeHost::installed().GetNodeFactory();
}

SceneAssembler::~SceneAssembler() = default;

// Builds "where (path): what" and leaves out the parts that are empty: "pins", "/A" and "x" give
// "pins (/A): x", and with neither place nor path only the message remains. Recording does not
// stop anything; callers return or go on by themselves, and assemble() looks at the list.
void SceneAssembler::fault(const std::string& where, const std::string& nodePath, const std::string& what) {
    std::string line = where;
    if (!nodePath.empty())
        line += (line.empty() ? "" : " ") + std::string("(") + nodePath + ")";
    m_faults.push_back(line.empty() ? what : line + ": " + what);
}

std::string SceneAssembler::pathOf(const ISceneGNode* node) {
    QXString<char> path;
    node->GetNodePath(path);
    return std::string(path);
}

// Made from texts, not from nodes, because createNode() needs the path for its messages before the
// node exists. A child "A" of the content node "/" gets "/A", and its child "B" gets "/A.B".
std::string SceneAssembler::childPath(const std::string& parentPath, const std::string& name) {
    return parentPath == "/" ? "/" + name : parentPath + "." + name;
}

// Paths start at the content node, so nothing resolves until assemble() has found it. An empty
// path gives null and not the content node.
ISceneGNode* SceneAssembler::resolve(const std::string& path) {
    if (m_content == nullptr || path.empty())
        return nullptr;
    return m_content->GetNodeFromPath(QXString<char>(path.c_str()));
}

// Looks from the node's own class up through its parents, so the definition nearest to the node
// wins. The last resort is a lookup without any class, which may find a property this node does
// not have. Callers therefore have to test the result on the node: applyProperties() through the
// count that Set returns, addDeclaredPins() through a trial Get.
const _data_member_info* SceneAssembler::propertyFor(const ISceneGNode* node, const std::string& name) {
    const QXString<char>* key = interned(name);
    for (const IClassDescription* c = &node->GetClassInfoV(); c != nullptr; c = c->m_pParent)
        if (c->m_props != nullptr)
            if (const _data_member_info* found = IClassDescription::GetPropertyInfo(c->m_props, key))
                return found;
    return IClassDescription::GetPropertyInfo(key);
}

// Turns one described value into the run of entries that Set takes. An empty list means refusal,
// with the reason in why; every path that refuses has to leave the list empty, as
// applyProperties() tests nothing else.
IPropertyList SceneAssembler::entriesFor(const _data_member_info* info, const DescValue& value,
                                         std::string& why) {
    IPropertyList entries;
    if (info->kind == kKindNodeReference) {
        // The target has to exist already, which is why properties are applied only after the
        // nodes have been created.
        ISceneGNode* target = value.kind == DescValue::kText ? resolve(value.text) : nullptr;
        if (target == nullptr) {
            why = value.kind == DescValue::kText ? "takes the path of a node: there is none at that path"
                                                 : "takes the path of a node";
            return entries;
        }
        // The classes find the node from a path themselves; the program's form starts at the content node
        // wherever they start.
        entries.emplace_back(nullptr, info, IVariant(QXString<char>(pathOf(target).c_str())));
        return entries;
    }
    if (info->kind == kKindColour && info->subProps == nullptr) {
        std::string text;
        if (!colourText(value, text)) {
            why = "takes a colour: \"red,green,blue\" or \"red,green,blue,alpha\", each 0 to 255";
            return entries;
        }
        entries.emplace_back(nullptr, info, IVariant(QXString<char>(text.c_str())));
        return entries;
    }
    if (info->subProps != nullptr) {
        // A compound: its members as a run, from a list or from "a,b,...".
        std::vector<DescValue> members;
        if (value.kind == DescValue::kList) {
            members = value.items;
        } else if (value.kind == DescValue::kText) {
            for (const std::string& piece : commaPieces(value.text)) {
                DescValue m;
                m.kind = DescValue::kText;
                m.text = piece;
                members.push_back(m);
            }
        } else {
            why = "takes the values of its members as a list (or give one member, " +
                  std::string(*info->name) + ".<member>)";
            return entries;
        }
        for (size_t i = 0; i < members.size(); ++i) {
            IVariant v;
            if (!memberVariant(members[i], v)) {
                why = "member " + std::to_string(i + 1) + " must be a number, a text or true/false";
                entries.clear();
                return entries;
            }
            // The first entry names the property and the rest are marked as its continuation:
            // "10,20,0" gives the definition with 10, then g_PropDef_Cont with 20 and with 0. How
            // many members the property takes is not checked here; applyProperties() sees it from
            // the count that Set returns.
            entries.emplace_back(nullptr, i == 0 ? info : &g_PropDef_Cont, v);
        }
        return entries;
    }
    IVariant v;
    if (!simpleVariant(info, value, v, why))
        return entries;
    // Both ends of the range are allowed, and only properties with the range flag are tested. The
    // limits are cut to whole numbers for the message, not for the test.
    if ((info->flags & _data_member_info::kRangeValid) != 0) {
        const double d = v.toDouble();
        if (d < info->rangeMin || d > info->rangeMax) {
            why = "takes values from " + std::to_string(int(info->rangeMin)) + " to " +
                  std::to_string(int(info->rangeMax));
            return entries;
        }
    }
    entries.emplace_back(nullptr, info, v);
    return entries;
}

std::string SceneAssembler::keptInstead(ISceneGNode* node, const IPropertyList& set) {
    // Numbers and flags read back as they were set; a node that clamps or ignores a value keeps another.
    // A compound counts as refused only when it kept none of its numbers: nodes fit parts of their geometry
    // to their content (an edit's height to its font). Texts may come back rewritten (a list of names
    // sorted) and are not compared.
    IPropertyList now;
    // Two different path texts can lead to the same node, so the nodes are compared and not the
    // texts. An empty result of this method means that there is nothing to object to.
    if (!set.empty() && set[0].info->kind == kKindNodeReference) {
        // A reference reads back as a path from the node; it must lead to the node given.
        if (node->Get(set[0].info, now, ISceneGNode::kValueAsRelativePath) != 1 || now.empty())
            return std::string();
        const QXString<char> held = now[0].value.toString();
        ISceneGNode* target = held.empty() ? nullptr : node->GetNodeFromPath(held);
        if (target == node->GetNodeFromPath(set[0].value.toString()))
            return std::string();
        return held.empty() ? std::string("nothing") : std::string(held);
    }
    // When the node does not give back as many entries as were set, the two runs cannot be paired,
    // and the value is let through without a verdict.
    if (set.empty() || node->Get(set[0].info, now, ISceneGNode::kValueAsHeld) != set.size() ||
        now.size() != set.size())
        return std::string();
    size_t numbers = 0, differing = 0;
    std::string kept;
    for (size_t i = 0; i < set.size(); ++i) {
        if (isNumberTag(set[i].value.type())) {
            ++numbers;
            differing += sameNumber(set[i].value, now[i].value) ? 0 : 1;
        }
        kept += (i ? "," : "") + std::string(now[i].value.toString());
    }
    // A single number is refused when it differs. For a compound, 10,20,0 set and 10,25,0 read
    // differ in one number of three and pass, while 0,0 read for 10,20 differs in both and is
    // refused.
    const bool refused = set.size() == 1 ? differing == 1 : numbers > 0 && differing == numbers;
    return refused ? kept : std::string();
}

// Applies the values in the order of the description and goes on after a refusal, so that each bad
// property gets its own message. The result is false when at least one was refused.
bool SceneAssembler::applyProperties(ISceneGNode* node, const PropertyValues& values,
                                     const std::string& where) {
    bool ok = true;
    const std::string path = pathOf(node);
    for (const DescMember& property : values) {
        const std::string& name = property.name;
        const DescValue& value = property.value;
        const std::string at = where + ".properties." + name;
        const _data_member_info* info = propertyFor(node, name);
        if (info == nullptr) {
            ok = false;
            fault(at, path, "no property of that name");
            continue;
        }
        if (info == &g_PropDef_DebugName || info == &g_PropDef_Active) {
            ok = false;
            fault(at, path,
                  info == &g_PropDef_Active ? "a node becomes active with its scene; it cannot be set here"
                                            : "the node's name is its \"name\"");
            continue;
        }
        if ((info->flags & _data_member_info::kSettable) == 0) {
            ok = false;
            fault(at, path, "the property " + name + " can be read, not set");
            continue;
        }
        std::string why;
        IPropertyList entries = entriesFor(info, value, why);
        if (entries.empty()) {
            ok = false;
            fault(at, path, value.show() + ": the property " + name + " " + why);
            continue;
        }
        auto it = entries.begin();
        auto end = entries.end();
        // The count tells three cases apart: 0 means that the class does not take the property,
        // fewer than given means too many members (2 taken of 3), and a full count still needs the
        // read-back in keptInstead(), as a node may clamp a value.
        const unsigned taken = node->Set(it, end);
        if (taken == 0) {
            ok = false;
            fault(at, path,
                  "a node of the class " + std::string(node->GetClassInfoV().m_name) + " does not take " +
                      name);
        } else if (taken != entries.size()) {
            ok = false;
            fault(at, path,
                  value.show() + ": " + name + " takes " + std::to_string(taken) + " values, not " +
                      std::to_string(entries.size()));
        } else if (const std::string kept = keptInstead(node, entries); !kept.empty()) {
            ok = false;
            fault(at, path, value.show() + ": the node keeps " + name + " at " + kept + " instead");
        }
    }
    return ok;
}

// Creates one node, puts it into its parent and then does the same for its children. The node's
// class and name are tested before the insertion, so a refused node leaves the parent as it was. A
// child that fails is only recorded as a fault; its siblings and the parent are still made.
ISceneGNode* SceneAssembler::createNode(const NodeDesc& desc, MGroup* parent, const std::string& parentPath) {
    const std::string path = parentPath.empty() ? (desc.name == m_desc.content ? "/" : "//" + desc.name)
                                                : childPath(parentPath, desc.name);
    IClassDescription* description = MetaClassMgr.GetClassDescription(desc.className.c_str());
    if (description == nullptr) {
        fault(desc.where + ".class", path, "no node class \"" + desc.className + "\"");
        return nullptr;
    }
    if (description->m_pfnCreate == nullptr) {
        fault(desc.where + ".class", path, "the class " + desc.className + " makes no nodes of its own");
        return nullptr;
    }
    const tSceneNodeType type = tSceneNodeType(description->m_typeID);
    const auto& parentClass = static_cast<const ISceneGNodeClassDescription&>(parent->GetClassInfoV());
    if (parentClass.m_validChildren != nullptr && !parentClass.AllowsChild(type)) {
        fault(desc.where + ".class", path,
              "a " + std::string(parentClass.m_name) + " takes no child of the class " + desc.className);
        return nullptr;
    }
    // Nodes are found by path, so two siblings of one name could not be told apart.
    if (parent->GetChildNamed(interned(desc.name)) != nullptr) {
        fault(desc.where + ".name", path, "two children of one node named \"" + desc.name + "\"");
        return nullptr;
    }
    ISceneGNode* node = nullptr;
    try {
        node = NodeRuntimeHost::installed().GetNodeFactory().CreateNode(type, desc.name.c_str());
    } catch (const IException& e) {
        fault(desc.where + ".class", path, std::string(e.message()));
        return nullptr;
    }
    // The class description is compared by address: a factory that answers with a node of another
    // class has not made what was asked for. The node belongs to no parent yet, so it is deleted
    // here; deleting null does nothing.
    if (node == nullptr || &node->GetClassInfoV() != description) {
        delete node;
        fault(desc.where + ".class", path, "the class " + desc.className + " makes no nodes of its own");
        return nullptr;
    }
    parent->InsertChild(node, -1);
    // Recorded before the children, so m_made lists a parent ahead of its children. It keeps a
    // pointer to the description, which must therefore stay in place as long as the list is used.
    m_made.emplace_back(&desc, node);
    if (!desc.children.empty()) {
        MGroup* group = node->GetGroupInterface();
        if (group == nullptr)
            fault(desc.where + ".children", path,
                  "a node of the class " + desc.className + " has no children");
        else
            for (const NodeDesc& child : desc.children)
                createNode(child, group, path);
    }
    return node;
}

// Connects an audio track to a sound of the course. The .ops form is taken when there is one,
// otherwise the .pcm form; a revision of 0 stands for a file that is absent. The length is read
// before the track is touched, so a refused sound leaves the track unchanged.
bool SceneAssembler::attachSound(ISceneGNode* node, const std::string& stem, const std::string& where) {
    auto* track = dynamic_cast<IAudioTrack2*>(node);
    if (track == nullptr) {
        fault(where, pathOf(node), "only an audio track (IAudioTrack2) plays a sound");
        return false;
    }
    const std::string base = mediaAssetBase(stem);
    const bool opus = m_assets.revision(base + ".ops") != 0;
    const std::string soundName = base + (opus ? ".ops" : ".pcm");
    const uint32_t revision = m_assets.revision(soundName);
    uint32_t length = 0;
    if (revision == 0) {
        fault(where, pathOf(node), "no sound \"" + stem + "\" (sounds/" + stem + ".wav) in the course");
        return false;
    }
    if (!m_assets.soundLength(soundName, length)) {
        fault(where, pathOf(node), "the sound \"" + stem + "\" cannot be read");
        return false;
    }
    track->SetFile(QXString<char>(base.c_str()), revision);
    track->OrFlags(opus ? IAudioTrack2::kOpusSound : IAudioTrack2::kPcmSound);
    // Timed words and phonemes go with the sound when the sound step made them.
    if (m_assets.revision(base + ".tms") >= revision)
        track->OrFlags(IAudioTrack2::kHasWords);
    // Both companion files count only if their revision is not below the sound's: with the sound
    // at 5, phonemes at 4 are left out. An absent file has revision 0 and cannot pass, since the
    // sound's own is not 0 here.
    if (m_assets.revision(base + ".pho") >= revision)
        track->OrFlags(IAudioTrack2::kHasPhonemes);
    track->SetLength(length);
    return true;
}

// The order matters: picture and sound give the node its file, and the picture also a size, before
// the properties are applied, so a value in the description has the last word. A missing picture
// or sound is recorded and the remaining steps still run, to report their faults as well.
void SceneAssembler::configureNode(const NodeDesc& desc, ISceneGNode* node) {
    const std::string path = pathOf(node);
    if (!desc.image.empty()) {
        auto* image = dynamic_cast<IVisualImage*>(node);
        const std::string name = imageAssetName(desc.image);
        const uint32_t revision = m_assets.revision(name);
        if (image == nullptr)
            fault(desc.where + ".image", path, "only an image node (IVisualImage) shows a picture");
        else if (revision == 0)
            fault(desc.where + ".image", path,
                  "no picture \"" + desc.image + "\" (images/" + desc.image + ".png) in the course");
        else {
            image->GetImageRef() = FileReference(FileVer(QXString<char>(name.c_str()), revision, 0));
            // The picture as the program loads it when the scene starts: a node without a size takes the
            // picture's, centred on the origin. Loaded here, before the node's properties, the node has that
            // size already, so that a place the description gives it ("Location") is the one the program
            // shows.
            image->LoadDependency();
        }
    }
    if (!desc.sound.empty())
        attachSound(node, desc.sound, desc.where + ".sound");
    applyProperties(node, desc.properties, desc.where);
    addDeclaredPins(desc, node);
}

void SceneAssembler::addDeclaredPins(const NodeDesc& desc, ISceneGNode* node) {
    if (desc.pins.empty())
        return;
    const std::string path = pathOf(node);
    IPinPackage* package = node->GetPinPackage();
    for (const PinDesc& pin : desc.pins) {
        ISceneGNode* target =
            pin.child.empty() ? node : node->GetNodeFromPath(QXString<char>(pin.child.c_str()));
        if (target == nullptr) {
            fault(pin.where + ".child", path, "no node at \"" + pin.child + "\" below the node");
            continue;
        }
        const _data_member_info* info = propertyFor(target, pin.property);
        IPropertyList probe;
        // propertyFor() may return a definition that this class does not use, so a trial read
        // decides whether the target really has the property.
        if (info == nullptr || target->Get(info, probe, ISceneGNode::kValueAsHeld) == 0) {
            fault(pin.where + ".property", path,
                  "a node of the class " + std::string(target->GetClassInfoV().m_name) + " has no property " +
                      pin.property);
            continue;
        }
        package->Add(IPin(package, info, interned(pin.name), pin.flags,
                          pin.child.empty() ? nullptr : interned(pin.child), nullptr));
    }
    // The node's record carries its pins from now on.
    node->markPinPackagePersistent(true);
}

// Adds described nodes below a node that is already in the graph, with the same steps as
// assemble(): create all, register, then configure. The new nodes join m_made, so verifyFile()
// compares them too.
void SceneAssembler::addChildren(const std::vector<NodeDesc>& nodes, ISceneGNode* parent) {
    MGroup* group = parent->GetGroupInterface();
    if (group == nullptr || nodes.empty())
        return;
    const size_t first = m_made.size();
    const std::string path = pathOf(parent);
    for (const NodeDesc& child : nodes)
        createNode(child, group, path);
    parent->RegisterWithFileBase(m_graph.get());
    for (size_t i = first; i < m_made.size(); ++i)
        configureNode(*m_made[i].first, m_made[i].second);
}

ISceneGNode* SceneAssembler::pinEnd(const std::string& text, const std::string& where, std::string& pinName,
                                    const _data_member_info*& property) {
    // The longest leading path that names a node; the rest names the pin ("Location" or "Location.X").
    for (size_t dot = text.rfind('.'); dot != std::string::npos && dot > 0; dot = text.rfind('.', dot - 1)) {
        // For "/Ball.Location.X" the first try is "/Ball.Location", which names no node unless
        // Ball has such a child; the next is "/Ball", with "Location.X" as the pin. A child thus
        // goes before a pin of the same name. The loop's test dot > 0 keeps dot - 1 from wrapping.
        ISceneGNode* node = resolve(text.substr(0, dot));
        if (node == nullptr)
            continue;
        pinName = text.substr(dot + 1);
        IPinPackage* package = node->GetPinPackage();
        IPin* pin = package != nullptr ? package->GetPin(interned(pinName)) : nullptr;
        property = pin != nullptr ? pin->GetPinSubPropInfo(interned(pinName)) : nullptr;
        // The first node found decides: if it lacks the pin, no shorter path is tried and the
        // message names that node.
        if (property == nullptr) {
            fault(where, pathOf(node),
                  "a node of the class " + std::string(node->GetClassInfoV().m_name) + " has no pin \"" +
                      pinName + "\"");
            return nullptr;
        }
        return node;
    }
    fault(where, "", "\"" + text + "\" names no node and pin (\"<node path>.<pin>\")");
    return nullptr;
}

bool SceneAssembler::connectionEnds(const ConnectionDesc& c, ConnectionEnds& ends) {
    const _data_member_info* fromProperty = nullptr;
    const _data_member_info* toProperty = nullptr;
    // Both ends are looked up before either is tested, so a connection wrong at both ends gets two
    // messages.
    ISceneGNode* from = pinEnd(c.from, c.where + ".from", ends.fromPin, fromProperty);
    ISceneGNode* to = pinEnd(c.to, c.where + ".to", ends.toPin, toProperty);
    if (from == nullptr || to == nullptr)
        return false;
    // Only the number of direct members is compared: three against two is refused, while three
    // against three passes here whatever the members' types are.
    if (fromProperty->DirectMemberCount() != toProperty->DirectMemberCount()) {
        fault(c.where, "",
              "the pins " + c.from + " and " + c.to + " carry values of different shapes (" +
                  std::to_string(fromProperty->DirectMemberCount()) + " and " +
                  std::to_string(toProperty->DirectMemberCount()) + " members)");
        return false;
    }
    ends.fromPath = pathOf(from);
    ends.toPath = pathOf(to);
    return true;
}

void SceneAssembler::addConnections() {
    if (m_desc.connections.empty() || m_content == nullptr)
        return;
    // One pin-connections node, last in the content node, makes the connections while the scene runs; its
    // entries name the nodes by paths that start at the content node.
    if (m_content->GetChildNamed(interned(kConnectionsName)) != nullptr) {
        fault(
            "pins", "/" + std::string(kConnectionsName),
            "the content node's child of that name holds the scene's pin connections: name yours otherwise");
        return;
    }
    // The holder is inserted only now, after the described nodes have been configured. It is
    // registered on its own because the first pass over the whole graph in assemble() has already
    // run.
    auto* holder = new IPinConnectionsNode(kConnectionsName);
    m_content->InsertChild(holder, -1);
    holder->RegisterWithFileBase(m_graph.get());
    for (const ConnectionDesc& c : m_desc.connections) {
        ConnectionEnds ends;
        if (!connectionEnds(c, ends))
            continue;
        IPinConnectionLink link;
        link.SetOutput(QXString<char>(ends.fromPath.c_str()), QXString<char>(ends.fromPin.c_str()));
        link.SetInput(QXString<char>(ends.toPath.c_str()), QXString<char>(ends.toPin.c_str()));
        link.m_connFlags = (c.twoWay ? IPinConnectionLink::kTwoWay : 0u) |
                           (c.sendOnConnect ? IPinConnectionLink::kSendOnConnect : 0u);
        link.m_scaleBy = c.scale;
        link.m_offsetBy = c.offset;
        link.m_formatSpecifier = QXString<char>(c.format.c_str());
        holder->AddToInitialConnections(link);
    }
}

void SceneAssembler::buildFrame() {
    m_graph = makeGraph(m_desc.name.c_str());
    m_graph->SetProject(interned(m_desc.project));
}

void SceneAssembler::addViewer() {
    // As the program's own scenes: a view group holding the window "DefaultView" of the stage's size; the
    // scene loader adds its client area and camera.
    for (const NodeDesc& top : m_desc.nodes)
        if (top.name == "ViewGroup")
            return;
    const float width = float(m_desc.stageWidth), height = float(m_desc.stageHeight);
    auto* viewGroup = new MGroup("ViewGroup");
    m_graph->InsertChild(viewGroup, -1);
    ViewerWidgets& widgets = ViewerWidgets::installed();
    if (MGroup* window = widgets.CreateWindow("DefaultView", width, height)) {
        viewGroup->InsertChild(window, 0);
        widgets.SetJointPivotXY(window, 0, 0);
        widgets.SetJointTranslation(window, 0, 0, 0);
        widgets.SetWorldRect(window, 0, 0, width, height, false);
    }
}

// Lists the script classes and asset bags the scene needs, each with its revision. A script, when
// given, has to be named project.scene: for project "p" and scene "s" only "p.s" is accepted.
void SceneAssembler::addClassVersions() {
    ClsVerList& versions = m_graph->GetClassVersions();
    const std::string qualified = m_desc.project + "." + m_desc.name;
    if (!m_desc.script.empty() && m_desc.script != qualified)
        fault("script", "",
              "\"" + m_desc.script + "\": the script of " + qualified + " is the class " + qualified +
                  " (the program makes an object of the class named as the scene)");
    std::vector<std::string> classes;
    if (!m_desc.script.empty())
        classes.push_back(m_desc.script);
    classes.insert(classes.end(), m_desc.classes.begin(), m_desc.classes.end());
    for (size_t i = 0; i < classes.size(); ++i) {
        const std::string file = std::string(KeyAssetFile::CLASSPATH) + classes[i] + ".qxcls";
        const uint32_t version = m_assets.revision(file);
        // A class without a file is a fault only when the script classes have been built;
        // otherwise it is passed over silently and gets no entry.
        if (version == 0 && m_assets.scriptClassesBuilt())
            fault(i == 0 && !m_desc.script.empty() ? "script" : "classes", "",
                  "no script class " + classes[i] + " in the course (scripts/)");
        else if (version != 0)
            versions.emplace_back(interned(classes[i]), version, true);
    }
    for (const std::string& bag : m_desc.bags) {
        const size_t dot = bag.find('.');
        // Split at the first dot into project and bag. A name without a dot gets version 0 and so
        // the same fault as a bag that is absent.
        const uint32_t version = dot == std::string::npos
                                     ? 0
                                     : m_assets.revision(std::string(ISceneGraph::FileNameOf(
                                           QXString<char>(bag.substr(0, dot).c_str()),
                                           QXString<char>(bag.substr(dot + 1).c_str()), true)));
        if (version == 0)
            fault("bags", "", "no asset bag " + bag + " (bags/" + bag + ".json) in the course");
        else
            versions.emplace_back(interned(bag), version, false);
    }
    // In the order (and without the repeats) in which the reader keeps them.
    versions.RemoveDuplicateClasses();
}

// Runs all steps in order and returns null when there is a fault. The lists are cleared first, so
// a second call starts afresh. Most steps run even when earlier ones recorded faults, so the
// caller sees them together; a missing content node ends the run at once, since paths cannot be
// resolved without it.
std::unique_ptr<ISceneGraph> SceneAssembler::assemble() {
    m_faults.clear();
    m_made.clear();
    buildFrame();
    for (const NodeDesc& top : m_desc.nodes)
        createNode(top, m_graph.get(), "");
    ISceneGNode* content = m_graph->GetChildNamed(interned(m_desc.content));
    m_content = content != nullptr ? content->GetGroupInterface() : nullptr;
    if (m_content == nullptr) {
        fault("content", "",
              content == nullptr
                  ? "no node \"" + m_desc.content + "\" among the scene's nodes for its content"
                  : "the content node \"" + m_desc.content + "\" holds no children");
        return nullptr;
    }
    m_graph->SetContentNode(m_content);
    if (!m_desc.isBag)
        addViewer();
    m_graph->RegisterWithFileBase(m_graph.get());
    // configureNode() must not add to m_made, for instance through addChildren(): growing the list
    // would invalidate this loop's iterators.
    for (const auto& [desc, node] : m_made)
        configureNode(*desc, node);
    applyProperties(m_graph.get(), m_desc.properties, "");
    TimelineAssembler timelines(*this);
    for (const TimelineDesc& t : m_desc.timelines)
        timelines.add(t);
    addConnections();
    // A second pass over the whole graph, as nodes may have been added since the first;
    // addConnections() adds one.
    m_graph->RegisterWithFileBase(m_graph.get());
    addClassVersions();
    if (!m_desc.isBag) {
        const Dimensions<int> stage{m_desc.stageWidth, m_desc.stageHeight};
        m_graph->SetStageSize(stage);
        m_graph->SetDesiredStageSize(stage);
    }
    if (!m_faults.empty())
        return nullptr;
    verifyFile();
    if (!m_faults.empty())
        return nullptr;
    // The caller takes the graph over. m_made and m_content still point into it, so they must not
    // be used once the caller has destroyed it.
    return std::move(m_graph);
}

std::unique_ptr<ISceneGraph> SceneAssembler::makeGraph(const char* name) const {
    if (m_desc.isBag)
        return std::make_unique<IAssetBag>(name);
    return std::make_unique<IScene>(name);
}

void SceneAssembler::verifyFile() {
    // The file as the program will read it: every property the description set must read back as the node
    // held it (a value outside a property's choices may be taken, held and still not survive the file).
    m_file.clear();
    std::unique_ptr<ISceneGraph> back = makeGraph(m_desc.name.c_str());
    try {
        MemStorage out(true);
        m_graph->Write(out);
        m_graph->IOFinished();
        // The bytes are kept in m_file, which stays filled only if they read back and every
        // compared value agrees.
        m_file = out.m_buffer;
        MemStorage in(m_file, false);
        back->Read(back.get(), in);
        back->IOFinished();
    } catch (const IException& e) {
        m_file.clear();
        fault("", "", "the scene's file does not read back: " + std::string(e.message()));
        return;
    }
    // Compares what the built node holds with what the read node holds, not with the description;
    // applyProperties() has already set the description against the node. Both are taken as texts
    // and must be identical, without the tolerance of sameNumber(). A property that the built node
    // does not give back is passed over.
    auto compare = [&](ISceneGNode* node, ISceneGNode* read, const PropertyValues& values,
                       const std::string& where) {
        for (const DescMember& property : values) {
            const _data_member_info* info = propertyFor(node, property.name);
            IPropertyList held, kept;
            // Node references as paths, which mean the same in both graphs.
            if (info == nullptr || node->Get(info, held, ISceneGNode::kValueAsRelativePath) == 0)
                continue;
            // A node that the file lost leaves the kept text empty, so a property with a held text
            // is reported as reading back as nothing.
            if (read != nullptr)
                read->Get(info, kept, ISceneGNode::kValueAsRelativePath);
            std::string heldText, keptText;
            for (size_t i = 0; i < held.size(); ++i)
                heldText += (i ? "," : "") + std::string(held[i].value.toString());
            for (size_t i = 0; i < kept.size(); ++i)
                keptText += (i ? "," : "") + std::string(kept[i].value.toString());
            if (heldText != keptText)
                fault(where + ".properties." + property.name, pathOf(node),
                      property.value.show() + ": the scene's file does not keep it (it reads back as " +
                          (keptText.empty() ? "nothing" : keptText) + ")");
        }
    };
    compare(m_graph.get(), back.get(), m_desc.properties, "");
    // The two graphs share no pointers, so nodes are matched by their resource id, which has to
    // survive the file.
    for (const auto& [desc, node] : m_made)
        compare(node, back->GetResource(node->GetResID()), desc->properties, desc->where);
    if (!m_faults.empty())
        m_file.clear();
}

} // namespace coursebuild
