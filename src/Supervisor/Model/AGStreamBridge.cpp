/*
 * Lets lower layers stream curriculum graphs without knowing the engine's node classes. Reading
 * wraps the engine's root node in an Api handle, and writing unwraps such a handle and streams the
 * node inside. install must run before the service reaches this bridge.
 */
#include "Supervisor/Model/AGStreamBridge.h"

#include "Supervisor/Model/IAGStreamRequest.h"
#include "Utils/Values/IException.h"

namespace {

// What every handle answers: the engine node it stands for.
class AGStreamHeldNode {
public:
    virtual ~AGStreamHeldNode() = default;
    virtual const CountedPointer<AGNode>& held() const = 0;
};

// Deriving from both the Api class and AGStreamHeldNode lets unwrap find the engine node whichever
// Api class was chosen. The counted pointer keeps that node alive as long as the handle.
template <class ApiNode> class AGStreamHandle : public ApiNode, public AGStreamHeldNode {
public:
    explicit AGStreamHandle(const CountedPointer<AGNode>& node) : ApiNode(node->name()), m_node(node) {}
    const CountedPointer<AGNode>& held() const override { return m_node; }

private:
    CountedPointer<AGNode> m_node;
};

AGStreamBridge s_agStreamBridge;

} // namespace

void AGStreamBridge::install() {
    agapi::AGStreamService::install(&s_agStreamBridge);
}

void AGStreamBridge::uninstall() {
    agapi::AGStreamService::install(nullptr);
}

CountedPointer<agapi::AGNode> AGStreamBridge::wrap(const CountedPointer<AGNode>& node) {
    if (!node)
        return CountedPointer<agapi::AGNode>();
    if (node->isGraphNode())
        return CountedPointer<agapi::AGNode>(new AGStreamHandle<agapi::IActivityGraph>(node));
    // A join that is also a decision falls through to the plain handle.
    if (node->isJoin() && !node->isDecision())
        return CountedPointer<agapi::AGNode>(new AGStreamHandle<agapi::IJoinNode>(node));
    return CountedPointer<agapi::AGNode>(new AGStreamHandle<agapi::AGNode>(node));
}

CountedPointer<AGNode> AGStreamBridge::unwrap(const agapi::AGNode* node) {
    if (!node)
        return CountedPointer<AGNode>();
    // A cast between unrelated bases, which succeeds only for objects that derive from both, as
    // the handles do.
    const auto* handle = dynamic_cast<const AGStreamHeldNode*>(node);
    if (!handle)
        throw IException(IException::kCurriculumData,
                         "AGStreamBridge: the node was not made by the curriculum engine's streaming");
    return handle->held();
}

void AGStreamBridge::streamIn(Request& r, const CountedPointer<agapi::AGNode>& root) {
    IAGStreamRequest::streamIn(r, unwrap(root.get()));
}

void AGStreamBridge::streamOut(Request& r, CountedPointer<agapi::AGNode>& root) {
    // Read into a local first, so root keeps its old value if the read throws.
    CountedPointer<AGNode> read;
    IAGStreamRequest::streamOut(r, read);
    root = wrap(read);
}

void AGStreamBridge::streamOut(Storage& s, CountedPointer<agapi::AGNode>& root) {
    CountedPointer<AGNode> read;
    IAGStreamStorage::streamOut(s, read);
    root = wrap(read);
}
