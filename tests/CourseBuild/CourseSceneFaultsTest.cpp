// Faults in a scene description fail the scene step with one line each: the file, the place in it, the path
// of the node concerned and what is wrong. Every case is a small scene that is sound but for its one fault,
// built against a store that holds the test course's pictures, sounds and script classes; it must give
// exactly its one line and write no scene.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SceneCourseFixture.h"
#include "TestSupport/ScopedTempDir.h"

namespace coursescenefaultstest {

namespace fs = std::filesystem;

// One row of the table. `children` and `extra` are pieces of JSON pasted into the template that
// the test body holds; when `text` is set it is the whole file and both pieces are ignored.
struct FaultCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest demands of parameter names.
    const char* label;
    const char* children; // the content node's children
    // Pasted straight after the closing bracket of the nodes, so a piece that is not empty has to
    // begin with its own comma.
    const char* extra;    // more keys of the scene, after its nodes
    // Sought as a part of the line, so it may break off where the rest depends on a value or on
    // the JSON parser, as "not JSON: " does.
    const char* expected; // what the one error line holds after "<file>: "
    // The file name carries the scene's project and name, here Test and Fault; the cases about
    // names rely on that.
    const char* file = "Test.Fault.json";
    const char* text = nullptr; // the whole file instead of the template
};

