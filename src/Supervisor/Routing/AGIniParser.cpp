/*
 * Builds activity graph objects from the sections of an ini-style routing file. Each importIni
 * call makes its own reader, assigns the requested section and then runs resolveFollowers, which
 * links nodes to the sections they name as followers. Sections are read through readSection, which
 * follows includes, and nodes, definitions and rules are kept in m_cache, so that a section
 * referred to twice yields one shared object. Follower links wait in m_pending instead of being
 * read recursively, which lets graphs loop back on themselves. Problems gather in m_messages,
 * which the two importIni forms treat differently.
 */
#include "Supervisor/Routing/AGIniParser.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "Res/Assets/IAssetDesc.h"
#include "Res/Assets/IAssetDescKey.h"
#include "Supervisor/Criteria/CriteriaParser.h"
#include "Supervisor/Criteria/IStringCriteria.h"
#include "Supervisor/Data/IActivityInformation.h"
#include "Supervisor/Data/IActivityParameter.h"
#include "Supervisor/Data/IDataLocation.h"
#include "Supervisor/Model/AAGAction.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/qx_debug.h"

namespace {

using RoutingString = QXString<char>;

// The items of a list value: split at any of `separators`, empty items skipped.
std::vector<RoutingString> routingListItems(const RoutingString& text, const char* separators) {
    // Each character of `separators` splits on its own, so ", " means comma or space. For "a, b"
    // the comma at 1 ends "a", the space at 2 gives an empty piece that is skipped, and "b" runs
    // to the end of the text.
    std::vector<RoutingString> items;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(separators, start);
        if (end == RoutingString::npos)
            end = text.size();
        if (end > start)
            items.emplace_back(text.substr(start, end - start));
        // After the last item `end` equals the size, so this moves `start` past it and ends the
        // loop.
        start = end + 1;
    }
    return items;
}

RoutingString routingTrimmed(RoutingString text) {
    text.trim(RoutingString::kBoth);
    return text;
}

// The name without the extension of its last component.
RoutingString routingBaseName(const RoutingString& name) {
    // Only a dot after the last slash counts as an extension: "maps/intro.ini" gives "maps/intro",
    // while "maps.v2/intro" is returned unchanged.
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot == RoutingString::npos || (slash != RoutingString::npos && dot < slash))
        return name;
    return name.substr(0, dot);
}

// An include value is a relative path below the routing file's directory: not absolute, no "..", no empty
// component, no zero byte.
bool routingIncludeIsRelative(const RoutingString& include) {
    if (include.empty() || include.find('\0') != RoutingString::npos)
        return false;
    // An absolute path needs no test of its own, because "/a" starts with an empty component.
    // "a//b" and "a/" fail in the same way, at the middle and at the last component.
    size_t start = 0;
    while (true) {
        size_t end = include.find('/', start);
        const RoutingString part =
            include.substr(start, end == RoutingString::npos ? RoutingString::npos : end - start);
        if (part.empty() || part == "..")
            return false;
        if (end == RoutingString::npos)
            return true;
        start = end + 1;
    }
}

const char* const kRoutingClass = "AGIniParser";
const char* const kRoutingCategory = "Supervisor";

} // namespace

AGIniParser::AGIniParser(const String& file) : m_file(file), m_fileName(file) {
    const size_t slash = file.rfind('/');
    if (slash == String::npos) {
        // A file named without a folder lies in the current directory; includes are found there too.
        m_baseDir.clear();
    } else {
        m_baseDir = routingBaseName(file.substr(0, slash)) + "/";
    }
}

AGIniParser::~AGIniParser() = default;

// Replaces just the first occurrence and returns whether there was one, so "%k-%k" in section "A"
// becomes "A-%k".
bool AGIniParser::replaceFirstWith(String& text, const String& what, const String& with) {
    const size_t at = text.find(what);
    if (at == String::npos)
        return false;
    text.replace(at, what.size(), with);
    return true;
}

// The strict form: it returns a node only if nothing at all was recorded. Warnings land in
// m_messages too, so a single warning is enough to get a null pointer. A missing file also gives
// null, without a message.
CountedPointer<AGNode> AGIniParser::importIni(const String& file, const String& section) {
    if (!ConfigFile::exists(ConfigFile::resolveFilename(file)))
        return CountedPointer<AGNode>();
    AGIniParser reader(file);
    CountedPointer<AGNode> node;
    try {
        reader.AssignAGNode(section, node);
        // Must follow AssignAGNode, which only queues the follower links. Without this step the
        // node would come back without the followers its section names.
        reader.resolveFollowers();
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, kRoutingCategory, kRoutingClass, "importIni",
               "Caught " << e.toString() << " while importing " << section << " from " << file);
        reader.unhookBuiltNodes();
        return CountedPointer<AGNode>();
    }
    if (!reader.m_messages.empty()) {
        // The built nodes may refer to one another in a loop through counted pointers, and
        // destroying the reader would not free such a loop. Removing the followers breaks it.
        reader.unhookBuiltNodes();
        return CountedPointer<AGNode>();
    }
    return node;
}

