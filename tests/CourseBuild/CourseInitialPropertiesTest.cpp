// Every property a scene description gives a node reaches the node as the program shows it before the scene's
// first frame: each scene the builder built is read with the program's scene reader, its dependencies (the
// pictures among them) are loaded and its content is activated as the runtime does when the scene starts, and
// then every number of every property the description set reads back from the node as written. The sample
// course's scenes and a fixture whose nodes set each kind of property the builder writes (places and sizes of
// pictures, texts, shapes, screen components and edits, colours, flags, texts, whole numbers, one character)
// are read this way.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Text/Edit/TextEdits.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "AppFramework/UI/Widgets/UIWidgets.h"
#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/CourseStore.h"
#include "CourseBuild/SceneAssembler.h"
#include "CourseBuild/SceneDescription.h"
#include "CourseBuild/ScriptStores.h"
#include "Res/Streams/ResStorage.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Text/UniqueString.h"

namespace courseinitialpropertiestest {

namespace fs = std::filesystem;
using coursebuild::DescMember;
using coursebuild::NodeDesc;
using coursebuild::SceneAssembler;

// The property kind of node references: compared by the builder's own read-back, not here.
constexpr uint16_t kNodeReferenceKind = 2;

class NoAssets : public SceneAssembler::Assets {
public:
    uint32_t revision(const std::string&) override { return 0; }
    bool soundLength(const std::string&, uint32_t&) override { return false; }
};

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The numbers of a colour text ("r,g,b" or "r,g,b,a").
std::vector<int> colourNumbers(const std::string& text) {
    std::vector<int> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        out.push_back(std::atoi(text.substr(start, comma - start).c_str()));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

bool isEdit(const ISceneGNode* node) {
    const std::string name = node->GetClassInfoV().m_name;
    return name == "UISingleLineEdit" || name == "UIMultiLineEdit";
}

// What the node shows of the property, in the form the description gave it; empty when every number matches.
// Two readings are the nodes' own: a pen's colour is read through the whole pen (its first value; the pen
// does not answer for the colour alone), and an edit's height is its font's line, centred where the
// description put it.
std::string differs(ISceneGNode* node, const IPropertyList& wanted) {
    IPropertyList now;
    const std::string name = *wanted[0].info->name;
    if (name == "Color" && node->Get(wanted[0].info, now, ISceneGNode::kValueAsHeld) == 0) {
        const _data_member_info* pen = SceneAssembler::propertyFor(node, "Pen");
        if (pen == nullptr || node->Get(pen, now, ISceneGNode::kValueAsHeld) == 0)
            return "cannot be read back";
        const std::vector<int> want = colourNumbers(wanted[0].value.toString().c_str());
        std::vector<int> have = colourNumbers(now[0].value.toString().c_str());
        have.resize(want.size());
        return want == have ? std::string() : std::string(now[0].value.toString());
    }
    now.clear();
    if (node->Get(wanted[0].info, now, ISceneGNode::kValueAsHeld) != wanted.size() ||
        now.size() != wanted.size())
        return "cannot be read back";
    IPropertyList set = wanted;
    if (isEdit(node) && name == "Rect" && set.size() == 4) {
        const double middle = (set[1].value.toDouble() + set[3].value.toDouble()) / 2;
        const double shown = (now[1].value.toDouble() + now[3].value.toDouble()) / 2;
        if (std::fabs(middle - shown) > 1e-3)
            return "centred at " + std::to_string(shown);
        set[1] = now[1];
        set[3] = now[3];
    }
    std::string shown;
    bool same = true;
    for (size_t i = 0; i < set.size(); ++i) {
        shown += (i ? "," : "") + std::string(now[i].value.toString());
        const IVariant::IVariantType type = set[i].value.type();
        if (type == IVariant::kString || type == IVariant::kUnstr)
            continue; // texts may come back rewritten (a list of names sorted)
        const double want = set[i].value.toDouble(), have = now[i].value.toDouble();
        same = same && std::fabs(want - have) <= 1e-3 * std::max(1.0, std::fabs(want));
    }
    return same ? std::string() : shown;
}

// Reads the built scene `project.name` from `store` as the program does, activates its content, and checks
// every described property of every node against what the node shows.
void expectPropertiesReachTheNodes(const fs::path& description, const fs::path& store,
                                   const std::string& project, const std::string& name) {
    SCOPED_TRACE(project + "." + name);
    const coursebuild::SceneDesc desc =
        coursebuild::readSceneDescription(readText(description), false, project, name);
    NoAssets none;
    SceneAssembler conversions(desc, none);

    coursebuild::CourseStore files(store);
    coursebuild::CourseStore::OnSearchPath onPath(files);
    ResStorage in(FileVer(QXString<char>(("QX\\" + project + "\\" + name + ".irt").c_str()), 0, 0), false);
    ASSERT_GT(in.Size(), 0u);
    IScene scene(name.c_str());
    scene.Read(&scene, in);
    scene.IOFinished();
    ISceneGNode* content = scene.GetChildNamed(UniqueString::Get(QXString<char>(desc.content.c_str())));
    ASSERT_NE(content, nullptr);
    MGroup* contents = content->GetGroupInterface();
    ASSERT_NE(contents, nullptr);
    // What the runtime does as the scene starts, before any frame: the dependencies, then the nodes'
    // activation (which loads what the first step left).
    contents->LoadDependencies();
    contents->onActiveTraversal(true);

    size_t checked = 0;
    std::vector<std::pair<const NodeDesc*, std::string>> todo;
    for (const NodeDesc& node : desc.nodes)
        if (node.name == desc.content)
            for (const NodeDesc& child : node.children)
                todo.emplace_back(&child, child.name);
    for (size_t i = 0; i < todo.size(); ++i) {
        const auto [node, path] = todo[i];
        for (const NodeDesc& child : node->children)
            todo.emplace_back(&child, path + "." + child.name);
        ISceneGNode* held = contents->GetNodeFromPath(QXString<char>(path.c_str()));
        ASSERT_NE(held, nullptr) << path;
        for (const DescMember& property : node->properties) {
            const _data_member_info* info = SceneAssembler::propertyFor(held, property.name);
            ASSERT_NE(info, nullptr) << path << " " << property.name;
            if (info->kind == kNodeReferenceKind)
                continue;
            std::string why;
            const IPropertyList entries = conversions.entriesFor(info, property.value, why);
            ASSERT_FALSE(entries.empty()) << path << " " << property.name << ": " << why;
            EXPECT_EQ(differs(held, entries), "") << path << " " << property.name << " = "
                                                  << property.value.show() << " before the first frame";
            ++checked;
        }
    }
    contents->onActiveTraversal(false);
    EXPECT_GT(checked, 0u);
}

class InitialProperties : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        UIWidgets::Install();
        TextEdits::Install();
        UIListBox::Install();
        NodeRuntimeHost::installed().GetNodeFactory();
    }
};