// The template has a single node, the group Contents, so a case's first child is
// nodes[0].children[0] and a second one children[1]. The node path in brackets starts below the
// content node: a child named Label is /Label. A property value can fail at three stages: it is
// refused outright (AlphaTrans 300, outside 0 to 255), the node ends up with another value (Rect),
// or the node holds it but the scene file gives back something else (SizeTo 5).
const FaultCase kCases[] = {
    {"UnknownClass", R"({"class": "IWidget", "name": "Thing"})", "",
     R"(nodes[0].children[0].class (/Thing): no node class "IWidget")"},
    {"UnknownProperty", R"({"class": "IVisualText", "name": "Label", "properties": {"Colour": "1,2,3"}})", "",
     "nodes[0].children[0].properties.Colour (/Label): no property of that name"},
    {"ValueOfTheWrongKind",
     R"({"class": "IVisualText", "name": "Label", "properties": {"Visible": "maybe"}})", "",
     R"(nodes[0].children[0].properties.Visible (/Label): "maybe": the property Visible takes true or false)"},
    {"PropertyTheClassLacks", R"({"class": "MGroup", "name": "Box", "properties": {"Text": "hi"}})", "",
     "nodes[0].children[0].properties.Text (/Box): a node of the class MGroup does not take Text"},
    {"ValueOutOfRange",
     R"({"class": "UIScreenComponent", "name": "Panel", "properties": {"AlphaTrans": 300}})", "",
     "nodes[0].children[0].properties.AlphaTrans (/Panel): 300: the property AlphaTrans takes values from 0 "
     "to 255"},
    {"ValueTheNodeDoesNotKeep",
     R"({"class": "UIScreenComponent", "name": "Panel", "properties": {"Rect": [10, 10, 50, 50]}})", "",
     "nodes[0].children[0].properties.Rect (/Panel): [10, 10, 50, 50]: the node keeps Rect at 0,0,100,100 "
     "instead"},
    {"ChoiceTheFileCannotKeep",
     R"({"class": "UIScreenComponent", "name": "Panel", "properties": {"SizeTo": 5}})", "",
     "nodes[0].children[0].properties.SizeTo (/Panel): 5: the scene's file does not keep it (it reads back "
     "as "},
    {"NodeReferenceToNoNode",
     R"({"class": "UIRadioButtonBehavior", "name": "Choices", "properties": {"ActiveButton": "Nobody"}})", "",
     R"(nodes[0].children[0].properties.ActiveButton (/Choices): "Nobody": the property ActiveButton takes the path of a node: there is none at that path)"},
    {"NodeReferenceTheNodeRefuses",
     R"({"class": "UIRadioButtonBehavior", "name": "Choices", "properties": {"ActiveButton": "Choices.A"},
         "children": [{"class": "UIScreenComponent", "name": "A"}]})",
     "",
     R"(nodes[0].children[0].properties.ActiveButton (/Choices): "Choices.A": the node keeps ActiveButton at nothing instead)"},
    {"StateTheFileDoesNotHold",
     R"({"class": "UIRadioButtonBehavior", "name": "Choices", "properties": {"ActiveButton": "Choices.A"},
         "children": [{"class": "UIScreenComponent", "name": "A", "children": [{"class": "UIButtonBehavior",
           "name": "Button", "properties": {"StyleFlags": 1, "GroupID": 1}}]}]})",
     "",
     R"(nodes[0].children[0].properties.ActiveButton (/Choices): "Choices.A": the scene's file does not keep it (it reads back as nothing))"},
    {"BadColour", R"({"class": "IVisualText", "name": "Label", "properties": {"AutoHLTextColor": "red"}})",
     "",
     R"(nodes[0].children[0].properties.AutoHLTextColor (/Label): "red": the property AutoHLTextColor takes a colour)"},
    {"MissingPicture", R"({"class": "IVisualImage", "name": "Pear", "image": "pear"})", "",
     R"(nodes[0].children[0].image (/Pear): no picture "pear" (images/pear.png) in the course)"},
    {"MissingSound", R"({"class": "IAudioTrack2", "name": "Voice", "sound": "nothing"})", "",
     R"(nodes[0].children[0].sound (/Voice): no sound "nothing" (sounds/nothing.wav) in the course)"},
    {"PictureOnATextNode", R"({"class": "IVisualText", "name": "Label", "image": "apple"})", "",
     "nodes[0].children[0].image (/Label): only an image node (IVisualImage) shows a picture"},
    {"ChildTheParentRefuses", R"({"class": "UIButtonBehavior", "name": "Button"})", "",
     "nodes[0].children[0].class (/Button): a MGroup takes no child of the class UIButtonBehavior"},
    {"TwoChildrenOfOneName", R"({"class": "MGroup", "name": "Box"}, {"class": "IVisualText", "name": "Box"})",
     "", R"(nodes[0].children[1].name (/Box): two children of one node named "Box")"},
    {"NameWithAFullStop", R"({"class": "MGroup", "name": "A.B"})", "",
     R"(nodes[0].children[0].name: "A.B": a name may not hold "." or "/")"},
    {"UnknownKey", R"({"class": "MGroup", "name": "Box", "propertes": {}})", "",
     "nodes[0].children[0].propertes: unknown key"},
    {"PinOfAnUnknownNode", R"({"class": "IVisualText", "name": "Label"})",
     R"(, "pins": [{"from": "Nobody.Text", "to": "Label.Text"}])",
     R"(pins[0].from: "Nobody.Text" names no node and pin)"},
    {"UnknownPin", R"({"class": "IVisualText", "name": "Label"})",
     R"(, "pins": [{"from": "Label.Colour", "to": "Label.Text"}])",
     R"(pins[0].from (/Label): a node of the class IVisualText has no pin "Colour")"},
    {"NodeNamedAsTheConnections", R"({"class": "IVisualText", "name": "PinConnections"})",
     R"(, "pins": [{"from": "PinConnections.Text", "to": "PinConnections.Text"}])",
     "pins (/PinConnections): the content node's child of that name holds the scene's pin connections"},
    {"EventOfAnUnknownNode", R"({"class": "IVisualText", "name": "Label"})",
     R"(, "timelines": [{"name": "T", "events": [{"at": 0, "node": "Ghost", "property": "Visible", "to": false}]}])",
     R"(timelines[0].events[0].node: "Ghost": no node at that path)"},
    {"EventValueRefused", R"({"class": "IVisualText", "name": "Label"})",
     R"(, "timelines": [{"name": "T", "events": [{"at": 0, "node": "Label", "property": "Visible", "to": 2}]}])",
     "timelines[0].events[0].to (/Label): 2: the property Visible takes true or false"},
    {"TextOverATime", R"({"class": "IVisualText", "name": "Label"})",
     R"(, "timelines": [{"name": "T", "events": [{"at": 0, "node": "Label", "property": "Text", "to": "x", "over": 1}]}])",
     "timelines[0].events[0].property (/Label): Text is not a number and does not change over a time"},
    {"UnknownEasing", R"({"class": "IVisualText", "name": "Label"})",
     R"(, "timelines": [{"name": "T", "events": [{"at": 0, "node": "Label", "property": "Location.X", "to": 5,
       "over": 1, "ease": "Wobbly"}]}])",
     R"(timelines[0].events[0].ease (/Label): "Wobbly": no easing of that name)"},
    {"EventAfterTheEnd", R"({"class": "IVisualText", "name": "Label"})",
     R"(, "timelines": [{"name": "T", "length": 1, "events": [{"at": 2, "node": "Label", "property": "Visible",
       "to": false}]}])",
     "timelines[0].events[0] (/T): the event ends at 2 s, after the timeline's length of 1 s"},
    {"NoContentNode", R"({"class": "MGroup", "name": "Box"})", R"(, "content": "Main")",
     R"(content: no node "Main" among the scene's nodes for its content)"},
    {"MissingScriptClass", "", R"(, "script": "Test.Fault")",
     "script: no script class Test.Fault in the course (scripts/)"},
    {"ScriptNotNamedAsTheScene", "", R"(, "script": "Test.Lesson")",
     R"(script: "Test.Lesson": the script of Test.Fault is the class Test.Fault)"},
    {"MissingBag", "", R"(, "bags": ["Test.Nothing"])",
     "bags: no asset bag Test.Nothing (bags/Test.Nothing.json)"},
    {"SceneNamedOtherwise", "", R"(, "name": "Other")",
     "the file names the scene Test.Fault, its text Test.Other"},
    {"FileNameWithoutProject", "", "", "its name must be <Project>.<Name>.json", "Fault.json"},
    {"NotJson", "", "", "not JSON: ", "Test.Fault.json", R"({ "stage": [100, 100], )"},
    {"NoStage", "", "", R"("stage" is missing)", "Test.Fault.json", R"({ "nodes": [] })"},
};