// The lenient form: recorded errors and warnings do not make it fail, and it returns true whenever
// a definition was built. On a false return `definition` keeps the value the caller passed in,
// since it is assigned only at the end.
bool AGIniParser::importIni(const String& file, const String& section,
                            CountedPointer<IActivityGraphDefinition>& definition) {
    if (!ConfigFile::exists(ConfigFile::resolveFilename(file)))
        return false;
    AGIniParser reader(file);
    CountedPointer<IActivityGraphDefinition> built;
    try {
        reader.AssignAGDef(section, built);
        reader.resolveFollowers();
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, kRoutingCategory, kRoutingClass, "importIni",
               "Caught " << e.toString() << " while importing " << section << " from " << file);
        reader.unhookBuiltNodes();
        return false;
    }
    if (!built)
        return false;
    // Nodes built for the definition but not part of it (a start point that could not be used) are dropped
    // with the reader: unhook them so that no cycle among them outlives it.
    std::set<const AGNode*> reached;
    for (const auto& node : built->GetNodeList())
        reached.insert(node.get());
    for (auto& [name, object] : reader.m_cache)
        if (auto* node = dynamic_cast<AGNode*>(object.get()); node && reached.count(node) == 0)
            node->RemoveFollowers();
    definition = built;
    return true;
}

// The message is kept and counted even when `log` is false; that flag decides only whether it also
// goes to the application log. `function` is the name shown in the log, which need not be that of
// the direct caller.
void AGIniParser::recordError(const String& text, bool log, const char* function) {
    m_messages.push_back(text);
    ++m_errorCount;
    if (log)
        QX_LOG(AppLog::kError, kRoutingCategory, kRoutingClass, function, text);
}

// Warnings share m_messages with errors and differ by counter and log level, so code that tests
// whether m_messages is empty reacts to both.
void AGIniParser::recordWarning(const String& text, bool log, const char* function) {
    m_messages.push_back(text);
    ++m_warningCount;
    if (log)
        QX_LOG(AppLog::kWarning, kRoutingCategory, kRoutingClass, function, text);
}

bool AGIniParser::has(const VDictionary& dict, const char* key) {
    return dict.find(String(key)) != dict.end();
}

// Fills in the section's own name: "%k" stands for the full name and "%b" for the name without its
// extension. In section "Intro.act", "%b_scene" becomes "Intro_scene". One marker of each sort is
// replaced per call, so lists that use a marker in several items have to be split before they are
// expanded.
AGIniParser::String AGIniParser::withMarkers(String text, const String& section) const {
    replaceFirstWith(text, "%k", section);
    replaceFirstWith(text, "%b", routingBaseName(section));
    return text;
}

// A missing key and an empty value both give an empty string. Callers that must tell them apart,
// as for "info", ask has() first. `markers` chooses whether the text goes through withMarkers.
AGIniParser::String AGIniParser::value(const VDictionary& dict, const char* key, const String& section,
                                       bool markers) const {
    auto found = dict.find(String(key));
    if (found == dict.end())
        return String();
    String text = found->second.toString();
    return markers ? withMarkers(std::move(text), section) : text;
}

// One cache serves nodes, graph and activity definitions, and rules, keyed by section name alone.
// The result may therefore be of another kind than the caller wants, which is why each caller
// checks it with dynamic_cast.
CountedPointer<CountedBody> AGIniParser::cached(const String& section) const {
    auto found = m_cache.find(section);
    return found == m_cache.end() ? CountedPointer<CountedBody>() : found->second;
}

