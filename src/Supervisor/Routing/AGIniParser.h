// AGIniParser: builds curriculum from a routing definition file (INI text): from one named section, a node of
// the activity graph with everything reachable from it, or a graph definition with its start points. Each
// import makes a reader on the stack, builds and drops the reader. Sections referred to many times are built
// once and shared (information sections excepted), which also lets followers form cycles. Every error and
// warning met is recorded; a node import with any recorded message fails as a whole.
//
// Followers (of activities, graph nodes, joins and rules) are resolved from a work list once the node that
// names them is built, so a long chain of activities does not deepen the stack. Graph definitions nested
// through start points are built as they are met, at most kMaxDefinitionDepth deep. A section's "include"
// value is a relative path below the routing file's directory; include chains are bounded and a chain that
// returns to a file and section already on it is an error.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <map>

#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Supervisor/Model/IDecisionNode.h"
#include "Utils/Config/ReadOnlyMergedConfigFile.h"

class AGIniParser {
public:
    using String = QXString<char>;

    // How deeply graph definitions nest through start points before the reader refuses the next level.
    static constexpr int kMaxDefinitionDepth = 64;
    // The longest chain of includes a section may go through.
    static constexpr size_t kMaxIncludeChain = 32;

    // The node of `section` with everything reachable from it; null when the file does not exist, when any
    // error or warning was recorded, or when an IException was raised while building.
    static CountedPointer<AGNode> importIni(const String& file, const String& section);
    // Reads `section` as a graph definition: true with the definition in `definition` when one was built
    // (recorded messages do not make it fail); false, leaving `definition`, when the file does not exist, no
    // definition was built or an IException was raised.
    static bool importIni(const String& file, const String& section,
                          CountedPointer<IActivityGraphDefinition>& definition);

    explicit AGIniParser(const String& file);
    virtual ~AGIniParser();

    // Replaces the first occurrence of `what` in `text` by `with`; false when there is none (an empty `what`
    // is found at the start).
    static bool replaceFirstWith(String& text, const String& what, const String& with);

    // The building operations, one per kind of section. Each reads the section (through includes) unless the
    // cache holds it.
    void AssignAGNode(const String& section, CountedPointer<AGNode>& node);
    void AssignAGNode(const String& section, CountedPointer<AGNode>& node, VDictionary& dict);
    void AssignAGDef(const String& section, CountedPointer<IActivityGraphDefinition>& definition);
    void AssignActDef(const String& section, CountedPointer<IActivityDefinition>& definition);
    void AssignRule(const String& section, CountedPointer<ResultSet>& rule);
    void AssignRule(const String& section, CountedPointer<ResultSet>& rule, VDictionary& dict);
    void AssignActInfo(const String& section, CountedPointer<IActivityInformation>& info);
    void AssignActInfo(const String& section, CountedPointer<IActivityInformation>& info, VDictionary& dict);
    void AssignAssetAware(const String& section, MAssetAware& aware, VDictionary& dict);
    CountedPointer<IJoinNode> makeDefaultStartNode();

    // Resolves every follower still waiting on the work list.
    void resolveFollowers();
    // Drops the followers of every node built, so that a failed import leaves no cycle behind.
    void unhookBuiltNodes();

    const std::list<String>& messages() const noexcept { return m_messages; }

protected:
    void AssignAG(const String& section, IActivityGraph& graph, VDictionary& dict);
    void AssignAct(const String& section, IActivity& activity, VDictionary& dict);
    void AssignDecision(const String& section, IDecisionNode& decision, VDictionary& dict);
    void AssignJoin(const String& section, IJoinNode& join, VDictionary& dict);

private:
    enum class SectionKind { kNode, kInformation, kOther };
    enum class Found { kSection, kMissing, kIncludeFailed };
    enum class FollowerOf { kActivity, kJoin, kRule };
    struct PendingFollower {
        FollowerOf kind;
        CountedPointer<MAssetAware> owner; // the activity, graph or join node, or the decision result
        String followerSection;
    };

    // Steps 2 to 4 of reading a section: finds it (following includes) and copies it into `dict`.
    Found readSection(const String& section, SectionKind kind, VDictionary& dict);
    void addPending(FollowerOf kind, MAssetAware& owner, const String& section);
    CountedPointer<CountedBody> cached(const String& section) const;

    void recordError(const String& text, bool log, const char* function);
    void recordWarning(const String& text, bool log, const char* function);
    // The value of `key` in `dict` as text (empty when absent), markers replaced when `markers`.
    String value(const VDictionary& dict, const char* key, const String& section, bool markers) const;
    static bool has(const VDictionary& dict, const char* key);
    String withMarkers(String text, const String& section) const;

    ReadOnlyMergedConfigFile m_file;
    String m_fileName;
    std::map<String, CountedPointer<CountedBody>> m_cache;
    std::list<String> m_messages;
    int32_t m_errorCount = 0;
    int32_t m_warningCount = 0;
    String m_baseDir;
    std::deque<PendingFollower> m_pending;
    int m_definitionDepth = 0;
};
