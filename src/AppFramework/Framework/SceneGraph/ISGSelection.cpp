/*
 * Keeps the list of nodes a command acts on, as plain pointers in the order they were added,
 * beside a list of (reference, node) pairs. The two lists are independent: adding or removing a
 * node does not touch the pairs. Add refuses null and duplicates by asking DoesContain, a linear
 * search by address. The file base is taken from the first node that yields one and stays until
 * Clone replaces the contents.
 */
#include "AppFramework/Framework/SceneGraph/ISGSelection.h"

#include <algorithm>

#include "AppFramework/Framework/SceneGraph/MGroup.h"

ISGSelection::ISGSelection(ISceneGNode* node, bool children) {
    if (node == nullptr)
        return;
    m_pFileBase = node->GetSceneOrAssetBag();
    if (!children) {
        m_nodes.push_back(node);
    } else if (MGroup* group = node->GetGroupInterface()) {
        m_nodes = group->GetChildren();
    }
}

// The sender base is default-constructed rather than copied, so nothing it holds in `other`
// carries over.
ISGSelection::ISGSelection(const ISGSelection& other)
    : MNotificationSender(), m_references(other.m_references), m_pFileBase(other.m_pFileBase) {
    for (ISceneGNode* node : other.m_nodes)
        if (node != nullptr)
            m_nodes.push_back(node);
}

ISGSelection::~ISGSelection() {
    m_nodes.clear();
    m_references.clear();
    m_pFileBase = nullptr;
}

// A node whose Clone answers null is left out, as the base class does, so the result can be
// shorter than `other`. The file base comes from the copies, not from `other`, and stays null
// while no copy yields one.
ISGSelection& ISGSelection::Clone(const ISGSelection& other) {
    // Without this test the clear below would empty the very list about to be copied.
    if (&other == this)
        return *this;
    m_nodes.clear();
    m_references.clear();
    m_pFileBase = nullptr;
    for (ISceneGNode* node : other.m_nodes) {
        if (node == nullptr)
            continue;
        ISceneGNode* copy = node->Clone();
        if (copy == nullptr)
            continue;
        if (copy->IsActive())
            copy->onActiveTraversal(false);
        m_nodes.push_back(copy);
        if (m_pFileBase == nullptr)
            m_pFileBase = copy->GetSceneOrAssetBag();
    }
    return *this;
}

bool ISGSelection::Add(ISceneGNode* node) {
    if (node == nullptr || DoesContain(node))
        return false;
    m_nodes.push_back(node);
    if (m_pFileBase == nullptr)
        m_pFileBase = node->GetSceneOrAssetBag();
    return true;
}

bool ISGSelection::DoesContain(const ISceneGNode* node) const {
    return std::find(m_nodes.begin(), m_nodes.end(), node) != m_nodes.end();
}

// The file base is kept even when the last node goes, and a later Add does not replace it unless
// it is null.
bool ISGSelection::Remove(ISceneGNode* node) {
    auto it = std::find(m_nodes.begin(), m_nodes.end(), node);
    if (it == m_nodes.end())
        return false;
    m_nodes.erase(it);
    return true;
}

bool ISGSelection::AddReference(INodeReference* reference, ISceneGNode* node) {
    if (reference == nullptr || node == nullptr)
        return false;
    // Only the exact pair counts as a duplicate; one reference may be listed with several nodes.
    const std::pair<INodeReference*, ISceneGNode*> pair(reference, node);
    if (std::find(m_references.begin(), m_references.end(), pair) != m_references.end())
        return false;
    m_references.push_back(pair);
    return true;
}

bool ISGSelection::DoesIndirectlyContain(const ISceneGNode* node) const {
    for (const ISceneGNode* n = node; n != nullptr; n = n->GetParent())
        if (DoesContain(n))
            return true;
    return false;
}

void ISGSelection::ForEach(bool (*fn)(ISceneGNode*, void*), void* data) {
    const size_t end = m_nodes.size();
    // `end` keeps appended nodes out, and the test against the current size keeps the index valid
    // when `fn` removes some. With 3 nodes, if the first call removes two, the size is 1 and the
    // loop stops at i = 1.
    for (size_t i = 0; i < end && i < m_nodes.size(); ++i)
        if (!fn(m_nodes[i], data))
            break;
}

void ISGSelection::ForEachReference(bool (*fn)(INodeReference*, ISceneGNode*)) {
    const size_t end = m_references.size();
    for (size_t i = 0; i < end && i < m_references.size(); ++i)
        if (!fn(m_references[i].first, m_references[i].second))
            break;
}