// Reads a section into `dict` and, as long as it holds an "include" key, merges the same section
// from the named file and reads it again. kSection means the final content is in `dict`; for the
// other two results an error has been recorded and callers must not use `dict`.
AGIniParser::Found AGIniParser::readSection(const String& section, SectionKind kind, VDictionary& dict) {
    std::vector<std::pair<String, String>> chain;
    while (true) {
        const VDictionary* found = m_file.findSection(section);
        if (!found) {
            if (kind == SectionKind::kOther)
                recordError("Invalid file format in file " + m_fileName + ". Could not find section " +
                                section,
                            true, "readSection");
            else
                recordError("Invalid file format in file " + m_fileName + ". Could not find section '" +
                                section + "'",
                            true, "readSection");
            return Found::kMissing;
        }
        // A copy, because the callers index their dictionary with operator[] and the merge below
        // works on m_file. The lookup is repeated on each pass for the same reason.
        dict = *found;
        if (!has(dict, "include")) {
            if (kind != SectionKind::kOther)
                QX_LOG(AppLog::kDebug, kRoutingCategory, kRoutingClass, "readSection", "Found " << section);
            return Found::kSection;
        }
        // Read without markers, so an include path is taken literally.
        const String include = value(dict, "include", section, false);
        const String failure = "Unable to open include file " + include + " referenced in section " +
                               section + " of file " + m_fileName;
        if (!routingIncludeIsRelative(include)) {
            recordError(failure, true, "readSection");
            return Found::kIncludeFailed;
        }
        // Each include of a chain is resolved from m_baseDir, so a path written inside an included
        // file is also relative to the folder of the first routing file, not to that of the
        // included one.
        const String path = ConfigFile::resolveFilename(m_baseDir + include);
        const std::pair<String, String> step(path, section);
        // The section name is the same on every pass, so a step repeats as soon as a file comes up
        // again: a.ini including b.ini including a.ini stops at the second a.ini. The length limit
        // ends chains that keep naming new files.
        if (std::find(chain.begin(), chain.end(), step) != chain.end() || chain.size() >= kMaxIncludeChain) {
            recordError("Include chain of section " + section + " of file " + m_fileName +
                            " does not end at " + include,
                        true, "readSection");
            return Found::kIncludeFailed;
        }
        chain.push_back(step);
        if (!m_file.mergeFileSection(path, section)) {
            recordError(failure, true, "readSection");
            return Found::kIncludeFailed;
        }
        if (kind != SectionKind::kOther)
            QX_LOG(AppLog::kDebug, kRoutingCategory, kRoutingClass, "readSection",
                   "Reading " << section << " from " << include);
    }
}

// Gives the node for a section, from the cache if it was built before. A section that is missing
// becomes a new stop node, which is not cached, while a failed include or a cached object of
// another kind gives null, so callers have to expect both outcomes.
void AGIniParser::AssignAGNode(const String& section, CountedPointer<AGNode>& node) {
    if (CountedPointer<CountedBody> known = cached(section)) {
        auto* shared = dynamic_cast<AGNode*>(known.get());
        if (!shared)
            recordError("Section " + section + " is not a node section", true, "AssignAGNode");
        node = shared ? shareCounted(shared) : CountedPointer<AGNode>();
        return;
    }
    VDictionary dict;
    switch (readSection(section, SectionKind::kNode, dict)) {
    case Found::kMissing:
        node = CountedPointer<AGNode>(new IJoinNode(IJoinNode::kStop));
        return;
    case Found::kIncludeFailed:
        node = nullptr;
        return;
    case Found::kSection:
        break;
    }
    AssignAGNode(section, node, dict);
}

void AGIniParser::AssignAGNode(const String& section, CountedPointer<AGNode>& node, VDictionary& dict) {
    const String type = value(dict, "type", section, true);
    const String name = value(dict, "name", section, true);
    // The has() test comes first because operator[] is used for the conversion; without the key
    // the id is 0.
    const unsigned id = has(dict, "id") ? static_cast<unsigned>(dict[String("id")].toInt32()) : 0;
    if (type.empty()) {
        recordError("Section: '" + section + "' did not have a type set. Creating default stop node.", true,
                    "AssignAGNode");
        node = CountedPointer<AGNode>(new IJoinNode(IJoinNode::kStop));
        return;
    }
    node = AGenericFactory<AGNode, AGNodeFactory>::Create(type);
    // Cached before anything it refers to is read: a chain that leads back here gets this same node.
    m_cache[section] = CountedPointer<CountedBody>(node);
    node->SetName(name);
    node->SetNodeId(id);
    // Aliases, parameters and values are read for each kind of node before the branches below add
    // what is particular to its kind.
    AssignAssetAware(section, *node, dict);
    // The static_cast is unchecked and relies on isGraphNode() being true for IActivityGraph
    // objects only. The other kinds are told apart by dynamic_cast.
    if (node->isGraphNode())
        AssignAG(section, static_cast<IActivityGraph&>(*node), dict);
    else if (auto* activity = dynamic_cast<IActivity*>(node.get()))
        AssignAct(section, *activity, dict);
    else if (auto* decision = dynamic_cast<IDecisionNode*>(node.get()))
        AssignDecision(section, *decision, dict);
    else if (auto* join = dynamic_cast<IJoinNode*>(node.get()))
        AssignJoin(section, *join, dict);
}

