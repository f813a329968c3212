// Fuzz target for the curriculum model's stream readers: criteria trees, definition references (activity
// definitions with their asset keys and actions) and the asset-aware part of nodes (aliases, values, asset
// keys, parameters), read in turn from a whole message under one fixup guard, so that definitions are shared
// by number; then a node of any registered kind (its type name, then its name, oid, asset-aware part and the
// fields of its kind), which is entered into the thread's node numbering so that graph definitions read
// later resolve their start points to it. Every criteria tree read is printed, sized, asked for its assets,
// written back and evaluated; every definition is asked whether it is ready; graph definitions list their
// nodes and look up start points; nodes are cloned and asked for their followers. Only IException may leave
// the reading.
//
// Input: a whole message, read as criteria, definition, asset-aware part, node, criteria, ... until the data
// ends or an exception stops it.
#include <cstddef>
#include <cstdint>

#include "Net/Wire/Request.h"
#include "Res/Assets/IAssetDesc.h"
#include "Supervisor/Criteria/CriteriaFactories.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Model/AActivityDefinition.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Supervisor/Model/IDecisionNode.h"
#include "Supervisor/Model/MAssetAware.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/ThreadFixupMapGuard.h"
#include "Utils/Values/IException.h"

namespace {
void exerciseCriteria(const CountedPointer<IAGDecisionCriteria>& criteria, AGData& data) {
    if (!criteria)
        return;
    try {
        QXString<char> text;
        criteria->PrintOn(text);
    } catch (const IException&) {
    }
    (void)criteria->GetSize();
    IAGDecisionCriteria::AssetList assets;
    criteria->GetAssetRequirements(assets);
    Request out("Supervisor", "criteria");
    out << criteria;
    try {
        (void)criteria->Evaluate(data);
    } catch (const IException&) {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const bool ready = [] {
        AppLog::setMaxLogLevel(-1);
        registerCriteriaFactories();
        registerActivityDefinitionFactories();
        AGActionLoader::LoadFactories();
        registerNodeFactories();
        return true;
    }();
    (void)ready;
    CountedPointer<AGData> data(new AGData(5));
    ThreadFixupMapGuard guard;
    try {
        Request r("Supervisor", "model");
        r.construct(MemStorage(ByteString(bytes, size), false), ByteOrder(ByteOrder::sm_hostByteOrder));
        for (int i = 0; i < 16; ++i) {
            CountedPointer<IAGDecisionCriteria> criteria;
            r >> criteria;
            exerciseCriteria(criteria, *data);
            CountedPointer<AActivityDefinition> definition;
            r >> definition;
            if (auto* activity = dynamic_cast<IActivityDefinition*>(definition.get()))
                (void)activity->IsReady();
            if (auto* graph = dynamic_cast<IActivityGraphDefinition*>(definition.get())) {
                (void)graph->GetNodeList().size();
                (void)graph->GetActivityList().size();
                (void)graph->GetStartingPoint(graph->defaultStart(), false);
            }
            CountedPointer<MAssetAware> aware(new MAssetAware());
            aware->streamOut(r);
            MAssetAware::AssetKeyList keys;
            aware->GetAssets(keys);
            CountedPointer<AGNode> node;
            r >> node;
            if (node) {
                node->streamOut(r);
                AGNodeFactory::AddNode(node);
                AGNode::NodeList followers;
                node->GetFollowers(followers);
                (void)node->Clone();
            }
        }
    } catch (const IException&) {
    }
    return 0;
}