// The course is built once and shared by the cases through static members, since each case needs
// only its finished store. The cases must therefore leave that store unchanged.
class SceneFaults : public ::testing::TestWithParam<FaultCase> {
protected:
    static void SetUpTestSuite() {
        s_store = new coursebuildfixture::Course(testsupport::dataPath("CourseBuild/course"));
        // The result is kept and not asserted here; each case checks it first and then shows the
        // errors of the course build itself.
        s_built = s_store->build();
    }
    static void TearDownTestSuite() {
        delete s_store;
        s_store = nullptr;
    }
    static coursebuildfixture::Course* s_store;
    static bool s_built;
};

// Static members that are not inline need a definition outside the class. The pointer stays null
// until the suite is set up.
coursebuildfixture::Course* SceneFaults::s_store = nullptr;
bool SceneFaults::s_built = false;

TEST_P(SceneFaults, FailTheBuildWithFileWhereAndNode) {
    // Without a complete store the cases would report missing pictures, sounds or classes of the
    // course instead of their own fault, so they stop here.
    ASSERT_TRUE(s_built) << s_store->errors();
    const FaultCase& c = GetParam();
    // A fresh source directory for each case holds nothing but its one scene file, so the scene
    // step has no other description to complain about.
    testsupport::ScopedTempDir source;
    fs::create_directories(source / "scenes");
    // With children X and extra Y the file reads { "stage": [100, 100], "nodes": [ { "class":
    // "MGroup", "name": "Contents", "children": [ X ] } ]Y }. An empty X leaves the content node
    // without children, which the cases about scripts and bags use to keep everything else sound.
    const std::string text =
        c.text != nullptr
            ? c.text
            : std::string(R"({ "stage": [100, 100], "nodes": [ { "class": "MGroup", "name": "Contents",
              "children": [ )") +
                  c.children + " ] } ]" + c.extra + " }";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the scene step opens the file. The slash binds tighter than the plus: the file name is
    // appended to the finished path of the scenes directory.
    std::ofstream(source / "scenes/" + c.file) << text;

    // A new context starts with no errors, which the count below depends on. Its source is the
    // case's own directory while its output is that of the built course, so what a scene refers to
    // is looked up in the shared store.
    coursebuild::BuildContext ctx;
    ctx.source = source.path();
    ctx.output = s_store->ctx.output;
    EXPECT_FALSE(coursebuild::buildScenes(ctx));
    // Exactly one line: a fault must not set off follow-up errors about the same node. The lambda
    // that joins the lines runs only when the assertion fails, because GoogleTest evaluates the
    // streamed message only then.
    ASSERT_EQ(ctx.errors.size(), 1u) << c.label << ":\n"
                                     << [&] {
                                            std::string all;
                                            for (const std::string& e : ctx.errors)
                                                all += e + "\n";
                                            return all;
                                        }();
    const std::string prefix = source / "scenes/" + c.file + ": ";
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // line begins with the file's full path.
    EXPECT_EQ(ctx.errors[0].rfind(prefix, 0), 0u) << ctx.errors[0];
    // The search starts behind the prefix, so words in the path of the file cannot pass for the
    // expected message.
    EXPECT_NE(ctx.errors[0].find(c.expected, prefix.size()), std::string::npos)
        << ctx.errors[0] << "\nexpected: " << c.expected;
    // A scene Test.Fault would be stored as QX/Test/Fault.irt. Since the store is shared, a scene
    // written by one case would also show up here in the cases that run after it.
    EXPECT_FALSE(fs::exists(fs::path(ctx.store()) / "QX/Test/Fault.irt"));
}

// Names each instance by its label instead of its index, as in
// Descriptions/SceneFaults.FailTheBuildWithFileWhereAndNode/UnknownClass, so one case can be
// picked with a filter and keeps its name when rows are added.
INSTANTIATE_TEST_SUITE_P(Descriptions, SceneFaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.label; });

} // namespace coursescenefaultstest