// Stores a counted pointer to the owner, so the owner stays alive until its link is made. `kind`
// must fit the owner's type, because resolveFollowers casts by it without a check: kActivity and
// kJoin need an AGNode, kRule an IAGDecisionResult.
void AGIniParser::addPending(FollowerOf kind, MAssetAware& owner, const String& section) {
    m_pending.push_back(PendingFollower{kind, shareCounted(&owner), section});
}

// Works through the queue in order, and building a follower may append further entries. For A -> B
// -> A, A queues B, building B queues A, and A then comes from the cache and queues nothing, so
// the loop ends. Long follower chains do not deepen the call stack this way.
void AGIniParser::resolveFollowers() {
    while (!m_pending.empty()) {
        // The entry is moved out and removed before AssignAGNode runs, since that call may add to
        // the same queue.
        PendingFollower pending = std::move(m_pending.front());
        m_pending.pop_front();
        CountedPointer<AGNode> follower;
        AssignAGNode(pending.followerSection, follower);
        switch (pending.kind) {
        case FollowerOf::kActivity:
            // A null follower means that its include failed or that its section was cached as
            // something else. Only this branch puts a stop node in its place; the join and rule
            // branches pass the null on.
            if (!follower) {
                recordWarning(pending.followerSection + " not found.", true, "AssignAct");
                follower = CountedPointer<AGNode>(new IJoinNode(IJoinNode::kStop));
            }
            static_cast<AGNode&>(*pending.owner).AddFollower(follower);
            break;
        case FollowerOf::kJoin:
            static_cast<AGNode&>(*pending.owner).AddFollower(follower);
            break;
        case FollowerOf::kRule:
            static_cast<IAGDecisionResult&>(*pending.owner).setFollower(follower);
            break;
        }
    }
}

// Used when an import is abandoned. The queue is cleared first because its entries hold counted
// pointers to their owners, then each cached node lets go of its followers.
void AGIniParser::unhookBuiltNodes() {
    m_pending.clear();
    for (auto& [section, object] : m_cache)
        if (auto* node = dynamic_cast<AGNode*>(object.get()))
            node->RemoveFollowers();
}

// Fills a graph node. The follower is only queued, but the definition is built at once, and that
// can lead through its start points to further graph nodes and back here, which is what
// m_definitionDepth limits.
void AGIniParser::AssignAG(const String& section, IActivityGraph& graph, VDictionary& dict) {
    const String follower = value(dict, "follower", section, true);
    const String definition = value(dict, "definition", section, true);
    const String savePoint = value(dict, "savePoint", section, false);
    if (!savePoint.empty())
        graph.setSavePointType(AActivity::StringToSavePointType(savePoint));
    if (has(dict, "visible"))
        graph.setVisible(dict[String("visible")].toBool());
    if (!follower.empty())
        addPending(FollowerOf::kActivity, graph, follower);
    else
        graph.AddFollower(CountedPointer<AGNode>(new IJoinNode(IJoinNode::kStop)));
    if (!definition.empty()) {
        CountedPointer<IActivityGraphDefinition> built;
        // At the limit an error is recorded and `built` stays null, so the graph gets a null
        // definition instead of the recursion going on.
        if (m_definitionDepth >= kMaxDefinitionDepth) {
            recordError("Graph definitions nest too deeply at section " + definition, true, "AssignAG");
        } else {
            ++m_definitionDepth;
            // The counter has to drop on a throw as well; otherwise each failed definition would
            // use up one level for the rest of this reader's life.
            try {
                AssignAGDef(definition, built);
            } catch (...) {
                --m_definitionDepth;
                throw;
            }
            --m_definitionDepth;
        }
        graph.definition(built);
    } else {
        recordError(section + " has definition not found.", true, "AssignAG");
    }
    // A section without "info" is accepted, and only a "logName" without it is reported. An "info"
    // key that is present but empty is an error of its own.
    if (!has(dict, "info")) {
        if (has(dict, "logName"))
            recordError("We have logName = " + value(dict, "logName", section, false) + ", but no info!",
                        false, "AssignAG");
    } else if (const String info = value(dict, "info", section, false); !info.empty()) {
        CountedPointer<IActivityInformation> built;
        AssignActInfo(info, built);
        graph.setActivityInfo(built);
    } else {
        recordError(section + " has empty info assigned.", true, "AssignAG");
    }
}

