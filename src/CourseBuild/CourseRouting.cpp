// The routing step. Each file routing/<stem>.ini of the sources is one curriculum, written in the routing
// files' own INI form; its section [main] is the curriculum's entry point: a "start" node, or any other node,
// which is then put behind a start node of the same name (as the program does with a routing file's main
// section). The file is read with the program's routing-file reader, from [main] on; every error or warning
// the reader records fails the build, and so does an activity whose assets name a scene or an asset bag that
// the course has no source of (scenes/<P>.<N>.json, bags/<P>.<N>.json).
//
// Written to the built course, in the form the "Supervisor" interface serves and routing packs carry:
//   routing/<entry name>   the entry point: its start node, streamed and gzip-compressed
//   routing/Deferred<oid>  each graph definition: a graph node holding it, streamed and gzip-compressed
//   routing/index.ini      the oids, versions and dependents of these, and the curricula
// A graph definition marked "defer" is carried as a stub (its oid, no start points) wherever a graph node
// refers to it, and delivered whole only by its own Deferred<oid>. Oids come from CourseOids, unless the
// sources give an "id".
//
// The source course.ini's [Supervisor] RuntimeFormatVersion, the runtime format version the server publishes,
// is checked and copied to the built course.ini.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/CourseChecks.h"
#include "CourseBuild/CourseIniSource.h"
#include "CourseBuild/CourseOids.h"
#include "CourseBuild/CourseServedData.h"
#include "Net/Wire/Request.h"
#include "Platform/FileBytes.h"
#include "Supervisor/Api/OidSet.h"
#include "Supervisor/Criteria/CriteriaFactories.h"
#include "Supervisor/Model/AAGAction.h"
#include "Supervisor/Model/AActivity.h"
#include "Supervisor/Model/AActivityDefinition.h"
#include "Supervisor/Model/IAGStreamRequest.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Routing/AGIniParser.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

