// Group.searchForDescendant(-1, name) called from a script (javac-compiled, run through RunMethod) over a
// tree of 9,841 nodes, 8 levels below the root, the name at the last node in depth-first order, against a bare
// recursive walk comparing the interned names of the same tree, in the same run.
#include <benchmark/benchmark.h>

#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "Interp/Classes/JClass.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/ScriptBench.h"
#include "Net/Transport/NetApp.h"
#include "Support/BenchRatios.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"

namespace {

const char* const kSearchBenchJava = R"(
import com.orrindal.Group;

public class SearchBench {
    static int run(int root) { return Group.searchForDescendant(root, -1, "needle"); }
}
)";

// Three children per group, 8 levels: 3 + 9 + ... + 6561 = 9,840 nodes below the root.
constexpr int kBranching = 3;
// Must be at least 1: buildTree stops when level + 1 equals it, which never happens with 0.
constexpr int kLevels = 8;

// Fills a group that lies `level` levels below the root. At levels 0 to 6 the children are groups,
// filled in turn; at level 7, where 7 + 1 = 8, they are plain nodes. That makes 3,279 groups and
// 6,561 leaves. Each leaf overwrites `last`, so the caller is left with the one made last.
void buildTree(MGroup* group, int level, ISceneGNode*& last) {
    for (int i = 0; i < kBranching; ++i) {
        if (level + 1 == kLevels) {
            auto* leaf = new ISceneGNode("leaf");
            group->InsertChild(leaf, -1);
            last = leaf;
        } else {
            auto* child = new MGroup("group");
            group->InsertChild(child, -1);
            buildTree(child, level + 1, last);
        }
    }
}

struct SearchTree {
    MGroup root{"root"};
    SearchTree() {
        ISceneGNode* last = nullptr;
        buildTree(&root, 0, last);
        // One node alone gets this name. It goes through UniqueString because walk compares name
        // pointers, not characters.
        last->ChangeName(UniqueString::Get("needle"));
    }
};

// Built on the first call and then kept, so both benchmarks search the same nodes and no timed
// loop pays for building them.
SearchTree& searchTree() {
    static SearchTree tree;
    return tree;
}

// Compiles the script on the first call only; the benchmark library may enter the function several
// times to settle the iteration count, and later entries reuse the result.
benchscript::CompiledScript& searchBenchSetup() {
    static benchscript::CompiledScript script("searchBench", "SearchBench", kSearchBenchJava,
                                              {"SearchBench", "kex/lang/Object", "kex/lang/String",
                                               "com/orrindal/Group", "com/orrindal/Node", "com/orrindal/Rect",
                                               "com/orrindal/NativeResource"});
    return script;
}

void BM_ScriptSearchForDescendant(benchmark::State& state) {
    AppLog::setMaxLogLevel(-1);
    NetApp::sm_usePackFiles = true;
    if (!searchBenchSetup().ok) {
        state.SkipWithError("javac or the converter failed");
        return;
    }
    Interpreter machine;
    JClass* cls = benchscript::loadScriptClass(machine, "SearchBench");
    if (cls == nullptr) {
        state.SkipWithError("the script class did not load");
        return;
    }
    const int32_t root = machine.m_native->m_resources.getHandle(&searchTree().root, ScriptHandles::kNode);
    const QXString<char>* run = UniqueString::Get("run");
    const QXString<char>* types = UniqueString::Get("I");
    int found = 0;
    for (auto _ : state) {
        found = machine.RunMethod(cls, 0, run, types, {root}, true).toInt32();
        // The collector frees the name Strings the run made (nothing roots them).
        machine.m_allocatedSinceCollect = true;
        // Inside the timed loop, so the script's time includes this call after each search.
        machine.Collect();
    }
    // Handle 0 counts as not found. `found` holds the result of the last iteration alone.
    if (found == 0)
        state.SkipWithError("the script found nothing");
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_ScriptSearchForDescendant)->Unit(benchmark::kMicrosecond);

// Returns the first match in depth-first order, testing a child before what lies below it, or
// null. The starting group's own name is not compared. `name` must come from UniqueString::Get:
// equal text at another address would not match.
const ISceneGNode* walk(const MGroup& group, const QXString<char>* name) {
    for (const ISceneGNode* child : group.GetChildren()) {
        if (child->GetName() == name)
            return child;
        if (const MGroup* inner = const_cast<ISceneGNode*>(child)->GetGroupInterface())
            if (const ISceneGNode* found = walk(*inner, name))
                return found;
    }
    return nullptr;
}

void BM_BareRecursiveNameWalk(benchmark::State& state) {
    const MGroup& root = searchTree().root;
    const QXString<char>* name = UniqueString::Get("needle");
    for (auto _ : state)
        benchmark::DoNotOptimize(walk(root, name));
}
BENCHMARK(BM_BareRecursiveNameWalk)->Unit(benchmark::kMicrosecond);

const benchratio::Pair searchBenchPair("BM_ScriptSearchForDescendant", "BM_BareRecursiveNameWalk");

} // namespace