// Fills an activity in the same order as AssignAG fills a graph. No depth counter is needed around
// the definition, because AssignActDef reads no nodes and so cannot lead back here.
void AGIniParser::AssignAct(const String& section, IActivity& activity, VDictionary& dict) {
    const String follower = value(dict, "follower", section, true);
    const String definition = value(dict, "definition", section, true);
    const String savePoint = value(dict, "savePoint", section, false);
    if (!savePoint.empty())
        activity.setSavePointType(AActivity::StringToSavePointType(savePoint));
    if (has(dict, "visible"))
        activity.setVisible(dict[String("visible")].toBool());
    if (!follower.empty())
        addPending(FollowerOf::kActivity, activity, follower);
    else
        activity.AddFollower(CountedPointer<AGNode>(new IJoinNode(IJoinNode::kStop)));
    if (!definition.empty()) {
        CountedPointer<IActivityDefinition> built;
        AssignActDef(definition, built);
        activity.definition(built);
    } else {
        recordError(section + " has definition not found.", true, "AssignAct");
    }
    if (!has(dict, "info")) {
        if (has(dict, "logName"))
            recordError("We have logName = " + value(dict, "logName", section, false) + ", but no info!",
                        false, "AssignAct");
    } else if (const String info = value(dict, "info", section, false); !info.empty()) {
        CountedPointer<IActivityInformation> built;
        AssignActInfo(info, built);
        activity.setActivityInfo(built);
    } else {
        recordError(section + " has no info assigned.", true, "AssignAct");
    }
}

// The algorithm is attached before its rules are read and filled through the same pointer. Rules
// are built at once, but their followers are queued, so a rule that leads back to this decision
// does not recurse.
void AGIniParser::AssignDecision(const String& section, IDecisionNode& decision, VDictionary& dict) {
    CountedPointer<AEvaluationAlgorithm> algorithm(new IAGAdHocAlgorithm());
    decision.Algorithm(algorithm);
    // The list is split at commas and spaces, so "r1, r2" and "r1 r2" both give two rules, added
    // in the order written.
    for (const String& item : routingListItems(value(dict, "rules", section, false), ", ")) {
        CountedPointer<ResultSet> rule;
        AssignRule(item, rule);
        algorithm->AddResultSet(rule); // a rule that could not be read keeps its place, empty
    }
}

void AGIniParser::AssignJoin(const String& section, IJoinNode& join, VDictionary& dict) {
    // A stop node ends its graph, so a "follower" key in its section is ignored.
    if (join.joinType() == IJoinNode::kStop)
        return;
    const String follower = value(dict, "follower", section, true);
    if (!follower.empty())
        addPending(FollowerOf::kJoin, join, follower);
    else
        join.AddFollower(CountedPointer<AGNode>(new IJoinNode(IJoinNode::kStop)));
}

// Makes the smallest usable start, a start node that leads straight to a stop node. The name
// matters, since AssignAGDef passes it on to choose the default start.
CountedPointer<IJoinNode> AGIniParser::makeDefaultStartNode() {
    CountedPointer<IJoinNode> start(new IJoinNode(IJoinNode::kStart));
    start->SetName("Default Start");
    start->AddFollower(CountedPointer<AGNode>(new IJoinNode(IJoinNode::kStop)));
    return start;
}

// Builds a graph definition and caches it only once its start points have been read, unlike nodes,
// which are cached before. `definition` becomes null if the section cannot be read or was cached
// as another kind; an empty name is recorded but does not stop the build.
void AGIniParser::AssignAGDef(const String& section, CountedPointer<IActivityGraphDefinition>& definition) {
    if (CountedPointer<CountedBody> known = cached(section)) {
        auto* shared = dynamic_cast<IActivityGraphDefinition*>(known.get());
        if (!shared)
            recordError("Section " + section + " is not a graph definition section", true, "AssignAGDef");
        definition = shared ? shareCounted(shared) : CountedPointer<IActivityGraphDefinition>();
        return;
    }
    VDictionary dict;
    if (readSection(section, SectionKind::kOther, dict) != Found::kSection) {
        definition = nullptr;
        return;
    }
    const String name = value(dict, "name", section, true);
    const String description = value(dict, "description", section, true);
    const String startPoints = value(dict, "startPoints", section, true);
    const String defaultStart = value(dict, "default", section, true);
    String graphClass = value(dict, "class", section, false);
    // The class defaults to "AG" when the key is missing or empty.
    if (graphClass.empty())
        graphClass = "AG";
    const unsigned id = has(dict, "id") ? static_cast<unsigned>(dict[String("id")].toInt32()) : 0;
    const bool defer = has(dict, "defer") && dict[String("defer")].toBool();
    if (name.empty())
        recordError("Name cannot be empty for a definition: " + section, true, "AssignAGDef");
    CountedPointer<IActivityGraphDefinition> built(
        new IActivityGraphDefinition(graphClass, name, description, id));
    built->setDefer(defer);
    if (!startPoints.empty()) {
        for (const String& item : routingListItems(startPoints, ", ")) {
            CountedPointer<AGNode> node;
            AssignAGNode(item, node);
            // A start point must be a join node, and a decision is turned away even if it also
            // answers true to isJoin(). The rejected node stays in the cache, and the loop goes on
            // with the next item.
            auto* join = node && node->isJoin() && !node->isDecision() ? dynamic_cast<IJoinNode*>(node.get())
                                                                       : nullptr;
            if (!join) {
                recordWarning("Could not make start point from section " + item, true, "AssignAGDef");
                continue;
            }
            const String startName = join->name();
            built->AddStartNode(shareCounted(join));
            // The default may be given as a section name or as the node's own name, but it is
            // handed on as the node's name. With default "s1.join" and a node named "Main" in that
            // section, "Main" is set.
            if (defaultStart == item || defaultStart == startName)
                built->SetDefaultStartNode(startName);
        }
        // Runs after the loop and so overrides it: a start point called "none" cannot become the
        // default.
        if (defaultStart == "none" || defaultStart.empty())
            built->SetDefaultStartNode(String());
    } else {
        // This branch is for a missing or empty "startPoints" only. A list whose items were all
        // rejected does not get the default start node.
        recordWarning("Creating default start node! Check '" + section + "' for error.", true, "AssignAGDef");
        CountedPointer<IJoinNode> start = makeDefaultStartNode();
        built->AddStartNode(start);
        built->SetDefaultStartNode(start->name());
    }
    m_cache[section] = CountedPointer<CountedBody>(built);
    definition = built;
}

