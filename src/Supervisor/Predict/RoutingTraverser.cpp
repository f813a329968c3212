/*
 * Walks the activity graphs of the learner's schedule and records where scenes and asset bags are
 * named. SetupSupervisor reloads the Supervisor that TraverseForSceneActions then reads, first for
 * the schedule and after that for the start node of each requested path. The graph, follower and
 * activity functions call one another recursively and lengthen a dotted path with each graph they
 * enter, while one SearchContext passed by reference gathers the hits. Asset hits carry the path
 * of the enclosing graph, whereas the target and parameters of a scene action carry the path of
 * the activity itself.
 */
#include "Supervisor/Predict/RoutingTraverser.h"

#include <cctype>

#include "Res/Assets/KeyAssetFile.h"
#include "Supervisor/Data/IActivityParameter.h"
#include "Supervisor/Engine/CSupervisor.h"
#include "Supervisor/Model/AAGAction.h"
#include "Supervisor/Model/AActivity.h"
#include "Supervisor/Model/AActivityDefinition.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Supervisor/Model/IDecisionNode.h"
#include "Supervisor/Model/IJoinNode.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

#define RT_LOG(level, fn, text) QX_LOG(level, "RT", "RoutingTraverser", fn, text)

namespace {

using String = QXString<char>;

String upperCase(const String& text) {
    String upper(text);
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, and a plain char can be negative.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Only the name is upper-cased here, so a filter holding lower-case letters matches nothing. With
// the filter "MATH", the name "BasicMath1" becomes "BASICMATH1" and passes.
bool passes(const String& filter, const String& name) {
    return filter.empty() || upperCase(name).find(filter) != String::npos;
}

// The root has an empty path, so the first name gets no leading dot: "Unit1" stays "Unit1", and
// "Intro" below it becomes "Unit1.Intro".
String childPath(const String& path, const String& name) {
    return path.empty() ? name : path + "." + name;
}

} // namespace

// This also decides what std::set takes for a duplicate: two hits whose scene and path both
// compare as 0 are one entry, and the one inserted first stays.
bool RoutingTraverser::SceneHit::operator<(const SceneHit& other) const {
    if (const int c = m_scene.compareTo(other.m_scene))
        return c < 0;
    return m_path.compareTo(other.m_path) < 0;
}

bool RoutingTraverser::BagHit::operator<(const BagHit& other) const {
    if (const int c = m_bag.compareTo(other.m_bag))
        return c < 0;
    if (const int c = m_key.compareTo(other.m_key))
        return c < 0;
    return m_path.compareTo(other.m_path) < 0;
}

void RoutingTraverser::SearchContext::addSceneHit(const String& scene, const String& path) {
    if (passes(m_filter, scene))
        m_sceneHits.insert(SceneHit(scene, path));
}

// The filter looks at the bag name alone, so text that occurs just in the key does not let a hit
// through.
void RoutingTraverser::SearchContext::addBagHit(const String& bag, const String& key, const String& path) {
    if (passes(m_filter, bag))
        m_bagHits.insert(BagHit(bag, key, path));
}

void RoutingTraverser::addAssets(SearchContext& ctx, const MAssetAware::AssetKeyList& assets,
                                 const String& path) {
    for (const IAssetDescKeySubset& asset : assets) {
        // Every type other than the bag type counts as a scene, so a further asset type needs its
        // own branch here to stay out of the scene hits.
        if (asset.m_type == KeyAssetFile::kAssetBagRuntime)
            ctx.addBagHit(asset.m_name, asset.m_subKey, path);
        else
            ctx.addSceneHit(asset.m_name, path);
    }
}

bool RoutingTraverser::SetupSupervisor() {
    try {
        // The shutdown comes before the login check, so when nobody is logged in the function
        // returns false with the current instance already shut down.
        CSupervisor::instance()->Shutdown();
        const std::optional<AuthToken> token = superengine::Session::installed().token();
        if (!token)
            throw IException(IException::kNotAuthorized, "Nobody is logged in.");
        CSupervisor::releaseInstance(token->user);
        CSupervisor::instance()->Load();
        return true;
    } catch (const IException& e) {
        RT_LOG(AppLog::kError, "SetupSupervisor",
               "Error in RoutingTraverser. Exception detail: " << e.message());
    } catch (...) {
        RT_LOG(AppLog::kError, "SetupSupervisor", "Unknown error in Routing Traverser");
    }
    return false;
}

bool RoutingTraverser::TraverseForSceneActions(SearchContext& ctx, const std::vector<String>& paths) {
    try {
        CountedPointer<CSupervisor> supervisor = CSupervisor::instance();
        CountedPointer<IActivityGraph> schedule = supervisor->GetSchedule();
        if (schedule)
            TraverseActivityGraphForSceneActions(ctx, String(), schedule.get());
        // The first path that does not resolve ends the call, and later ones are not walked. Hits
        // found here start from an empty path, so they do not carry the requested path as a
        // prefix.
        for (const String& path : paths) {
            CSupervisor::ActivityList hierarchy;
            CountedPointer<IJoinNode> start;
            if (!supervisor->TraverseActivityString(path, hierarchy, start, true) || !start)
                return false;
            AGNode::NodeList followers;
            start->GetFollowers(followers);
            TraverseFollowersForSceneActions(ctx, String(), followers);
        }
        return true;
    } catch (const IException& e) {
        RT_LOG(AppLog::kError, "TraverseForSceneActions",
               "Error in RoutingTraverser. Exception detail: " << e.message());
    } catch (...) {
        RT_LOG(AppLog::kError, "TraverseForSceneActions", "Unknown error in Routing Traverser");
    }
    return false;
}

bool RoutingTraverser::TraverseActivityGraphForSceneActions(SearchContext& ctx, const String& path,
                                                            IActivityGraph* graph) {
    if (!graph)
        return true;
    CountedPointer<IActivityGraphDefinition> definition = graph->definition();
    if (definition && definition->isDeferred()) {
        graph->bringLocal(true);
        // The definition is fetched again because the pointer read before bringLocal is the
        // deferred one; the id recorded is that of the definition present after loading.
        definition = graph->definition();
        if (definition)
            ctx.m_loadedDeferred.insert(definition->oid());
    }
    MAssetAware::AssetKeyList assets;
    graph->GetAssets(assets);
    addAssets(ctx, assets, path);
    // A definition still deferred after the load attempt is not walked, but the graph's own assets
    // have been recorded by then.
    if (definition && !definition->isDeferred()) {
        // A copy: walking nested graphs may rebuild other definitions' caches, never this one's list.
        const AGNode::NodeList nodes = definition->GetChildNodeList();
        TraverseFollowersForSceneActions(ctx, path, nodes);
    }
    return true;
}

bool RoutingTraverser::TraverseFollowersForSceneActions(SearchContext& ctx, const String& path,
                                                        const std::list<CountedPointer<AGNode>>& nodes) {
    // The loop does not ask a node for its followers, so it covers just the listed nodes and the
    // graphs nested in them.
    for (const CountedPointer<AGNode>& node : nodes) {
        if (!node)
            continue;
        if (node->isGraphNode()) {
            TraverseActivityGraphForSceneActions(ctx, childPath(path, node->name()),
                                                 static_cast<IActivityGraph*>(node.get()));
        } else if (auto* activity = dynamic_cast<IActivity*>(node.get())) {
            TraverseActivityForSceneActions(ctx, path, activity);
        } else if (auto* decision = dynamic_cast<IDecisionNode*>(node.get())) {
            MAssetAware::AssetKeyList assets;
            decision->GetAssets(assets);
            addAssets(ctx, assets, path);
            if (const CountedPointer<AEvaluationAlgorithm>& algorithm = decision->Algorithm()) {
                for (const CountedPointer<ResultSet>& set : algorithm->resultSets()) {
                    // A rule without a result names no assets.
                    if (!set || !set->result())
                        continue;
                    MAssetAware::AssetKeyList resultAssets;
                    set->result()->GetAssets(resultAssets);
                    addAssets(ctx, resultAssets, path);
                }
            }
        }
    }
    return true;
}

bool RoutingTraverser::TraverseActivityForSceneActions(SearchContext& ctx, const String& path,
                                                       IActivity* activity) {
    if (!activity)
        return true;
    const String activityPath = childPath(path, activity->name());
    // An activity without a definition contributes its own assets only.
    CountedPointer<IActivityDefinition> definition = activity->definition();
    MAssetAware::AssetKeyList assets;
    if (definition)
        definition->GetAssets(assets);
    activity->GetAssets(assets);
    // Assets go under the enclosing path and the scene target below under the activity's, so a
    // scene that is both for activity "Intro" in graph "Unit1" is recorded twice, as "Unit1" and
    // as "Unit1.Intro".
    addAssets(ctx, assets, path);
    if (!definition)
        return true;
    const CountedPointer<AAGAction> action = definition->action(); // read under the definition's lock
    // For any other kind of action, or none, the cast gives null and the activity contributes its
    // assets alone.
    if (auto* scene = dynamic_cast<AGSceneAction*>(action.get())) {
        ctx.addSceneHit(scene->target(), activityPath);
        MAssetAware::ParameterMap parameters;
        activity->getParameters(parameters);
        for (const auto& [name, parameter] : parameters)
            if (parameter)
                ctx.addBagHit(parameter->getBagName(), parameter->getKeyName(), activityPath);
    }
    return true;
}
