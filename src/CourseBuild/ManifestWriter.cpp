/*
 * Turns the collected packs, routing files and class packs into the manifest's bytes, and builds
 * the paths of those files. The tables go out first, with counts before entries; after them comes
 * one dependency block per pack, in the same order as the packs were listed, so a block needs no
 * name of its own. A byte sink remembers the first value that does not fit and carries on, and the
 * finished bytes reach the caller only if nothing was recorded.
 */
#include "CourseBuild/ManifestWriter.h"

#include <iterator>
#include <vector>

namespace coursebuild {

namespace {

// Errors are sticky: the first one is kept and later ones are dropped, so callers need not test
// each append. Once error is set the bytes are no longer a valid manifest, which is why write()
// looks at it before giving them out.
struct ManifestOut {
    std::string bytes;
    std::string error;

    void u8(uint64_t v, const char* what) {
        if (v > 0xFF && error.empty())
            error = std::string("too many ") + what + ": " + std::to_string(v);
        bytes.push_back(char(v & 0xFF));
    }
    void u16(uint64_t v, const char* what) {
        if (v > 0xFFFF && error.empty())
            error = std::string("too many ") + what + ": " + std::to_string(v);
        bytes.push_back(char(v & 0xFF));
        bytes.push_back(char((v >> 8) & 0xFF));
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(char((v >> (8 * i)) & 0xFF));
    }
    void str8(const std::string& text) {
        if (text.size() > 0xFF && error.empty())
            error = "\"" + text + "\" is longer than 255 bytes";
        bytes.push_back(char(text.size() & 0xFF));
        bytes += text.substr(0, 0xFF);
    }
    // Two digits make one byte, the high digit first: "9f" becomes 9 * 16 + 15 = 159, so 32 digits
    // give 16 bytes. Upper-case digits are refused.
    void md5(const std::string& hex) {
        bool good = hex.size() == 32;
        for (size_t i = 0; good && i < 32; i += 2) {
            int byte = 0;
            for (size_t k = i; k < i + 2; ++k) {
                const char c = hex[k];
                const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
                good = good && d >= 0;
                byte = byte * 16 + (d < 0 ? 0 : d);
            }
            bytes.push_back(char(byte));
        }
        if (!good && error.empty())
            error = "\"" + hex + "\" is no MD5 in hexadecimal";
    }
};

} // namespace

std::string ManifestWriter::scenePackPath(const std::string& project, const std::string& scene,
                                          const std::string& md5) {
    return "/packs/" + project + "_" + scene + "_scene." + md5 + ".pack";
}

std::string ManifestWriter::bagPackPath(const std::string& project, const std::string& bag,
                                        const std::string& md5) {
    return "/packs/" + project + "_" + bag + "_bag." + md5 + ".pack";
}

std::string ManifestWriter::classPackPath(const std::string& package, const std::string& md5) {
    return "/classpacks/" + package + "." + md5 + ".classpack";
}

std::string ManifestWriter::routingPath(const std::string& name, const std::string& md5, bool startPoint) {
    return "/routing/" + name + "." + md5 + (startPoint ? ".start" : ".node");
}

bool ManifestWriter::write(std::string& out, std::string& error) const {
    ManifestOut m;
    m.u32(0xDEADCAFE);
    m.str8(sourceUrl);
    m.str8(sourceRevision);
    for (const auto* table : {&m_startRouting, &m_nodeRouting}) {
        m.u8(table->size(), table == &m_startRouting ? "start points" : "graph nodes");
        for (const auto& [name, md5] : *table) {
            m.str8(name);
            m.md5(md5);
        }
    }
    m.u16(m_classPacks.size(), "class packs");
    for (const auto& [package, md5] : m_classPacks) {
        m.str8(package);
        m.md5(md5);
    }
    m.u16(m_projects.size(), "projects");
    // Packs in declaration order: each project's scenes, then its bags (one part each, the whole bag).
    std::vector<const Pack*> declared;
    // The maps' order fixes the indices used below: a project or a bag is later named by its
    // position here.
    for (const auto& [name, project] : m_projects) {
        m.str8(name);
        m.u16(project.scenes.size(), "scenes in one project");
        m.u16(project.bags.size(), "bags in one project");
        for (const auto& [scene, pack] : project.scenes) {
            m.str8(scene);
            m.md5(pack.md5);
            declared.push_back(&pack);
        }
        for (const auto& [bag, pack] : project.bags) {
            m.str8(bag);
            m.u16(1, "parts");
            m.str8("");
            m.u16(0, "part number");
            m.md5(pack.md5);
            declared.push_back(&pack);
        }
    }
    // One dependency block per pack: the bags it needs, grouped by project, each as its one part.
    for (const Pack* pack : declared) {
        std::map<size_t, std::vector<size_t>> byProject;
        for (const auto& [project, bag, part] : pack->dependencies) {
            const auto p = m_projects.find(project);
            // Bags go out whole, so a dependency that names a part is refused just like one on an
            // unknown project or bag.
            if (p == m_projects.end() || !p->second.bags.count(bag) || !part.empty()) {
                error = "a dependency on the bag " + project + "." + bag + (part.empty() ? "" : "." + part) +
                        ", which no pack holds";
                return false;
            }
            // Indices are positions in name order. With projects "a" and "b", a dependency on the
            // second bag of "b" is stored under key 1 as index 1.
            byProject[size_t(std::distance(m_projects.begin(), p))].push_back(
                size_t(std::distance(p->second.bags.begin(), p->second.bags.find(bag))));
        }
        m.u8(byProject.size(), "projects a pack depends on");
        for (const auto& [projectIndex, bags] : byProject) {
            // The index takes one byte although the project count takes two, so a dependency on a
            // project past position 255 is reported as an error.
            m.u8(projectIndex, "projects");
            m.u8(bags.size(), "bags a pack depends on");
            for (size_t bagIndex : bags) {
                m.u16(bagIndex, "bags in one project");
                m.u16(1, "parts");
                m.u16(0, "parts");
            }
        }
    }
    if (!m.error.empty()) {
        error = m.error;
        return false;
    }
    out = std::move(m.bytes);
    return true;
}

} // namespace coursebuild