// Builds an activity definition with its action and asset list. Missing names, actions and targets
// are recorded as errors, yet the definition is still built and cached, so only the strict
// importIni turns it down.
void AGIniParser::AssignActDef(const String& section, CountedPointer<IActivityDefinition>& definition) {
    if (CountedPointer<CountedBody> known = cached(section)) {
        auto* shared = dynamic_cast<IActivityDefinition*>(known.get());
        if (!shared)
            recordError("Section " + section + " is not an activity definition section", true,
                        "AssignActDef");
        definition = shared ? shareCounted(shared) : CountedPointer<IActivityDefinition>();
        return;
    }
    VDictionary dict;
    if (readSection(section, SectionKind::kOther, dict) != Found::kSection) {
        definition = nullptr;
        return;
    }
    const String name = value(dict, "name", section, true);
    const String description = value(dict, "description", section, true);
    const unsigned id = has(dict, "id") ? static_cast<unsigned>(dict[String("id")].toInt32()) : 0;
    String action = value(dict, "action", section, false);
    // The value of "action" is itself the key that holds the target: with "action = scene", the
    // target is read from "scene". The lookup comes before an empty action is replaced by "null",
    // so in that case a "null" key is not consulted.
    String target = value(dict, action.c_str(), section, false);
    const String assets = value(dict, "assets", section, false);
    const String actionData = value(dict, "actionData", section, false);
    const bool defer = has(dict, "defer") && dict[String("defer")].toBool();
    if (name.empty())
        recordError("Name cannot be empty for a definition: " + section, true, "AssignActDef");
    if (action.empty()) {
        recordError("Action cannot be empty for an activity definition: " + section, true, "AssignActDef");
        action = "null";
    }
    if (target.empty())
        recordError("Action assignment cannot be empty for an activity definition: " + section, true,
                    "AssignActDef");
    CountedPointer<IActivityDefinition> built(new IActivityDefinition(name, description, id));
    built->setDefer(defer);
    // An explicit "autoDone" wins; without one, script and null actions get true and all others
    // false.
    const bool autoDone =
        has(dict, "autoDone") ? dict[String("autoDone")].toBool() : (action == "script" || action == "null");
    target = withMarkers(std::move(target), section);
    CountedPointer<AAGAction> act = AGenericFactory<AAGAction, AAGActionFactory>::Create(action);
    act->setAutoDone(autoDone);
    act->setActionData(actionData);
    act->setTarget(target);
    built->SetAction(act);
    // One type applies to the whole asset list: bags for a script action, scenes for every other
    // action.
    const auto type = action == "script" ? KeyAssetFile::kAssetBagRuntime : KeyAssetFile::kSceneRuntime;
    bool targetListed = false;
    // Split at commas only, so names may contain spaces: "Intro, Big Room" gives "Intro" and, once
    // trimmed, "Big Room". Markers are expanded per item, which lets each item use its own.
    for (const String& raw : routingListItems(assets, ",")) {
        const String item = withMarkers(routingTrimmed(raw), section);
        if (item.empty())
            continue;
        built->AddAsset(IAssetDescKeySubset(item, type));
        targetListed = targetListed || item == target;
    }
    // A scene or event target is needed as an asset even if the section does not list it. The flag
    // keeps it from being added a second time when it does.
    if (!targetListed && !target.empty() && (action == "scene" || action == "event"))
        built->AddAsset(IAssetDescKeySubset(target, type));
    m_cache[section] = CountedPointer<CountedBody>(built);
    definition = built;
}

