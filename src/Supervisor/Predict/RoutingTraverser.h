// RoutingTraverser: finds which scenes and which asset-bag items the curriculum uses, and where. It walks
// every node of every graph definition reachable from the learner's schedule (not only the path a learner
// would take) and collects scene hits (scene, activity path) and bag hits (bag, key, activity path), only
// those whose scene or bag name contains the context's filter (upper case) when one is set. Runs on the
// calling thread; deferred definitions are loaded and waited for.
//
//     RoutingTraverser::SearchContext ctx;
//     ctx.m_filter = "MATH";
//     if (RoutingTraverser::SetupSupervisor() && RoutingTraverser::TraverseForSceneActions(ctx, {}))
//         for (const auto& hit : ctx.m_sceneHits) use(hit.m_scene, hit.m_path);
#pragma once

#include <cstdint>
#include <list>
#include <set>
#include <vector>

#include "Supervisor/Model/MAssetAware.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class AGNode;
class IActivity;
class IActivityGraph;

class RoutingTraverser {
public:
    using String = QXString<char>;

    struct SceneHit {
        SceneHit(const String& scene, const String& path) : m_scene(scene), m_path(path) {}
        SceneHit(const SceneHit&) = default;
        // Case-insensitive: scene names, then paths.
        bool operator<(const SceneHit& other) const;
        String m_scene;
        String m_path;
    };

    struct BagHit {
        BagHit(const String& bag, const String& key, const String& path)
            : m_bag(bag), m_key(key), m_path(path) {}
        BagHit(const BagHit&) = default;
        // Case-insensitive: bag names, then keys, then paths.
        bool operator<(const BagHit& other) const;
        String m_bag;
        String m_key;
        String m_path;
    };

    struct SearchContext {
        // Text every collected name must contain, in upper case; empty collects everything.
        String m_filter;
        std::set<SceneHit> m_sceneHits;
        std::set<BagHit> m_bagHits;
        // The object ids of the deferred definitions the walk loaded.
        std::set<uint32_t> m_loadedDeferred;

        void addSceneHit(const String& scene, const String& path);
        void addBagHit(const String& bag, const String& key, const String& path);
    };

    // Reloads the logged-in learner's Supervisor; false (logged) when that throws.
    static bool SetupSupervisor();
    // Walks the schedule, then the followers of each path's start node; false when a path does not resolve
    // or an exception was caught (the hits so far stay).
    static bool TraverseForSceneActions(SearchContext& ctx, const std::vector<String>& paths);
    static bool TraverseActivityGraphForSceneActions(SearchContext& ctx, const String& path,
                                                     IActivityGraph* graph);
    static bool TraverseFollowersForSceneActions(SearchContext& ctx, const String& path,
                                                 const std::list<CountedPointer<AGNode>>& nodes);
    static bool TraverseActivityForSceneActions(SearchContext& ctx, const String& path, IActivity* activity);

    RoutingTraverser() = delete;

private:
    static void addAssets(SearchContext& ctx, const MAssetAware::AssetKeyList& assets, const String& path);
};
