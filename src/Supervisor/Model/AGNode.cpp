/*
 * Holds the state and default answers shared by all curriculum nodes, the thread's numbering of
 * nodes, and the release of long follower chains. Fields are read and written under the mutex that
 * comes with the asset-aware part. To write a graph, its nodes are first entered with AddNode,
 * after which PutNode turns references to them into keys; on reading, GetNode turns keys back into
 * nodes.
 */
#include "Supervisor/Model/AGNode.h"

#include <vector>

#include "Net/Wire/Request.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

ModelFixupMap<CountedPointer<AGNode>> AGNodeFactory::sm_fixup;

AGNode& AGNode::operator=(const AGNode& other) {
    if (this == &other)
        return *this;
    // The fields go through locals so that the two node locks are never held together; two threads
    // assigning a pair of nodes to each other cannot deadlock.
    uint32_t oid;
    String type;
    String name;
    uint32_t userId;
    {
        QX::MutexLock hold(other.mutex());
        oid = other.m_oid;
        type = other.m_type;
        name = other.m_name;
        userId = other.m_userId;
    }
    QX::MutexLock hold(mutex());
    m_oid = oid;
    m_type = type;
    m_name = name;
    m_userId = userId;
    return *this;
}

void AGNode::streamIn(Request& r) const {
    QX::MutexLock hold(mutex());
    r << m_name << static_cast<unsigned>(m_oid);
    MAssetAware::streamIn(r);
}

void AGNode::streamOut(Request& r) {
    QX::MutexLock hold(mutex());
    unsigned oid = 0;
    r >> m_name >> oid;
    m_oid = oid;
    MAssetAware::streamOut(r);
}

AGNode::String AGNode::assetGroupName() const {
    QX::MutexLock hold(mutex());
    return m_name.empty() ? m_type : m_name;
}

// The base takes no followers and reports false; a node type that can have them overrides this and
// RemoveFollower.
bool AGNode::AddFollower(const CountedPointer<AGNode>&) {
    return false;
}

bool AGNode::RemoveFollower(const CountedPointer<AGNode>&) {
    return false;
}

void AGNode::forgetOids() {
    QX::MutexLock hold(mutex());
    m_oid = 0;
}

// These four answer false until a subclass overrides them. AGStreamBridge::wrap chooses the kind
// of handle from them.
bool AGNode::isJoin() const {
    return false;
}

bool AGNode::isDecision() const {
    return false;
}

bool AGNode::isActivity() const {
    return false;
}

bool AGNode::isGraphNode() const {
    return false;
}

void AGNode::UserId(unsigned userId) {
    QX::MutexLock hold(mutex());
    m_userId = userId;
}

unsigned AGNode::UserId() const {
    QX::MutexLock hold(mutex());
    return m_userId;
}

const AGNode::String& AGNode::type() const {
    QX::MutexLock hold(mutex());
    return m_type;
}

const AGNode::String& AGNode::name() const {
    QX::MutexLock hold(mutex());
    return m_name;
}

void AGNode::SetName(const String& name) {
    QX::MutexLock hold(mutex());
    m_name = name;
}

void AGNode::SetNodeId(unsigned oid) {
    QX::MutexLock hold(mutex());
    m_oid = oid;
}

unsigned AGNode::NodeId() const {
    QX::MutexLock hold(mutex());
    return m_oid;
}

namespace {
struct NodeReleaseQueue {
    std::vector<CountedPointer<AGNode>> pending;
    bool draining = false;
};
} // namespace

void AGNode::releaseLater(CountedPointer<AGNode>&& follower) {
    if (!follower)
        return;
    thread_local NodeReleaseQueue queue;
    // Queued before the draining test, so a nested call just leaves its node for the loop already
    // running. With a chain of nodes 1, 2, 3, dropping 1 queues 2 and returns, then dropping 2
    // queues 3, and the stack stays flat.
    queue.pending.push_back(std::move(follower));
    if (queue.draining)
        return;
    queue.draining = true;
    while (!queue.pending.empty()) {
        // Dropping the last reference runs a destructor that may queue more followers; they are released by
        // this loop, not by nested calls.
        CountedPointer<AGNode> next = std::move(queue.pending.back());
        // Removed before the reference is dropped, because the destructor may push onto this same
        // vector.
        queue.pending.pop_back();
        next = nullptr;
    }
    queue.draining = false;
}

AGNodeFactory::NodeMap& AGNodeFactory::GetThreadFixupMap() {
    return sm_fixup.GetThreadFixupMap();
}

unsigned AGNodeFactory::AddNode(const CountedPointer<AGNode>& node) {
    if (!node)
        return 0;
    const uint32_t key = sm_fixup.getFixupMapKey(node.get());
    sm_fixup.addToFixupMap(key, node);
    return key;
}

unsigned AGNodeFactory::PutNode(const CountedPointer<AGNode>& node) {
    if (!node)
        return 0;
    const uint32_t key = sm_fixup.getFixupMapKey(node.get());
    // Having a key does not prove that the node was entered, so the table itself is checked. A
    // follower missing here was never passed to AddNode on this thread since the tables were last
    // cleaned.
    if (sm_fixup.findInFixupMap(key))
        return key;
    QX_LOG(AppLog::kEmergency, "Supervisor", "AGNodeFactory", "PutNode",
           "IMMEDIATE ACTION REQUIRED. AGNode with oid = "
               << node->NodeId() << " and name = '" << node->name()
               << "' not put in list of child nodes, but found in followers some how!\nPOSSIBLE DATABASE "
                  "CORRUPTION.");
    throw IException(IException::kCurriculumData, "AGNodeFactory::PutNode failed! Possible DB corruption.");
}

void AGNodeFactory::GetNode(unsigned key, CountedPointer<AGNode>& node) {
    if (key == 0) {
        node = nullptr;
        return;
    }
    // operator[] adds an empty entry for an unknown key, which gives null rather than an
    // exception.
    node = sm_fixup.GetThreadFixupMap()[key];
}

void AGNodeFactory::CleanThreadFixupMap() {
    sm_fixup.CleanThreadFixupMap();
}

void AGNodeFactory::CleanupFixupMaps() {
    sm_fixup.CleanupFixupMaps();
}

Request& operator<<(Request& r, const CountedPointer<AGNode>& node) {
    if (node)
        r << node->type();
    return r;
}

// Creates the node only; its fields have to be read by a separate streamOut call. An unregistered
// type name throws and leaves the caller's pointer as it was.
Request& operator>>(Request& r, CountedPointer<AGNode>& node) {
    QXString<char> type;
    r >> type;
    node = AGenericFactory<AGNode, AGNodeFactory>::Create(type);
    return r;
}