// Two decisions that name the same rule section share one ResultSet. `rule` becomes null when the
// section cannot be read or belongs to another kind of object.
void AGIniParser::AssignRule(const String& section, CountedPointer<ResultSet>& rule) {
    if (CountedPointer<CountedBody> known = cached(section)) {
        auto* shared = dynamic_cast<ResultSet*>(known.get());
        if (!shared)
            recordError("Section " + section + " is not a rule section", true, "AssignRule");
        rule = shared ? shareCounted(shared) : CountedPointer<ResultSet>();
        return;
    }
    VDictionary dict;
    if (readSection(section, SectionKind::kOther, dict) != Found::kSection) {
        rule = nullptr;
        return;
    }
    AssignRule(section, rule, dict);
}

void AGIniParser::AssignRule(const String& section, CountedPointer<ResultSet>& rule, VDictionary& dict) {
    rule = CountedPointer<ResultSet>(new ResultSet(nullptr, nullptr, 0));
    m_cache[section] = CountedPointer<CountedBody>(rule);
    const String type = value(dict, "type", section, false);
    const String follower = value(dict, "follower", section, true);
    // As with actions, the value of "type" names the key that holds the condition: "type =
    // criteria" reads the text from "criteria".
    const String condition = value(dict, type.c_str(), section, false);
    rule->setId(has(dict, "id") ? static_cast<unsigned>(dict[String("id")].toInt32()) : 0);
    if (type.compareTo("criteria") != 0) {
        recordError(section + ": invalid type '" + type + "'", true, "AssignRule");
        qx_debug(type.compareTo("criteria") == 0);
    }
    bool parsed = false;
    try {
        // The parser serves only to test the text. The rule receives a new IStringCriteria made
        // from the same text, or from "false" if the test fails, so it has a criteria object
        // either way.
        CriteriaParser parser(condition, true);
        parsed = static_cast<bool>(parser.criteria());
    } catch (const IException& e) {
        StringStream recorded;
        recorded << "Error parsing '" << condition << "'. Caught: " << e;
        // Not logged through recordError because the line below logs the exception itself. Since
        // `parsed` stays false, a second error follows, so a condition that throws counts twice in
        // m_errorCount.
        recordError(recorded.str(), false, "AssignRule");
        QX_LOG(AppLog::kError, kRoutingCategory, kRoutingClass, "AssignRule",
               "Caught " << e << " while parsing criteria.");
    }
    if (parsed) {
        rule->setCriteria(CountedPointer<IAGDecisionCriteria>(new IStringCriteria(condition)));
    } else {
        rule->setCriteria(CountedPointer<IAGDecisionCriteria>(new IStringCriteria("false")));
        recordError("Error parsing '" + condition + "'", true, "AssignRule");
    }
    CountedPointer<IAGDecisionResult> result(new IAGDecisionResult());
    if (!follower.empty())
        addPending(FollowerOf::kRule, *result, follower);
    else
        result->setFollower(CountedPointer<AGNode>(new IJoinNode(IJoinNode::kStop)));
    // Aliases, parameters and values of a rule section belong to its result, not to the ResultSet.
    AssignAssetAware(section, *result, dict);
    rule->setResult(result);
}

// Information sections are not cached, so two activities that name the same section each get an
// object of their own. `info` becomes null if the section cannot be read.
void AGIniParser::AssignActInfo(const String& section, CountedPointer<IActivityInformation>& info) {
    VDictionary dict;
    if (readSection(section, SectionKind::kInformation, dict) != Found::kSection) {
        info = nullptr;
        return;
    }
    AssignActInfo(section, info, dict);
}

void AGIniParser::AssignActInfo(const String& section, CountedPointer<IActivityInformation>& info,
                                VDictionary& dict) {
    const String name = value(dict, "name", section, false);
    const String category = value(dict, "category", section, false);
    // These checks only record, without logging, and the object is built from the values as they
    // are. A bad category therefore shows up just in m_messages, where it is still enough to make
    // the strict importIni return null.
    if (name.empty())
        recordError("Name is empty for " + section, false, "AssignActInfo");
    if (category.empty())
        recordError("Category is empty for " + section, false, "AssignActInfo");
    else if (!IActivityInformation::IsAllowedCategory(category))
        recordError("Invalid category " + category + " for " + section, false, "AssignActInfo");
    const int32_t difficulty = has(dict, "difficulty") ? dict[String("difficulty")].toInt32() : 0;
    const String score = value(dict, "score", section, false);
    info = CountedPointer<IActivityInformation>(new IActivityInformation(name, category, difficulty, score));
}

