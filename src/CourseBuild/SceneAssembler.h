// SceneAssembler: makes the scene graph (an IScene, or an IAssetBag) that a SceneDescription describes, with
// the program's own classes, so that writing it gives the file the program reads. Nodes come from the one
// node-class registry by their registered class name; properties are applied by their registered names
// through the node's own Set, as the script native Node.setProp does, with the value in the form the
// property takes (docs/courses.md); pictures, sounds, script classes and asset bags are looked up in the
// built course's store. Pins, pin connections and timelines (TimelineAssembler) follow the nodes.
//
// Every fault is collected (the description's place, the node path, what is wrong) and the whole
// description is still walked, so that one build reports them all; a scene with any fault is not handed out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AppFramework/Framework/Properties/IProperty.h"
#include "CourseBuild/SceneDescription.h"

class ISceneGNode;
class ISceneGraph;
class MGroup;

namespace coursebuild {

class SceneAssembler {
public:
    // What the assembler asks of the built course's store.
    class Assets {
    public:
        virtual ~Assets() = default;
        // The revision of the stored file `name`, or 0 when the store has none.
        virtual uint32_t revision(const std::string& name) = 0;
        // The length in ms of the stored sound file `name` (extension included); false when it cannot be
        // read.
        virtual bool soundLength(const std::string& name, uint32_t& ms) = 0;
        // False when the script step failed (and said why): a missing script class is then not a fault of
        // the scene.
        virtual bool scriptClassesBuilt() { return true; }
    };

    SceneAssembler(const SceneDesc& desc, Assets& assets);
    ~SceneAssembler();
    SceneAssembler(const SceneAssembler&) = delete;
    SceneAssembler& operator=(const SceneAssembler&) = delete;

    // The graph, or null when the description has faults (faults() lists them). The graph's file is
    // written and read back once: every property the description set must read back as the node held it.
    std::unique_ptr<ISceneGraph> assemble();
    const std::vector<std::string>& faults() const { return m_faults; }
    // The graph's file (the scene writer's bytes) after an assemble() without faults; empty otherwise.
    const ByteString& file() const { return m_file; }

    // For the timeline assembler.
    const SceneDesc& description() const { return m_desc; }
    Assets& assets() { return m_assets; }
    ISceneGraph& graph() { return *m_graph; }
    // Records a fault: "<where> (<node path>): <what>", the node path left out when empty.
    void fault(const std::string& where, const std::string& nodePath, const std::string& what);
    // The node at a description's node path (from the content node: "A.B" or "/A.B"; from the scene or bag
    // itself: "//X.Y"), or null.
    ISceneGNode* resolve(const std::string& path);
    // The path the program gives the node ("/A.B", "//X").
    static std::string pathOf(const ISceneGNode* node);
    // Makes the node and its children below `parent` (registered with the graph by the caller); null after
    // recording the fault that prevented it (faults of the children are recorded and the children left
    // out).
    ISceneGNode* createNode(const NodeDesc& desc, MGroup* parent, const std::string& parentPath);
    // Makes, registers and configures the nodes below `parent`.
    void addChildren(const std::vector<NodeDesc>& nodes, ISceneGNode* parent);
    // Applies what the description says of the node beyond its class and name: properties, picture, sound,
    // pins.
    void configureNode(const NodeDesc& desc, ISceneGNode* node);
    // Applies properties in file order; false when any was refused (each refusal recorded).
    bool applyProperties(ISceneGNode* node, const PropertyValues& values, const std::string& where);
    // Gives an audio track its sound (the stored files of sounds/<stem>.wav); false after recording why not.
    bool attachSound(ISceneGNode* node, const std::string& stem, const std::string& where);
    // The property record a name designates for the node: among the class's own properties first (dotted
    // names reach members of compounds), then any registered property of that name; null when none.
    static const _data_member_info* propertyFor(const ISceneGNode* node, const std::string& name);
    // The values the node holds instead of the numbers and flags it was just given ("" when it holds them).
    static std::string keptInstead(ISceneGNode* node, const IPropertyList& set);
    // The property entries of a described value for the record, or an empty list with the reason.
    IPropertyList entriesFor(const _data_member_info* info, const DescValue& value, std::string& why);

    // The two ends of a pin connection, each "<node path>.<pin>" split where the longest path that names a
    // node ends; the paths as the program writes them ("/A.B").
    struct ConnectionEnds {
        std::string fromPath, fromPin, toPath, toPin;
    };
    // False after recording why when an end names no node or no pin, or the two pins carry values of
    // different shapes (as the connection itself would refuse them when the scene runs).
    bool connectionEnds(const ConnectionDesc& c, ConnectionEnds& ends);

private:
    std::unique_ptr<ISceneGraph> makeGraph(const char* name) const;
    void buildFrame();
    void verifyFile();
    void addViewer();
    void addClassVersions();
    void addDeclaredPins(const NodeDesc& desc, ISceneGNode* node);
    void addConnections();
    static std::string childPath(const std::string& parentPath, const std::string& name);
    // One end: the node and the pin name; null after recording why.
    ISceneGNode* pinEnd(const std::string& text, const std::string& where, std::string& pinName,
                        const _data_member_info*& property);

    const SceneDesc& m_desc;
    Assets& m_assets;
    std::unique_ptr<ISceneGraph> m_graph;
    MGroup* m_content = nullptr;
    std::vector<std::pair<const NodeDesc*, ISceneGNode*>> m_made; // every node made, in creation order
    std::vector<std::string> m_faults;
    ByteString m_file;
};

} // namespace coursebuild