namespace coursebuild {

namespace {

// Every object the step writes has this version: its checksum tells copies apart.
constexpr uint32_t kRoutingObjectVersion = 1;
constexpr size_t kLongestRoutingName = 128;

using RoutingDefinitionPtr = CountedPointer<IActivityGraphDefinition>;

// What a walk over a curriculum graph met: every node, the graph nodes with their definitions, each
// definition once (in the order met) and the activities.
struct RoutingWalk {
    std::vector<CountedPointer<AGNode>> nodes;
    std::vector<std::pair<CountedPointer<IActivityGraph>, RoutingDefinitionPtr>> uses;
    std::vector<RoutingDefinitionPtr> definitions;
    std::vector<CountedPointer<IActivity>> activities;
};

// Walks from `root` through followers and, for graph nodes, through the start points of their definitions
// (a stub has none), with a work list: curricula may be long chains and cycles.
RoutingWalk walkRouting(const CountedPointer<AGNode>& root) {
    RoutingWalk walk;
    std::set<const AGNode*> seen;
    std::set<const IActivityGraphDefinition*> entered;
    std::deque<CountedPointer<AGNode>> todo{root};
    while (!todo.empty()) {
        CountedPointer<AGNode> node = std::move(todo.front());
        todo.pop_front();
        if (!node || !seen.insert(node.get()).second)
            continue;
        walk.nodes.push_back(node);
        if (node->isGraphNode()) {
            CountedPointer<IActivityGraph> graph = shareCounted(static_cast<IActivityGraph*>(node.get()));
            RoutingDefinitionPtr definition = graph->definition();
            walk.uses.emplace_back(graph, definition);
            if (definition && entered.insert(definition.get()).second) {
                walk.definitions.push_back(definition);
                for (const auto& [name, start] : definition->GetStartingPoints())
                    todo.push_back(CountedPointer<AGNode>(start));
            }
        } else if (node->isActivity()) {
            walk.activities.push_back(shareCounted(static_cast<IActivity*>(node.get())));
        }
        AGNode::NodeList followers;
        node->GetFollowers(followers);
        for (CountedPointer<AGNode>& follower : followers)
            todo.push_back(std::move(follower));
    }
    return walk;
}

// The oids of the deferred definitions (stubs) that graph nodes of the walk refer to.
OidSet stubsReferredTo(const RoutingWalk& walk) {
    OidSet oids;
    for (const auto& [graph, definition] : walk.uses)
        if (definition && definition->isDeferred())
            oids.insert(definition->oid());
    return oids;
}

QXString<char> routingText(const std::string& s) {
    return QXString<char>(s.c_str());
}

std::string routingOidList(const OidSet& oids) {
    QXString<char> text;
    oids.fmtList(text, ',');
    return text.c_str();
}

// A routing file's stem names sections of the index: letters, digits, '.', '_' and '-'.
bool routingStemUsable(const std::string& stem) {
    return !stem.empty() && std::all_of(stem.begin(), stem.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
    });
}

// An entry point's name is the name of its routing file in the built course and in packs.
bool routingEntryNameUsable(const std::string& name, std::string& why) {
    if (name.empty() || name.size() > kLongestRoutingName)
        why = "has no name of 1 to 128 bytes";
    else if (name[0] == '.' || name.find_first_of("/\\") != std::string::npos ||
             std::any_of(name.begin(), name.end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        why = "has a name that cannot name a routing file (a leading '.', a slash or a control character)";
    else if (name == "index.ini" || (name.rfind("Deferred", 0) == 0 && name.size() > 8 &&
                                     name.find_first_not_of("0123456789-", 8) == std::string::npos))
        why = "has a name that the built course uses for another file";
    else
        return true;
    return false;
}

// "<project>.<name>": one '.', both parts present, nothing that could leave the sources' folders.
bool routingAssetNameUsable(const std::string& name) {
    const size_t dot = name.find('.');
    return dot != std::string::npos && dot != 0 && dot + 1 < name.size() &&
           name.find('.', dot + 1) == std::string::npos && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The keys of a routing file whose values name its sections (lists for rules and start points), as the
// routing-file reader follows them.
constexpr const char* kSectionKeys[] = {"follower", "definition", "info", "rules", "startPoints"};

// Every section a key of `file` names is in the file. The reader puts a stop node where a follower's section
// is missing and reports it without a place, once for each time it meets the name; here each missing name is
// reported once, at the first key that names it, with the lines of the others. False when any is missing.
bool checkSectionNames(BuildContext& ctx, const std::filesystem::path& file) {
    IniSource source;
    if (!source.read(file))
        return ctx.fail(file, "cannot be read");
    std::set<std::string> sections;
    for (const IniSourceSection& section : source.sections)
        sections.insert(section.name);
    struct Missing {
        const IniSourceEntry* first = nullptr;
        std::vector<size_t> lines;
    };
    std::map<std::string, Missing> missing;
    std::vector<std::string> order;
    for (const IniSourceEntry& entry : source.entries) {
        if (std::find_if(std::begin(kSectionKeys), std::end(kSectionKeys),
                         [&](const char* key) { return entry.key == key; }) == std::end(kSectionKeys))
            continue;
        const bool list = entry.key == "rules" || entry.key == "startPoints";
        std::vector<std::string> items;
        for (size_t at = 0; at <= entry.value.size();) {
            size_t end = list ? entry.value.find_first_of(", ", at) : std::string::npos;
            if (end == std::string::npos)
                end = entry.value.size();
            if (end > at)
                items.push_back(entry.value.substr(at, end - at));
            at = end + 1;
        }
        for (const std::string& name : items) {
            if (sections.count(name) != 0)
                continue;
            Missing& m = missing[name];
            if (m.first == nullptr) {
                m.first = &entry;
                order.push_back(name);
            } else if (m.lines.empty() || m.lines.back() != entry.line) {
                m.lines.push_back(entry.line);
            }
        }
    }
    for (const std::string& name : order) {
        const Missing& m = missing[name];
        std::string also;
        for (size_t i = 0; i < m.lines.size(); ++i)
            also += (i == 0 ? " (also named on line" + std::string(m.lines.size() > 1 ? "s " : " ") : ", ") +
                    std::to_string(m.lines[i]);
        ctx.fail(source.place(m.first->line, m.first->valueColumn),
                 "[" + m.first->section + "] " + m.first->key + ": the file has no section [" + name + "]" +
                     (also.empty() ? "" : also + ")") + " (a misspelt name? the walk would end there)");
    }
    return missing.empty();
}

// One routing file read into its graph. The graph may hold cycles (followers, a graph inside its own
// definition): they are undone when the curriculum is dropped.
class RoutingCurriculum {
public:
    RoutingCurriculum(std::filesystem::path file, std::string stem)
        : m_file(std::move(file)), m_stem(std::move(stem)) {}
    ~RoutingCurriculum() {
        for (const CountedPointer<AGNode>& node : m_walk.nodes)
            node->RemoveFollowers();
        for (const auto& [graph, definition] : m_walk.uses)
            graph->definition(RoutingDefinitionPtr());
        for (const RoutingDefinitionPtr& definition : m_walk.definitions)
            definition->ClearStartNodes();
        if (m_entry)
            m_entry->RemoveFollowers();
    }
    RoutingCurriculum(const RoutingCurriculum&) = delete;
    RoutingCurriculum& operator=(const RoutingCurriculum&) = delete;

    const std::filesystem::path& file() const { return m_file; }
    std::string entryName() const { return m_entry->name().c_str(); }

    // Reads [main] with the routing-file reader; false with every fault recorded.
    bool read(BuildContext& ctx) {
        if (!checkSectionNames(ctx, m_file))
            return false;
        AGIniParser reader(routingText(m_file.string()));
        CountedPointer<AGNode> main;
        try {
            reader.AssignAGNode("main", main);
            reader.resolveFollowers();
        } catch (const IException& e) {
            reader.unhookBuiltNodes();
            return ctx.fail(m_file, std::string("the routing-file reader failed: ") + e.message().c_str());
        }
        if (!reader.messages().empty()) {
            for (const QXString<char>& message : reader.messages())
                ctx.fail(m_file, message.c_str());
            reader.unhookBuiltNodes();
            return false;
        }
        auto* join = main->isJoin() && !main->isDecision() ? static_cast<IJoinNode*>(main.get()) : nullptr;
        if (join && join->joinType() == IJoinNode::kStart) {
            m_entry = shareCounted(join);
        } else {
            m_entry = CountedPointer<IJoinNode>(new IJoinNode(IJoinNode::kStart));
            m_entry->SetName(main->name());
            m_entry->AddFollower(main);
        }
        m_walk = walkRouting(CountedPointer<AGNode>(m_entry));
        return true;
    }

    // Gives the curriculum, its entry point and its graph definitions their oids; false on a clash.
    bool assignOids(BuildContext& ctx, CourseOids& oids) {
        bool ok =
            claimOid(ctx, oids, CourseOids::of("curriculum:" + m_stem), "the curriculum " + m_stem, m_oid);
        uint32_t entryOid = m_entry->NodeId();
        ok = claimOid(ctx, oids, entryOid ? entryOid : CourseOids::of("entry:" + m_stem),
                      "the entry point of " + m_stem, entryOid) &&
             ok;
        m_entry->SetNodeId(entryOid);
        std::map<std::string, int> sameName;
        for (const RoutingDefinitionPtr& definition : m_walk.definitions) {
            std::string key = "definition:" + m_stem + "/" + definition->name().c_str();
            if (const int seen = sameName[key]++; seen > 0)
                key += "#" + std::to_string(seen);
            uint32_t oid = definition->oid();
            ok = claimOid(ctx, oids, oid ? oid : CourseOids::of(key),
                          "the graph definition \"" + std::string(definition->name().c_str()) + "\" of " +
                              m_stem,
                          oid) &&
                 ok;
            if (oid != definition->oid()) {
                IActivityGraphDefinition fields(definition->nodeType(), definition->name(),
                                                definition->description(), oid);
                fields.setDefer(definition->defer());
                static_cast<AActivityDefinition&>(*definition) = fields;
            }
        }
        return ok;
    }

    // Every activity's scenes and asset bags have their sources; false with each that has none.
    bool checkAssets(BuildContext& ctx) const {
        bool ok = true;
        for (const CountedPointer<IActivity>& activity : m_walk.activities) {
            CountedPointer<IActivityDefinition> definition = activity->definition();
            if (!definition)
                continue;
            AMAssetAware::AssetKeyList assets;
            definition->GetAssets(assets);
            const std::string who =
                activity->name().empty() ? definition->name().c_str() : activity->name().c_str();
            for (const IAssetDescKeySubset& asset : assets) {
                const std::string name = asset.m_name.c_str();
                if (!routingAssetNameUsable(name)) {
                    ok = ctx.fail(m_file, "the activity \"" + who + "\" names the asset \"" + name +
                                              "\", which is no <project>.<name>");
                    continue;
                }
                const bool bag = asset.m_type == KeyAssetFile::kAssetBagRuntime;
                const std::string source = (bag ? "bags/" : "scenes/") + name + ".json";
                std::error_code ignored;
                if (!std::filesystem::is_regular_file(ctx.source / source, ignored))
                    ok = ctx.fail(m_file, "the activity \"" + who + "\" needs the " +
                                              (bag ? "asset bag" : "scene") + " \"" + name +
                                              "\", which the course does not have (" + source + ")");
            }
        }
        return ok;
    }

    // Puts stubs in place of the deferred definitions, streams the entry point and every definition into the
    // built course and records them in the index.
    bool write(BuildContext& ctx, ConfigFile& index) {
        std::map<const IActivityGraphDefinition*, RoutingDefinitionPtr> stubs;
        for (const auto& [graph, definition] : m_walk.uses) {
            if (!definition || !definition->defer())
                continue;
            RoutingDefinitionPtr& stub = stubs[definition.get()];
            if (!stub) {
                stub = RoutingDefinitionPtr(
                    new IActivityGraphDefinition(definition->nodeType(), definition->name(),
                                                 definition->description(), definition->oid()));
                stub->setDefer(true);
                stub->setDeferred(true);
            }
            graph->definition(stub);
        }
        for (const RoutingDefinitionPtr& definition : m_walk.definitions)
            definition->clearCache();

        const std::string entrySection = "EntryPoint." + std::to_string(m_entry->NodeId());
        index.insert(routingText("Curriculum." + m_stem), "Oid",
                     IVariant(routingText(std::to_string(m_oid))));
        index.insert(routingText("Curriculum." + m_stem), "EntryPoint",
                     IVariant(routingText(std::to_string(m_entry->NodeId()))));
        index.insert(routingText(entrySection), "Name", IVariant(m_entry->name()));
        index.insert(routingText(entrySection), "Curriculum", IVariant(routingText(std::to_string(m_oid))));
        index.insert(routingText(entrySection), "Version",
                     IVariant(routingText(std::to_string(kRoutingObjectVersion))));
        index.insert(routingText(entrySection), "Depends",
                     IVariant(routingText(
                         routingOidList(stubsReferredTo(walkRouting(CountedPointer<AGNode>(m_entry)))))));
        bool ok = writeStream(ctx, CountedPointer<AGNode>(m_entry), ctx.routing() / entryName());

        for (const RoutingDefinitionPtr& definition : m_walk.definitions) {
            CountedPointer<IActivityGraph> holder(new IActivityGraph());
            holder->SetName(definition->name());
            holder->definition(definition);
            const std::string oid = std::to_string(definition->oid());
            const std::string section = "Definition." + oid;
            RoutingWalk inside = walkRouting(CountedPointer<AGNode>(holder));
            index.insert(routingText(section), "Name", IVariant(definition->name()));
            index.insert(routingText(section), "Deferred",
                         IVariant(routingText(definition->defer() ? "true" : "false")));
            index.insert(routingText(section), "Version",
                         IVariant(routingText(std::to_string(kRoutingObjectVersion))));
            index.insert(routingText(section), "Depends",
                         IVariant(routingText(routingOidList(stubsReferredTo(inside)))));
            ok = writeStream(ctx, CountedPointer<AGNode>(holder), ctx.routing() / ("Deferred" + oid)) && ok;
            holder->definition(RoutingDefinitionPtr());
        }
        // The stubs go again: the graph is dropped with its full definitions.
        for (const auto& [graph, definition] : m_walk.uses)
            graph->definition(definition);
        return ok;
    }

private:
    bool claimOid(BuildContext& ctx, CourseOids& oids, uint32_t oid, const std::string& what, uint32_t& out) {
        out = oid;
        std::string holder;
        if (oids.claim(oid, what, holder))
            return true;
        return ctx.fail(m_file,
                        what + " has the oid " + std::to_string(oid) + ", which " + holder + " has already");
    }

    bool writeStream(BuildContext& ctx, const CountedPointer<AGNode>& root,
                     const std::filesystem::path& file) {
        Request message("Supervisor", "routing");
        try {
            IAGStreamRequest::streamIn(message, root);
        } catch (const IException& e) {
            return ctx.fail(m_file, std::string("cannot stream the graph: ") + e.message().c_str());
        }
        return writeBuiltFile(ctx, file, gzipMessage(message));
    }

    std::filesystem::path m_file;
    std::string m_stem;
    CountedPointer<IJoinNode> m_entry;
    RoutingWalk m_walk;
    uint32_t m_oid = 0;
};

// The curriculum classes the reader and the stream create by type name.
void registerRoutingFactories() {
    registerNodeFactories();
    registerActivityDefinitionFactories();
    registerCriteriaFactories();
    AGActionLoader::LoadFactories();
}

// [Supervisor] RuntimeFormatVersion of the source course.ini, when it is there, into the built course.ini.
bool copyRuntimeFormatVersion(BuildContext& ctx) {
    const std::filesystem::path sourceIni = ctx.source / "course.ini";
    ConfigFile source(routingText(sourceIni.string()), false);
    if (!source.keyExists("Supervisor", "RuntimeFormatVersion"))
        return true;
    const std::string text =
        source.findValue("Supervisor", "RuntimeFormatVersion", IVariant(""), false).toString().c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || value == 0 || value > 0xFFFFFFFFull)
        return ctx.fail(sourceIni,
                        "[Supervisor] RuntimeFormatVersion \"" + text +
                            "\" is no version number (1 to 4294967295, decimal or 0x hexadecimal)");
    ctx.courseIni->insert("Supervisor", "RuntimeFormatVersion", IVariant(routingText(std::to_string(value))));
    return true;
}

// routing/index.ini of a course without curricula, empty: the index is what tells the server that the
// routing step ran (a folder without it is no complete course). An index the step wrote stays.
bool writeEmptyIndex(BuildContext& ctx) {
    const std::filesystem::path index = ctx.routing() / "index.ini";
    std::error_code error;
    if (std::filesystem::exists(index, error))
        return true;
    std::ofstream out(index, std::ios::binary);
    out << "; The course has no curricula.\n";
    out.close();
    return out ? true : ctx.fail(index, "cannot write");
}

} // namespace

bool buildRouting(BuildContext& ctx) {
    if (!copyRuntimeFormatVersion(ctx))
        return false;
    // The criteria first: their faults come with their places, which the reader's own messages lack.
    if (!checkRoutingCriteria(ctx))
        return false;
    const std::filesystem::path sources = ctx.source / "routing";
    std::error_code error;
    if (!std::filesystem::is_directory(sources, error))
        return writeEmptyIndex(ctx); // a course without curricula
    std::vector<std::filesystem::path> files;
    for (const auto& entry : Platform::FolderEntries(sources, error))
        if (entry.is_regular_file() && entry.path().extension() == ".ini")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    registerRoutingFactories();

    bool ok = true;
    std::vector<std::unique_ptr<RoutingCurriculum>> curricula;
    for (const std::filesystem::path& file : files) {
        const std::string stem = file.stem().string();
        if (!routingStemUsable(stem)) {
            ok = ctx.fail(file, "a routing file's name is ASCII letters (a to z, A to Z), digits, '.', '_' "
                                "and '-' before \".ini\"");
            continue;
        }
        auto curriculum = std::make_unique<RoutingCurriculum>(file, stem);
        if (curriculum->read(ctx))
            curricula.push_back(std::move(curriculum));
        else
            ok = false;
    }
    if (!ok)
        return false;

    CourseOids oids;
    std::map<std::string, std::string> entryNames;
    for (const auto& curriculum : curricula) {
        ok = curriculum->assignOids(ctx, oids) && ok;
        ok = curriculum->checkAssets(ctx) && ok;
        std::string why;
        const std::string name = curriculum->entryName();
        if (!routingEntryNameUsable(name, why))
            ok = ctx.fail(curriculum->file(), "the entry point [main] " + why);
        else if (const auto [at, fresh] = entryNames.emplace(name, curriculum->file().filename().string());
                 !fresh)
            ok = ctx.fail(curriculum->file(), "the entry point is named \"" + name +
                                                  "\", as the entry point of " + at->second + " is");
    }
    if (!ok)
        return false;

    ConfigFile index(routingText((ctx.routing() / "index.ini").string()), true);
    for (const auto& curriculum : curricula)
        ok = curriculum->write(ctx, index) && ok;
    if (ok && !index.commit())
        return ctx.fail(ctx.routing() / "index.ini", "cannot write");
    return ok && writeEmptyIndex(ctx);
}

} // namespace coursebuild
