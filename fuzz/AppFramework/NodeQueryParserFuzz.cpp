// Fuzz target for the node query language: arbitrary text parsed into a query tree. Only
// NodeFinderParseException may leave the parser; a tree that parses is run from every node of a small scene
// and written, read back into a second tree parsed from the same text (its conditions removed) and written
// again: the two records must agree. A group nested beyond the parser's bound is a finding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AppFramework/Framework/Queries/NodeFinderParser.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

class QueryFuzzFile : public FileBase {
public:
    using FileBase::FileBase;
    ISceneGNode* GetGlobalReference(const QXString<char>* name) override {
        return name == UniqueString::Get("Contents") ? GetContentNode() : nullptr;
    }
};

// Scene { Content { A { B { Leaf }, S(switch) { C } }, D } }, made once and kept.
struct QueryFuzzScene {
    QueryFuzzScene() {
        auto* content = new MGroup("Content");
        file.InsertChild(content, -1);
        file.SetContentNode(content);
        auto* a = new MGroup("A");
        auto* b = new MGroup("B");
        auto* s = new ISwitchNode("S");
        auto* d = new MGroup("D");
        d->SetVisible(false);
        content->InsertChild(a, -1);
        content->InsertChild(d, -1);
        a->InsertChild(b, -1);
        a->InsertChild(s, -1);
        b->InsertChild(new ISceneGNode("Leaf"), -1);
        s->InsertChild(new ISceneGNode("C"), -1);
        nodes = {&file, content, a, b, s, d, b->GetChildren()[0], s->GetChildren()[0]};
    }
    ISceneGraphFactory factory;
    QueryFuzzFile file{"Scene"};
    std::vector<ISceneGNode*> nodes;
};

int groupDepth(const nodeFinderOpBase* op) {
    const auto* group = dynamic_cast<const nodeFinderOpGroup*>(op);
    if (group == nullptr)
        return 0;
    int deepest = 0;
    for (const nodeFinderOpBase* inner : group->m_ops) {
        const int d = groupDepth(inner);
        deepest = d > deepest ? d : deepest;
    }
    return deepest + 1;
}

// Reading appends conditions: a tree of the same shape without them reads back to the tree written.
void clearConditions(nodeFinderOpBase* op) {
    if (auto* group = dynamic_cast<nodeFinderOpGroup*>(op))
        for (nodeFinderOpBase* inner : group->m_ops)
            clearConditions(inner);
    if (auto* withConditions = dynamic_cast<nodeFinderOpWithConditions*>(op))
        withConditions->m_conditions.clear();
}

ByteString writeQuery(NodeFinder& finder) {
    MemStorage out(true);
    finder.Write(nullptr, out);
    return out.m_buffer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static QueryFuzzScene scene;
    const QXString<char> text(reinterpret_cast<const char*>(bytes), size);
    NodeFinderParser parser;
    NodeFinder* finder = nullptr;
    try {
        finder = parser.Parse(text.c_str());
    } catch (const NodeFinderParser::NodeFinderParseException&) {
        return 0;
    }
    // The root and at most kMaxGroupNesting groups inside it.
    if (groupDepth(finder) > NodeFinderParser::kMaxGroupNesting + 1)
        __builtin_trap();
    for (ISceneGNode* start : scene.nodes)
        finder->Find(start);

    const ByteString first = writeQuery(*finder);
    NodeFinder* again = parser.Parse(text.c_str());
    clearConditions(again);
    try {
        MemStorage in(first, false);
        again->Read(nullptr, in);
        if (in.Remaining() != 0)
            __builtin_trap();
    } catch (const IException&) {
        __builtin_trap();
    }
    if (writeQuery(*again) != first)
        __builtin_trap();
    delete again;
    delete finder;
    return 0;
}
