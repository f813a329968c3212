// AGStreamBridge: the curriculum engine's graph streaming behind the streaming service that lower layers (the
// resource supervisor client) call through Supervisor/Api. A node read is handed out as an Api node that
// holds the engine's node: a graph node as an agapi::IActivityGraph, a join as an agapi::IJoinNode, any other
// node as an agapi::AGNode, each named after it. Writing takes such a handle and streams the node it holds.
#pragma once

#include "Supervisor/Api/ActivityGraph.h"
#include "Supervisor/Model/AGNode.h"

class AGStreamBridge : public agapi::AGStreamService {
public:
    // Installs the process-wide bridge (the engine's start-up calls it); uninstall restores the null service.
    static void install();
    static void uninstall();

    // The Api handle of an engine node (null for null).
    static CountedPointer<agapi::AGNode> wrap(const CountedPointer<AGNode>& node);
    // The engine node an Api handle holds; IException 9218 for an Api node that is no handle of this bridge.
    static CountedPointer<AGNode> unwrap(const agapi::AGNode* node);

    void streamIn(Request& r, const CountedPointer<agapi::AGNode>& root) override;
    void streamOut(Request& r, CountedPointer<agapi::AGNode>& root) override;
    void streamOut(Storage& s, CountedPointer<agapi::AGNode>& root) override;
};
