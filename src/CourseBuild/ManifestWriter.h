// ManifestWriter: a pack manifest as the pack manager reads it (before its gzip compression): the source it
// was made from, the routing tables (the routing files of the entry points and of the graph definitions, by
// name, each with its MD5), the class packs by script package, and per project its scene packs and asset-bag
// packs, each with its MD5 and the asset-bag parts it depends on. Projects, scenes, bags and packages are
// written in name order, so the same packs always give the same bytes. Integers are little-endian, texts a
// one-byte length and their bytes.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>

namespace coursebuild {

class ManifestWriter {
public:
    // One asset-bag part a pack depends on: project, bag, part (empty: the whole bag).
    using BagPart = std::tuple<std::string, std::string, std::string>;

    struct Pack {
        // 32 lower-case hexadecimal digits.
        std::string md5;
        std::set<BagPart> dependencies;
    };

    std::string sourceUrl;
    std::string sourceRevision;

    // The routing file of an entry point ("<name>.<md5>.start") and of a graph definition
    // ("<name>.<md5>.node").
    void addStartRouting(const std::string& name, const std::string& md5) { m_startRouting[name] = md5; }
    void addNodeRouting(const std::string& name, const std::string& md5) { m_nodeRouting[name] = md5; }
    // Package -> the MD5 of its class pack.
    void addClassPack(const std::string& package, const std::string& md5) { m_classPacks[package] = md5; }
    void addScene(const std::string& project, const std::string& scene, Pack pack) {
        m_projects[project].scenes[scene] = std::move(pack);
    }
    // A bag's whole pack (no parts).
    void addBag(const std::string& project, const std::string& bag, Pack pack) {
        m_projects[project].bags[bag] = std::move(pack);
    }

    // The manifest's bytes; false (with the reason) for a text longer than 255 bytes, a count beyond its
    // field, a checksum that is not 32 hexadecimal digits or a dependency on a bag the manifest does not
    // list.
    bool write(std::string& out, std::string& error) const;

    // The pack paths the manifest gives (relative to the context folder, beginning with "/").
    static std::string scenePackPath(const std::string& project, const std::string& scene,
                                     const std::string& md5);
    static std::string bagPackPath(const std::string& project, const std::string& bag,
                                   const std::string& md5);
    static std::string classPackPath(const std::string& package, const std::string& md5);
    static std::string routingPath(const std::string& name, const std::string& md5, bool startPoint);

private:
    struct Project {
        std::map<std::string, Pack> scenes;
        std::map<std::string, Pack> bags;
    };

    std::map<std::string, std::string> m_startRouting;
    std::map<std::string, std::string> m_nodeRouting;
    std::map<std::string, std::string> m_classPacks;
    std::map<std::string, Project> m_projects;
};

} // namespace coursebuild