TEST_F(InitialProperties, EverySampleSceneShowsWhatItsDescriptionSets) {
    const fs::path sources = fs::path(testsupport::sourceDir()) / "courses" / "sample" / "scenes";
    const fs::path store = fs::path(testsupport::builtCourse("sample")) / "store";
    for (const char* scene :
         {"Main.OrrindalLogin", "Sample.Hello", "Sample.Counting", "Sample.Colours", "Sample.Logoff"}) {
        const std::string full = scene;
        const size_t dot = full.find('.');
        expectPropertiesReachTheNodes(sources / (full + ".json"), store, full.substr(0, dot),
                                      full.substr(dot + 1));
    }
}

// A picture of 40 x 30 pixels made by ImageMagick.
void writePicture(const fs::path& file) {
    fs::create_directories(file.parent_path());
    testsupport::runProgram({"convert", "-size", "40x30", "xc:#c02020", file.string()});
}

// One node of each kind the sample's scenes do not cover, each placed off the centre and given its properties
// before and after its place.
constexpr const char* kEveryKind =
    R"({ "stage": [800, 600], "nodes": [ { "class": "MGroup", "name": "Contents",
  "children": [
    { "class": "IVisualImage", "name": "Picture", "image": "red", "properties": { "Location": [-300, 200] } },
    { "class": "IVisualImage", "name": "Placed", "image": "red", "properties": { "Rect": [100, 100, 180, 160] } },
    { "class": "IVisualImage", "name": "Hidden", "image": "red",
      "properties": { "Visible": false, "Location": [250, -250] } },
    { "class": "IVisualImage", "name": "Sized", "image": "red", "properties": { "Dims": [20, 15], "Location": [-50, 50] } },
    { "class": "IVisualText", "name": "Words", "properties": { "Location": [-200, -100], "Text": "Written later",
      "FontDesc.PointSize": 30 } },
    { "class": "ISimpleShape2d", "name": "Box", "properties": { "GeoType": 3, "Rect": [10, 20, 110, 70],
      "Paint.Color": "10,200,30", "Pen.Width": 3, "CornerRadius": 6 } },
    { "class": "UIScreenComponent", "name": "Panel", "properties": { "SizeTo": 0, "Rect": [-380, -280, -200, -200] },
      "children": [
        { "class": "ISimpleShape2d", "name": "Face", "properties": { "GeoType": 3, "Rect": [-380, -280, -200, -200] } },
        { "class": "IVisualImage", "name": "Badge", "image": "red", "properties": { "Location": [-290, -240] } } ] },
    { "class": "UISingleLineEdit", "name": "Field", "properties": { "Rect": [200, 200, 380, 240], "AsPassword": true,
      "PasswordChar": "#", "MaxChars": 12 } } ] } ] })";

TEST_F(InitialProperties, EveryKindOfPropertyReachesItsNode) {
    testsupport::ScopedTempDir dir;
    const fs::path source = dir / "course";
    fs::create_directories(source / "scenes");
    testsupport::writeFile((source / "course.ini").string(), "[Course]\nName = Kinds\nDomain = kinds\n");
    writePicture(source / "images" / "red.png");
    testsupport::writeFile((source / "scenes" / "Kinds.Every.json").string(), kEveryKind);
    coursebuild::BuildContext ctx;
    ctx.source = source;
    ctx.output = dir / "built";
    ctx.classconv = testsupport::sourceDir() + "/tools/classconv.py";
    ctx.classpath = coursebuildtest::programClassFolder();
    ctx.programStore = coursebuildtest::programStore();
    ASSERT_TRUE(coursebuild::buildCourse(ctx)) << (ctx.errors.empty() ? "" : ctx.errors[0]);
    expectPropertiesReachTheNodes(source / "scenes" / "Kinds.Every.json", ctx.store(), "Kinds", "Every");
}

} // namespace courseinitialpropertiestest
