// The property records and name tables against the published lists (tests/data/AppFramework/Framework/
// property_tables.txt gives them attribute by attribute; the tables hold them record by record).
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/NodeNames.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Text/UniqueString.h"

namespace propertytablestest {


// Loads the published text lists once and holds the compiled tables against them: records, their
// fields, member and class arrays, and the named strings. `published` parses the file into one
// shared Published, and the `idOf` and `idsOf` helpers turn suffixes and record arrays into id
// vectors so both sides can be compared by value. For strings, the three maps tie each published
// member name to the variable that holds it, and `checkNames` walks the list against such a map.
// The class arrays also need a second data file that says which class uses which array.
struct Published {
    std::map<unsigned, std::pair<std::string, std::string>> records; // id -> suffix, name
    // Ids without a record; their slots in the registry must be null.
    std::set<unsigned> unassigned;
    // Field name to the value that applies to each record without an entry of its own in `fields`.
    std::map<std::string, unsigned> defaults;
    std::map<std::string, std::map<unsigned, unsigned>> fields; // field -> id -> value
    // Minimum and maximum by id; a record not listed here must have 0 for both.
    std::map<unsigned, std::pair<float, float>> ranges;
    // Id to the name of an array in `members`. Several ids may name the same array.
    std::map<unsigned, std::string> subProps;
    // Array name to record suffixes in file order; the order counts, because the id vectors are
    // compared element by element.
    std::map<std::string, std::vector<std::string>> members, classes;
    // Vectors and not maps, so a member listed twice would still show in the counts.
    std::vector<std::pair<std::string, std::string>> appstr, events, sprops;
};

// Returns what stands between the first and the last quote on the rest of the line, so spaces and
// inner quotes survive: a rest of "OnCommand " in quotes keeps its trailing space, which reading
// by words would lose. Without any quote, open + 1 wraps to 0 and the whole rest is returned.
std::string quoted(std::istringstream& in) {
    std::string rest;
    std::getline(in, rest);
    const size_t open = rest.find('"');
    const size_t close = rest.rfind('"');
    return rest.substr(open + 1, close - open - 1);
}

// Takes the words left on the line, so the keyword and other leading columns must be read first.
// If nothing is left the result is empty.
std::vector<std::string> words(std::istringstream& in) {
    std::vector<std::string> out;
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

const Published& published() {
    // The static is filled on the first call, and later calls share it.
    static const Published p = [] {
        Published r;
        std::ifstream file(testsupport::dataPath("AppFramework/Framework/property_tables.txt"));
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns
        // one. If the file is missing, the first test to call this reports it and the lists stay
        // empty.
        EXPECT_TRUE(file.good());
        std::string line;
        while (std::getline(file, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream in(line);
            std::string kind;
            in >> kind;
            if (kind == "record") {
                unsigned id;
                std::string suffix;
                in >> id >> suffix;
                // The id and suffix must already be read here, since `quoted` uses up the rest of
                // the line.
                r.records[id] = {suffix, quoted(in)};
            } else if (kind == "unassigned") {
                for (const auto& w : words(in))
                    r.unassigned.insert(std::stoul(w));
            } else if (kind == "default") {
                std::string field, value;
                in >> field >> value;
                // Base 0 lets the prefix choose the number base, so both 16 and 0x10 give sixteen.
                // Ids are read as plain decimals.
                r.defaults[field] = std::stoul(value, nullptr, 0);
            } else if (kind == "valueType" || kind == "kind" || kind == "flags" || kind == "pinFlags") {
                std::string value;
                in >> value;
                // These lines are grouped by value: the value comes first, then the ids that have
                // it. A line "flags 2 7 9" would thus store 2 for record 7 and 2 for record 9.
                for (const auto& w : words(in))
                    r.fields[kind][std::stoul(w)] = std::stoul(value, nullptr, 0);
            } else if (kind == "range") {
                unsigned id;
                float lo, hi;
                in >> id >> lo >> hi;
                r.ranges[id] = {lo, hi};
            } else if (kind == "subProps") {
                unsigned id;
                std::string array;
                in >> id >> array;
                r.subProps[id] = array;
            } else if (kind == "members" || kind == "class") {
                // Member and class lines share one form, the array's name followed by suffixes;
                // only the map they go into differs.
                std::string array;
                in >> array;
                (kind == "members" ? r.members : r.classes)[array] = words(in);
            } else if (kind == "appstr" || kind == "event" || kind == "sprop") {
                std::string member;
                in >> member;
                auto& list = kind == "appstr" ? r.appstr : kind == "event" ? r.events : r.sprops;
                // The member name is one word, but the text is quoted because it may contain
                // spaces.
                list.emplace_back(member, quoted(in));
            }
        }
        return r;
    }();
    return p;
}

// Searches the records in ascending id order and takes the first match. An unknown suffix records
// a failure and yields 0, so the caller's comparison still runs and shows where the suffix was
// used.
unsigned idOf(const std::string& suffix) {
    for (const auto& [id, record] : published().records)
        if (record.first == suffix)
            return id;
    ADD_FAILURE() << "no record " << suffix;
    return 0;
}

// The ids of a null-terminated record array.
std::vector<unsigned> idsOf(const _data_member_info** array) {
    // Stops at the null that ends the array. A null array pointer also gives an empty vector,
    // which makes it look like an array without records, so callers check the pointer for null
    // before they compare.
    std::vector<unsigned> ids;
    for (const _data_member_info** p = array; p != nullptr && *p != nullptr; ++p)
        ids.push_back((*p)->id);
    return ids;
}

// Keeps the order of the suffixes, so comparing the result with a record array checks the sequence
// as well as the contents.
std::vector<unsigned> idsOf(const std::vector<std::string>& suffixes) {
    std::vector<unsigned> ids;
    for (const auto& s : suffixes)
        ids.push_back(idOf(s));
    return ids;
}

TEST(PropertyTables, EveryRecordHasItsIdAndName) {
    const Published& p = published();
    // A fixed count, so a shortened data file cannot pass. With the 13 unassigned ids checked at
    // the end, the file accounts for 464 ids.
    ASSERT_EQ(p.records.size(), 451u);
    for (unsigned id = 0; id < NodeProps::kPropInfoCount; ++id) {
        const _data_member_info* info = NodeProps::g_arPropInfos[id];
        auto it = p.records.find(id);
        // An id without a record is accepted only if the file lists it as unassigned, so a
        // forgotten record cannot pass as a gap.
        if (it == p.records.end()) {
            EXPECT_TRUE(p.unassigned.count(id)) << id;
            EXPECT_EQ(info, nullptr) << id;
            continue;
        }
        ASSERT_NE(info, nullptr) << id;
        EXPECT_EQ(info->id, id);
        ASSERT_NE(info->name, nullptr);
        EXPECT_EQ(std::string(*info->name), it->second.second) << "record " << it->second.first;
        // The text was compared above; this compares pointers. Equal texts share one interned
        // string, and a name with the right text but its own storage would fail here.
        EXPECT_EQ(info->name, UniqueString::Get(it->second.second.c_str())) << "names are interned";
    }
    EXPECT_EQ(p.unassigned.size(), 13u);
}

TEST(PropertyTables, FieldsMatchThePublishedListsAndDefaults) {
    const Published& p = published();
    for (const auto& [id, record] : p.records) {
        const _data_member_info* info = NodeProps::g_arPropInfos[id];
        ASSERT_NE(info, nullptr);
        // Looks for the record's own value first and falls back to the field's default. The
        // capture `id = id` makes a plain copy, because a structured binding cannot be captured by
        // reference in C++17.
        auto expect = [&, id = id](const char* field) {
            const auto& list = p.fields.at(field);
            auto it = list.find(id);
            return it != list.end() ? it->second : p.defaults.at(field);
        };
        EXPECT_EQ(info->valueType, expect("valueType")) << record.first;
        EXPECT_EQ(info->kind, expect("kind")) << record.first;
        EXPECT_EQ(info->flags, expect("flags")) << record.first;
        EXPECT_EQ(info->pinFlags, expect("pinFlags")) << record.first;
        auto range = p.ranges.find(id);
        // The floats are compared exactly, with no tolerance, and a record without a range line
        // must hold 0 at both ends.
        EXPECT_EQ(info->rangeMin, range != p.ranges.end() ? range->second.first : 0.0f) << record.first;
        EXPECT_EQ(info->rangeMax, range != p.ranges.end() ? range->second.second : 0.0f) << record.first;
        auto sub = p.subProps.find(id);
        // A record without a subProps line must have a null pointer; an empty array would not do.
        if (sub == p.subProps.end()) {
            EXPECT_EQ(info->subProps, nullptr) << record.first;
        } else {
            ASSERT_NE(info->subProps, nullptr) << record.first;
            // Only ids and their order are compared here, so a separate copy of the right array
            // would pass.
            EXPECT_EQ(idsOf(info->subProps), idsOf(p.members.at(sub->second))) << record.first;
        }
    }
}

// Compares the array pointers themselves, which the comparison by ids in the previous test cannot
// do.
TEST(PropertyTables, SharedMemberArraysAreOneArray) {
    // The members of Rect also describe JointRect, ViewportRect and FinalizedWorldRect.
    EXPECT_EQ(g_PropDef_JointRect.subProps, g_PropDef_Rect.subProps);
    EXPECT_EQ(g_PropDef_ViewportRect.subProps, g_PropDef_Rect.subProps);
    EXPECT_EQ(g_PropDef_FinalizedWorldRect.subProps, g_PropDef_Rect.subProps);
    EXPECT_EQ(g_PropDef_Rect.subProps, g_arPropSubTypes_Rect);
}

// Works in two steps: the class file gives the array name for each class, then the published lists
// give that array's contents.
TEST(PropertyTables, ClassPropertyArraysMatchThePublishedLists) {
    std::ifstream file(testsupport::dataPath("AppFramework/Framework/node_classes.txt"));
    std::map<std::string, std::string> arrayOfClass;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        // A class line has seven columns, of which only the first, third and last are used. Other
        // lines, blank ones included, are split the same way and then fail the test for "class".
        std::string kind, type, name, category, parent, children, array;
        in >> kind >> type >> name >> category >> parent >> children >> array;
        if (kind == "class")
            arrayOfClass[name] = array;
    }
    // The map is keyed by class name, so a name listed twice would leave it short of the count.
    ASSERT_EQ(arrayOfClass.size(), NodeClasses::kDescribedClassCount);
    std::set<std::string> seen;
    for (ISceneGNodeClassDescription* d : NodeClasses::g_all) {
        const std::string& array = arrayOfClass.at(d->m_name);
        // A dash stands for a class without properties. Its pointer must be null, and it does not
        // count as a used array.
        if (array == "-") {
            EXPECT_EQ(d->m_props, nullptr) << d->m_name;
            continue;
        }
        // A set, because classes may share an array and it should count once.
        seen.insert(array);
        ASSERT_NE(d->m_props, nullptr) << d->m_name;
        EXPECT_EQ(idsOf(d->m_props), idsOf(published().classes.at(array))) << d->m_name;
    }
    // Each name in `seen` was already found in the published lists by `at`, so equal sizes mean
    // that no published array is left unused.
    EXPECT_EQ(seen.size(), published().classes.size()) << "every class array belongs to a class";
}

// Each row holds five ids, for the rectangle and its four members, and three zeros of padding. The
// member ids are not in ascending order, 128 before 127 in the first row, so sorting an array
// would break its slots.
TEST(PropertyTables, RectangleIdArrays) {
    const unsigned expected[4][8] = {{61, 128, 127, 130, 129, 0, 0, 0},
                                     {62, 132, 131, 134, 133, 0, 0, 0},
                                     {192, 194, 193, 196, 195, 0, 0, 0},
                                     {294, 296, 295, 298, 297, 0, 0, 0}};
    // As plain pointers the arrays lose their length. The loop reads up to index 7, so each needs
    // at least eight elements.
    const unsigned* arrays[4] = {NodeProps::arRectPropIDs, NodeProps::arInsetsPropIDs,
                                 NodeProps::arConstrainPropIDs, NodeProps::arBordersPropIDs};
    for (int a = 0; a < 4; ++a)
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(arrays[a][i], expected[a][i]) << a << "," << i;
}

// Each value is the address of the variable, not the string pointer in it. The pointer is thus
// read when a test runs, and the map does not depend on the strings being set before it is built.
// A new member in the published list needs an entry here too, since `checkNames` compares the
// counts.
const std::map<std::string, const QXString<char>* const*> kAppStr = {
    {"sUp", &AppStr::sUp},
    {"sHilited", &AppStr::sHilited},
    {"sDown", &AppStr::sDown},
    {"sDownNotHi", &AppStr::sDownNotHi},
    {"sDisabled", &AppStr::sDisabled},
    {"sStates", &AppStr::sStates},
    {"sContents", &AppStr::sContents},
    {"sAudio", &AppStr::sAudio},
    {"sCharacters", &AppStr::sCharacters},
    {"sVideo", &AppStr::sVideo},
    {"sViewGroup", &AppStr::sViewGroup},
    {"sOnEnter", &AppStr::sOnEnter},
    {"sOnStart", &AppStr::sOnStart},
    {"sOnExit", &AppStr::sOnExit},
    {"sOnInactivity", &AppStr::sOnInactivity},
    {"sOnDrop", &AppStr::sOnDrop},
    {"sOnDragOver", &AppStr::sOnDragOver},
    {"sOnDragStart", &AppStr::sOnDragStart},
    {"sOnDragging", &AppStr::sOnDragging},
    {"sOnDragFinished", &AppStr::sOnDragFinished},
    {"strue", &AppStr::strue},
    {"sfalse", &AppStr::sfalse},
    {"sThumb", &AppStr::sThumb},
    {"sGuide", &AppStr::sGuide},
    {"sOnBrowseEnter", &AppStr::sOnBrowseEnter},
    {"sOnBrowseOver", &AppStr::sOnBrowseOver},
    {"sOnBrowseLeave", &AppStr::sOnBrowseLeave},
    {"sOnButtonPressed", &AppStr::sOnButtonPressed},
    {"sOnButtonReleased", &AppStr::sOnButtonReleased},
    {"sOnPointerMoved", &AppStr::sOnPointerMoved},
    {"sOnKeyboardChar", &AppStr::sOnKeyboardChar},
    {"sOnTextChanged", &AppStr::sOnTextChanged},
    {"sOnTimeExpired", &AppStr::sOnTimeExpired},
    {"sOnDragCompleted", &AppStr::sOnDragCompleted},
    {"sOnDropCompleted", &AppStr::sOnDropCompleted},
    {"sOnNetwork", &AppStr::sOnNetwork},
    {"sOnIme", &AppStr::sOnIme},
    {"sOnSystemNotification", &AppStr::sOnSystemNotification},
    {"sSyncPts", &AppStr::sSyncPts},
    {"sShortcuts", &AppStr::sShortcuts},
    {"sTL", &AppStr::sTL},
    {"sTR", &AppStr::sTR},
    {"sBL", &AppStr::sBL},
    {"sBR", &AppStr::sBR},
    {"sBlank", &AppStr::sBlank},
    {"shighlightNextWord", &AppStr::shighlightNextWord},
    {"sresetHighlighting", &AppStr::sresetHighlighting},
    {"sOnMessage", &AppStr::sOnMessage},
    {"sOnSetCursor", &AppStr::sOnSetCursor},
    {"sOnFocusChange", &AppStr::sOnFocusChange},
    {"sOnDoubleClick", &AppStr::sOnDoubleClick},
    {"sOnButton", &AppStr::sOnButton},
    {"sOnTextSelected", &AppStr::sOnTextSelected},
    {"sPrefilterKeys", &AppStr::sPrefilterKeys},
    {"sOnClicked", &AppStr::sOnClicked},
    {"sOnEvent", &AppStr::sOnEvent},
    {"sOnScrolled", &AppStr::sOnScrolled},
    {"Offstage", &AppStr::Offstage},
    {"Properties", &AppStr::Properties},
    {"OnActivate", &AppStr::OnActivate},
    {"OnDeactivate", &AppStr::OnDeactivate},
    {"ClientArea", &AppStr::ClientArea},
    {"Camera", &AppStr::Camera},
    {"DefaultView", &AppStr::DefaultView},
    {"sEventFilter", &AppStr::sEventFilter},
    {"sInputTransformer", &AppStr::sInputTransformer},
    {"sOnAudioTrackPlayed", &AppStr::sOnAudioTrackPlayed},
    {"sEmpty", &AppStr::sEmpty},
    {"sGroup", &AppStr::sGroup},
    {"sMouth", &AppStr::sMouth},
    {"sFinalize", &AppStr::sFinalize},
    {"sUIButtonBehavior", &AppStr::sUIButtonBehavior},
    {"sUserScript", &AppStr::sUserScript},
    {"sAudioTracks", &AppStr::sAudioTracks},
    {"sPathTrack", &AppStr::sPathTrack},
    {"sTransitionTracks", &AppStr::sTransitionTracks},
    {"sMarkers", &AppStr::sMarkers},
    {"sTimelineAudioPinConnections", &AppStr::sTimelineAudioPinConnections},
    {"sError", &AppStr::sError},
    {"sTop", &AppStr::sTop},
    {"sLeft", &AppStr::sLeft},
    {"sCenter", &AppStr::sCenter},
    {"sRight", &AppStr::sRight},
    {"sBottom", &AppStr::sBottom},
    {"sOnCommand", &AppStr::sOnCommand},
};
// No fixed count is asserted for these; `checkNames` still requires the published list to have as
// many entries as this map.
const std::map<std::string, const QXString<char>* const*> kEvents = {
    {"sEventOnFinished", &NodeProps::sEventOnFinished},
    {"sEventOnCompleted", &NodeProps::sEventOnCompleted},
    {"sEventOnStart", &NodeProps::sEventOnStart},
};
// The keys leave out the sProp prefix and are case-sensitive: OnCommand and onCommand are two
// entries for two different variables. Members that only repeat a record's name, such as
// sPropActiveAudioIndex, are not in this map but are compared with the record in the last test.
const std::map<std::string, const QXString<char>* const*> kNamedProps = {
    {"Alignment", &NodeProps::sPropAlignment},
    {"AmbientClr", &NodeProps::sPropAmbientClr},
    {"AutoResize", &NodeProps::sPropAutoResize},
    {"BG", &NodeProps::sPropBG},
    {"Bottom", &NodeProps::sPropBottom},
    {"Cache", &NodeProps::sPropCache},
    {"CalcDims", &NodeProps::sPropCalcDims},
    {"CameraPosX", &NodeProps::sPropCameraPosX},
    {"CameraPosY", &NodeProps::sPropCameraPosY},
    {"CapStyle", &NodeProps::sPropCapStyle},
    {"Color", &NodeProps::sPropColor},
    {"DashCapStyle", &NodeProps::sPropDashCapStyle},
    {"DashOffset", &NodeProps::sPropDashOffset},
    {"DiffuseClr", &NodeProps::sPropDiffuseClr},
    {"Dimensions", &NodeProps::sPropDimensions},
    {"Dims", &NodeProps::sPropDims},
    {"Duration", &NodeProps::sPropDuration},
    {"EndArrowHead", &NodeProps::sPropEndArrowHead},
    {"FG", &NodeProps::sPropFG},
    {"FX", &NodeProps::sPropFX},
    {"GradientType", &NodeProps::sPropGradientType},
    {"GroupID", &NodeProps::sPropGroupID},
    {"Height", &NodeProps::sPropHeight},
    {"JoinStyle", &NodeProps::sPropJoinStyle},
    {"JointLocation", &NodeProps::sPropJointLocation},
    {"JointLocationX", &NodeProps::sPropJointLocationX},
    {"JointLocationY", &NodeProps::sPropJointLocationY},
    {"Language", &NodeProps::sPropLanguage},
    {"LazyDownload", &NodeProps::sPropLazyDownload},
    {"Leading", &NodeProps::sPropLeading},
    {"Left", &NodeProps::sPropLeft},
    {"LinePt1X", &NodeProps::sPropLinePt1X},
    {"LinePt1Y", &NodeProps::sPropLinePt1Y},
    {"LinePt2X", &NodeProps::sPropLinePt2X},
    {"LinePt2Y", &NodeProps::sPropLinePt2Y},
    {"Loop", &NodeProps::sPropLoop},
    {"MaxRows", &NodeProps::sPropMaxRows},
    {"MaxWidth", &NodeProps::sPropMaxWidth},
    {"MinRows", &NodeProps::sPropMinRows},
    {"MinWidth", &NodeProps::sPropMinWidth},
    {"MleRowConstraintsMax", &NodeProps::sPropMleRowConstraintsMax},
    {"MleRowConstraintsMin", &NodeProps::sPropMleRowConstraintsMin},
    {"MleSizeToConstraints", &NodeProps::sPropMleSizeToConstraints},
    {"MleWidthConstraintsMax", &NodeProps::sPropMleWidthConstraintsMax},
    {"MleWidthConstraintsMin", &NodeProps::sPropMleWidthConstraintsMin},
    {"Name", &NodeProps::sPropName},
    {"NodeName", &NodeProps::sPropNodeName},
    {"NumericFn", &NodeProps::sPropNumericFn},
    {"OnBrowseEnter", &NodeProps::sPropOnBrowseEnter},
    {"OnBrowseLeave", &NodeProps::sPropOnBrowseLeave},
    {"OnBrowseOver", &NodeProps::sPropOnBrowseOver},
    {"OnCommand", &NodeProps::sPropOnCommand},
    {"OnDoubleClick", &NodeProps::sPropOnDoubleClick},
    {"OnEnter", &NodeProps::sPropOnEnter},
    {"OnExit", &NodeProps::sPropOnExit},
    {"OnInactivity", &NodeProps::sPropOnInactivity},
    {"OnMessage", &NodeProps::sPropOnMessage},
    {"OnStateChanged", &NodeProps::sPropOnStateChanged},
    {"OnValueChanged", &NodeProps::sPropOnValueChanged},
    {"OnWordClicked", &NodeProps::sPropOnWordClicked},
    {"PanelType", &NodeProps::sPropPanelType},
    {"PathPointKey", &NodeProps::sPropPathPointKey},
    {"PathPointKeyOut", &NodeProps::sPropPathPointKeyOut},
    {"PathPointKey_X", &NodeProps::sPropPathPointKey_X},
    {"PathPointKey_Y", &NodeProps::sPropPathPointKey_Y},
    {"Phoneme", &NodeProps::sPropPhoneme},
    {"PointSize", &NodeProps::sPropPointSize},
    {"PointX", &NodeProps::sPropPointX},
    {"PointY", &NodeProps::sPropPointY},
    {"Poly", &NodeProps::sPropPoly},
    {"Right", &NodeProps::sPropRight},
    {"ScrollPoint", &NodeProps::sPropScrollPoint},
    {"ScrollPointX", &NodeProps::sPropScrollPointX},
    {"ScrollPointY", &NodeProps::sPropScrollPointY},
    {"SizeOpX", &NodeProps::sPropSizeOpX},
    {"SizeOpY", &NodeProps::sPropSizeOpY},
    {"SizeToConstraints", &NodeProps::sPropSizeToConstraints},
    {"StageSizeHeight", &NodeProps::sPropStageSizeHeight},
    {"StageSizeWidth", &NodeProps::sPropStageSizeWidth},
    {"StartArrowHead", &NodeProps::sPropStartArrowHead},
    {"Style", &NodeProps::sPropStyle},
    {"Syncd", &NodeProps::sPropSyncd},
    {"TimingInfo", &NodeProps::sPropTimingInfo},
    {"Top", &NodeProps::sPropTop},
    {"Transparent", &NodeProps::sPropTransparent},
    {"Type", &NodeProps::sPropType},
    {"Value", &NodeProps::sPropValue},
    {"Width", &NodeProps::sPropWidth},
    {"X", &NodeProps::sPropX},
    {"Y", &NodeProps::sPropY},
    {"Z", &NodeProps::sPropZ},
    {"Zoom", &NodeProps::sPropZoom},
    {"onCommand", &NodeProps::sProponCommand},
    {"onEnd", &NodeProps::sProponEnd},
};

// Equal sizes, together with finding each published member in the map, catch an entry missing on
// either side. The ASSERT lines return from this helper only, so a failure ends the current list
// while the calling test goes on with the next.
void checkNames(const std::vector<std::pair<std::string, std::string>>& list,
                const std::map<std::string, const QXString<char>* const*>& members) {
    EXPECT_EQ(list.size(), members.size());
    for (const auto& [member, text] : list) {
        auto it = members.find(member);
        ASSERT_NE(it, members.end()) << member;
        // Two levels are involved: `it->second` is the address of the variable and `*it->second`
        // the interned string. This checks that the variable was set before its text is read in
        // the next line.
        ASSERT_NE(*it->second, nullptr) << member;
        EXPECT_EQ(std::string(**it->second), text) << member;
        // Right text is not enough; the variable must hold the shared pointer that a lookup of the
        // same text returns.
        EXPECT_EQ(*it->second, UniqueString::Get(text.c_str())) << member;
    }
}

TEST(NameTables, ApplicationEventAndPropertyNames) {
    // The fixed totals catch what `checkNames` cannot: if a member vanished from both the list and
    // the map, their sizes would still agree.
    ASSERT_EQ(published().appstr.size(), 85u);
    checkNames(published().appstr, kAppStr);
    checkNames(published().events, kEvents);
    ASSERT_EQ(published().sprops.size(), 94u);
    checkNames(published().sprops, kNamedProps);
    // The command string keeps its trailing space; equal texts share one pointer.
    EXPECT_EQ(std::string(*AppStr::sOnCommand), "OnCommand ");
    // Two variables with one text, so comparing names by pointer cannot tell them apart.
    EXPECT_EQ(NodeProps::sPropPathPointKey, NodeProps::sPropPathPointKeyOut);
    // The link also runs between the tables: the record's name and this variable are one interned
    // string, so a name taken from either can be matched by pointer.
    EXPECT_EQ(NodeProps::sPropX, g_PropDef_LocationX.name);
    // Members named after a record carry that record's name.
    EXPECT_EQ(NodeProps::sPropActiveAudioIndex, g_PropDef_ActiveAudioIndex.name);
    // The text must stay spelled exactly like this. Names are matched as interned strings, so
    // another spelling would be a different name.
    EXPECT_EQ(std::string(*NodeProps::sPropPropList), "ProperyList");
}

} // namespace propertytablestest