// Reads the three lists that nodes and rule results have in common: aliases, parameters and
// values. A bad alias or an empty parameter is recorded and left out, and the loops go on with the
// next item.
void AGIniParser::AssignAssetAware(const String& section, MAssetAware& aware, VDictionary& dict) {
    for (const String& entry : routingListItems(value(dict, "aliases", section, false), ", ")) {
        // An alias has the form name:first.second@letter. For "score:quiz.points@T" the location
        // is "quiz.points@T", with the dot at 4 and the "@" at 11, so the parts are "quiz" and,
        // with length 11 - 4 - 1 = 6, "points".
        const size_t colon = entry.find(':');
        const String aliasName = entry.substr(0, colon);
        const String location = colon == String::npos ? String() : entry.substr(colon + 1);
        const size_t dot = location.find('.');
        const size_t at = location.find('@');
        // Both marks are required and the dot must come first, or the length computed from them
        // below would wrap around. An entry without a colon has an empty location and fails here
        // too.
        if (dot == String::npos || at == String::npos || at < dot) {
            recordError("Alias invalid: " + entry, true, "AssignAssetAware");
            continue;
        }
        // With nothing after the "@", the letter defaults to K, the knowledge base. Only the first
        // character is looked at, so "@T" and "@Temp" mean the same.
        const char letter = at + 1 < location.size() ? location[at + 1] : 'K';
        IDataLocation::DataLocation kind;
        if (letter == 'K')
            kind = IDataLocation::kKnowledgeBase;
        else if (letter == 'T')
            kind = IDataLocation::kTransient;
        else if (letter == 'C')
            kind = IDataLocation::kConfig;
        else {
            recordError("Alias invalid: " + entry, true, "AssignAssetAware");
            continue;
        }
        aware.AddAlias(aliasName,
                       CountedPointer<IDataLocation>(new IDataLocation(
                           location.substr(0, dot), location.substr(dot + 1, at - dot - 1), kind)));
    }
    for (const String& listed : routingListItems(value(dict, "parameters", section, false), ", ")) {
        // Markers are expanded after splitting, so each name can have its own: "%b1, %b2" in
        // section "Quiz.act" gives "Quiz1" and "Quiz2". The expanded name is also the key under
        // which the parameter's text is looked up.
        const String name = withMarkers(listed, section);
        const String text = value(dict, name.c_str(), section, false);
        if (text.empty()) {
            recordError("The parameter " + name + " is empty for " + section, true, "AssignAssetAware");
            continue;
        }
        CountedPointer<IActivityParameter> parameter;
        // The text is not empty at this point, so reading its first character is valid. A leading
        // "*" selects the one-argument constructor with the rest of the text.
        if (text[0] == '*') {
            parameter = CountedPointer<IActivityParameter>(new IActivityParameter(text.substr(1)));
        } else {
            // The form is bag(key): "Fruits( apple )" gives bag "Fruits" and key "apple". Without
            // a "(" the whole text is the bag and the key is empty; without a ")" the key runs to
            // the end of the text.
            const size_t open = text.find('(');
            const String bag = routingTrimmed(text.substr(0, open));
            String key;
            if (open != String::npos) {
                const size_t close = text.find(')', open + 1);
                key = routingTrimmed(
                    text.substr(open + 1, close == String::npos ? String::npos : close - open - 1));
            }
            // An empty bag name is recorded, but the parameter is still created and added.
            if (bag.empty())
                recordError("Bag name is empty: " + text + " for " + name, true, "AssignAssetAware");
            parameter = CountedPointer<IActivityParameter>(new IActivityParameter(bag, key));
        }
        aware.AddParameter(name, parameter);
    }
    for (const String& listed : routingListItems(value(dict, "values", section, false), ", ")) {
        const String name = routingTrimmed(listed);
        const String expression = value(dict, name.c_str(), section, false);
        // An empty expression is only a warning here, while text that cannot be parsed is an
        // error. Both are still added under their name at the end of the loop.
        if (expression.empty()) {
            recordWarning("Possible error: " + name + " = " + expression + ", in section " + section, true,
                          "AssignAssetAware");
        } else {
            bool parsed = false;
            try {
                CriteriaParser parser(expression, true);
                parsed = static_cast<bool>(parser.criteria());
            } catch (const IException&) {
            }
            if (parsed) {
                IStringCriteria check(expression);
                IAGDecisionCriteria::AssetList assets;
                check.GetAssetRequirements(assets);
            } else {
                recordError("Error parsing '" + expression + "'", true, "AssignAssetAware");
            }
        }
        aware.AddValue(name, expression);
    }
}
