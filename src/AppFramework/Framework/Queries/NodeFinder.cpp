/*
 * Evaluates, stores and reloads the trees of operations that look up one scene node from another.
 * A search enters through the outermost group, which hands the start node to its operations; these
 * walk up parents, search down through group children, or ask the file or the node itself. The
 * ancestor and child searches share the condition test, and null means that nothing was found.
 * Records carry no type tag, so each Read must take its fields in the order the matching Write put
 * them out.
 */
#include "AppFramework/Framework/Queries/NodeFinder.h"

#include <cstring>
#include <deque>

#include "AppFramework/Framework/Properties/IProperty.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IClassDescription.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/UniqueString.h"

namespace {

// Byte-by-byte order of two texts; a prefix sorts before the longer text.
int compareQueryTexts(const QXString<char>& a, const QXString<char>& b) {
    // The order is that of characters, not of numbers: "10" sorts before "9" because '1' is less
    // than '9'. For "ab" and "abc" the two common bytes are equal, so the lengths decide and the
    // result is -1.
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    const int c = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
    if (c != 0)
        return c < 0 ? -1 : 1;
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Conditions stored per operation are counted in one byte.
constexpr size_t kMaxStoredFinderConditions = 255;

} // namespace

bool nodeFinderCondition::meetsCondition(ISceneGNode* node) const {
    if (node == nullptr)
        return false;
    if (m_property == "NodeType") {
        // Only equality is tested here, whatever the operator says.
        const char* typeName = ISceneGNode::NodeTypeToString(node->GetType());
        return m_value == IVariant(QXString<char>(typeName != nullptr ? typeName : ""));
    }
    // Names other than "NodeType" go through the property table. An unknown name, or a node that
    // yields no value for it, fails the condition even under kNotEqual.
    const _data_member_info* info = IClassDescription::GetPropertyInfo(UniqueString::Get(m_property.c_str()));
    if (info == nullptr)
        return false;
    IPropertyList values;
    node->Get(info, values, ISceneGNode::kValueAsHeld);
    if (values.empty())
        return false;
    const int order = compareQueryTexts(values.front().value.toString(), m_value.toString());
    switch (m_op) {
    case kEqual:
        return order == 0;
    case kNotEqual:
        return order != 0;
    case kLess:
        return order < 0;
    case kLessOrEqual:
        return order <= 0;
    case kGreater:
        return order > 0;
    case kGreaterOrEqual:
        return order >= 0;
    }
    // Reached when the operator byte that was read matches none of the six values; such a
    // condition is met by no node.
    return false;
}

void nodeFinderCondition::Write(FileBase*, Storage& out) const {
    // The operator takes one byte and the value is reduced to its text, so the value's original
    // type is not kept.
    out << m_property << static_cast<unsigned char>(static_cast<uint32_t>(m_op) & 0xFF) << m_value.toString();
}

void nodeFinderCondition::Read(FileBase*, Storage& in) {
    unsigned char op = 0;
    QXString<char> text;
    in >> m_property >> op >> text;
    m_op = static_cast<LogicalOps>(op);
    m_value = IVariant(text);
}

bool nodeFinderOpWithConditions::meetsConditions(ISceneGNode* node) const {
    for (const nodeFinderCondition& condition : m_conditions)
        if (!condition.meetsCondition(node))
            return false;
    // Without conditions the loop does not run and any node is accepted.
    return true;
}

void nodeFinderOpWithConditions::Write(FileBase* file, Storage& out) {
    // The count is capped before it is narrowed to a byte, and the loop writes exactly that many
    // records. With 300 conditions, 255 is stored and the first 255 follow; a plain cast would
    // store 44 and leave the reader out of step.
    const size_t count =
        m_conditions.size() < kMaxStoredFinderConditions ? m_conditions.size() : kMaxStoredFinderConditions;
    out << static_cast<unsigned char>(count);
    for (size_t i = 0; i < count; ++i)
        m_conditions[i].Write(file, out);
}

void nodeFinderOpWithConditions::Read(FileBase* file, Storage& in) {
    unsigned char count = 0;
    in >> count;
    // At most 255 conditions, each read whole before it is kept.
    for (unsigned i = 0; i < count; ++i) {
        nodeFinderCondition condition;
        condition.Read(file, in);
        m_conditions.push_back(std::move(condition));
    }
}

// Climbs m_minDepth levels first, then tests one node per level. With match number 2 and depths 1
// to 3, it tests the parent, grandparent and great-grandparent and returns the second that meets
// the conditions. A minimum depth of 0 includes the start node itself.
ISceneGNode* nodeFinderOpAncestor::Find(ISceneGNode* start) {
    if (start == nullptr || m_minDepth < 0)
        return nullptr;
    ISceneGNode* node = start;
    for (int32_t i = 0; i < m_minDepth && node != nullptr; ++i)
        node = node->GetParent();
    int32_t matches = 0;
    // The level is 64 bits wide because m_maxDepth may be 2147483647, and a 32-bit counter would
    // overflow when stepping past it.
    for (int64_t level = m_minDepth; level <= m_maxDepth && node != nullptr; ++level) {
        if (meetsConditions(node) && ++matches == m_matchNumber)
            return node;
        node = node->GetParent();
    }
    return nullptr;
}

void nodeFinderOpAncestor::Write(FileBase* file, Storage& out) {
    nodeFinderOpWithConditions::Write(file, out);
    out << m_matchNumber << m_minDepth << m_maxDepth;
}

void nodeFinderOpAncestor::Read(FileBase* file, Storage& in) {
    nodeFinderOpWithConditions::Read(file, in);
    in >> m_matchNumber >> m_minDepth >> m_maxDepth;
}

// Each queue entry carries the number of matches on its own path, so matches in sibling branches
// do not add up. With match number 2, two matching children of the start are both passed over,
// while a matching child below either of them is returned.
ISceneGNode* nodeFinderOpChild::Find(ISceneGNode* start) {
    struct Entry {
        ISceneGNode* node;
        int64_t depth;
        int32_t count;
    };
    if (start == nullptr)
        return nullptr;
    std::deque<Entry> queue{{start, 0, 0}};
    while (!queue.empty()) {
        Entry entry = queue.front();
        queue.pop_front();
        // Nodes above the minimum depth are not tested or counted, but their children are still
        // queued below.
        if (entry.depth >= m_minDepth && meetsConditions(entry.node)) {
            ++entry.count;
            if (entry.count == m_matchNumber)
                return entry.node;
        }
        // Children inherit the count after this node was tested. Nodes without a group interface
        // end their branch.
        if (MGroup* group = entry.node->GetGroupInterface())
            for (ISceneGNode* child : group->GetChildren())
                queue.push_back({child, entry.depth + 1, entry.count});
    }
    return nullptr;
}

void nodeFinderOpChild::Write(FileBase* file, Storage& out) {
    nodeFinderOpWithConditions::Write(file, out);
    out << m_matchNumber << m_minDepth << m_maxDepth;
}

void nodeFinderOpChild::Read(FileBase* file, Storage& in) {
    nodeFinderOpWithConditions::Read(file, in);
    in >> m_matchNumber >> m_minDepth >> m_maxDepth;
}

ISceneGNode* nodeFinderOpGlobal::Find(ISceneGNode* start) {
    if (start == nullptr)
        return nullptr;
    FileBase* file = start->GetFileBase();
    return file != nullptr ? file->GetGlobalReference(UniqueString::Get(m_refName.c_str())) : nullptr;
}

void nodeFinderOpGlobal::Write(FileBase*, Storage& out) {
    out << m_refName;
}

void nodeFinderOpGlobal::Read(FileBase*, Storage& in) {
    in >> m_refName;
}

ISceneGNode* nodeFinderOpPath::Find(ISceneGNode* start) {
    return start != nullptr ? start->GetNodeFromPath(m_path) : nullptr;
}

void nodeFinderOpPath::Write(FileBase*, Storage& out) {
    out << m_path;
}

void nodeFinderOpPath::Read(FileBase*, Storage& in) {
    in >> m_path;
}

nodeFinderOpGroup::~nodeFinderOpGroup() {
    while (!m_ops.empty()) {
        delete m_ops.back();
        m_ops.pop_back();
    }
}

ISceneGNode* nodeFinderOpGroup::Find(ISceneGNode* start) {
    if (m_mode == 0) {
        // Each result becomes the next start, and the first null ends the sequence, so later
        // operations do not run.
        ISceneGNode* node = start;
        for (nodeFinderOpBase* op : m_ops) {
            node = op->Find(node);
            if (node == nullptr)
                return nullptr;
        }
        return node;
    }
    // This test is needed for alternatives, since the loop below would answer null for an empty
    // group.
    if (m_ops.empty())
        return start;
    for (nodeFinderOpBase* op : m_ops)
        if (ISceneGNode* found = op->Find(start))
            return found;
    return nullptr;
}

void nodeFinderOpGroup::Write(FileBase* file, Storage& out) {
    out << m_mode;
    for (nodeFinderOpBase* op : m_ops)
        op->Write(file, out);
}

void nodeFinderOpGroup::Read(FileBase* file, Storage& in) {
    in >> m_mode;
    // The tree must already hold the same operations in the same order as when it was written;
    // otherwise the following fields are read as the wrong ones.
    for (nodeFinderOpBase* op : m_ops)
        op->Read(file, in);
}
