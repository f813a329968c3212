// Records of the screen component and the window: the current format round-trips byte for byte and equals
// the layout written independently with Python's struct; every older branch reads as the format says; every
// cut of a record gives an exception.
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/NodeRecords.h"
#include "AppFramework/UI/Widgets/UIWindow.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"
#include "WidgetFakes.h"

namespace widgetrecordstest {

const std::map<std::string, ByteString>& fixtures() {
    static const std::map<std::string, ByteString> cases =
        scenetest::scriptRecords("AppFramework/UI/component_records.py");
    return cases;
}

class WidgetRecords : public ::testing::Test {
protected:
    // Reads `bytes` (node id and name index first, as the file stores them) into `node`, placed in the file.
    template <class T> T* read(const ByteString& bytes, uint32_t version, T* node) {
        return scenetest::readRecord(m_file, bytes, version, node);
    }
    static ByteString write(ISceneGNode& node) { return scenetest::writtenRecord(node); }
    FileBase m_file{"Scene"};
};

TEST_F(WidgetRecords, CurrentComponentRoundTripsAndMatchesTheLayout) {
    const ByteString& fixture = fixtures().at("current_0x90044");
    auto* c = read(fixture, 0x90044, new UIScreenComponent());
    tRect<float> r;
    c->GetRect(r);
    EXPECT_EQ(r, tRect<float>(-5, -6, 50, 60));
    EXPECT_EQ(c->GetSizeTo(), MSizeMove::kSizeToContent);
    EXPECT_EQ(c->GetComponentFlags(), 0x000F);
    EXPECT_EQ(c->GetPositionLocked(), MSizeMove::kPosLockX);
    EXPECT_EQ(c->GetDimensionsLocked(), MSizeMove::kDimsLockBoth);
    EXPECT_EQ(c->GetInsets(), tRect<float>(1, 2, 3, 4));
    EXPECT_EQ(c->GetAlphaTrans(), 77);
    EXPECT_FLOAT_EQ(c->GetJointRotation().z, 30);
    EXPECT_EQ(c->GetFinalizedWorldRect(), r) << "reading copies the rect";
    // Written again: the same bytes (the node id and name index, one compact byte each, are the file's).
    auto* alone = new UIScreenComponent();
    const ByteString again = write(*read(fixture, 0x90044, alone));
    EXPECT_EQ(again.substr(2), fixture.substr(2));
}

TEST_F(WidgetRecords, FlipsTravelInTheLayoutBits) {
    auto* c = new UIScreenComponent();
    c->SetSizeTo(MSizeMove::kSizeToOwnRect);
    c->SetFlippingFlags(3);
    const ByteString bytes = write(*c);
    auto* back = read(bytes, 0x90044, new UIScreenComponent());
    EXPECT_EQ(back->GetFlippingFlags(), 3u);
    EXPECT_EQ(back->GetSizeTo(), MSizeMove::kSizeToOwnRect);
    delete c;
}

TEST_F(WidgetRecords, OlderComponentRecords) {
    // Integer rect, strings, no alpha byte: alpha keeps its value; flag bits 0-2 cleared; x flipped.
    auto* a = new UIScreenComponent();
    a->SetAlphaTrans(200);
    read(fixtures().at("int_rect_0x8000A"), 0x8000A, a);
    tRect<float> r;
    a->GetRect(r);
    EXPECT_EQ(r, tRect<float>(10, 20, 110, 70));
    EXPECT_EQ(a->GetAlphaTrans(), 200);
    EXPECT_EQ(a->GetComponentFlags(), 0x0008);
    EXPECT_EQ(a->GetFlippingFlags(), 1u);
    EXPECT_FLOAT_EQ(a->GetJointScaling().x, -2);
    EXPECT_FLOAT_EQ(a->GetJointScaling().y, 3);
    EXPECT_EQ(a->GetSizeTo(), MSizeMove::kSizeToOwnRect);
    EXPECT_EQ(a->GetInsets(), tRect<float>(1, 2, 3, 4));
    tPoint<float> at;
    a->GetLocation(at);
    EXPECT_EQ(at, tPoint<float>(60, 45)) << "a new node sizes to content: the location is the joint's";

    // Float rect, no alpha; sized to the actor; y flipped.
    auto* b = read(fixtures().at("no_alpha_0x8000F"), 0x8000F, new UIScreenComponent());
    b->GetRect(r);
    EXPECT_EQ(r, tRect<float>(0.5f, 1.5f, 20.5f, 11.5f));
    EXPECT_EQ(b->GetSizeTo(), MSizeMove::kSizeToActor);
    EXPECT_EQ(b->GetFlippingFlags(), 2u);
    EXPECT_EQ(b->GetAlphaTrans(), 255);

    // Before 0x90015 a component sized by its rect takes its location from the rect's centre plus the
    // pivot; before 0x90019 flag bits 0-2 are cleared.
    auto* c = new UIScreenComponent();
    c->SetSizeTo(MSizeMove::kSizeToOwnRect);
    read(fixtures().at("old_flags_0x90018"), 0x90018, c);
    EXPECT_EQ(c->GetComponentFlags(), 0x0008);
    EXPECT_EQ(c->GetAlphaTrans(), 128);
    EXPECT_EQ(c->GetFlippingFlags(), 3u);
    EXPECT_EQ(c->GetPositionLocked(), MSizeMove::kPosLockBoth);
    EXPECT_EQ(c->GetSizeTo(), MSizeMove::kSizeToOwnRect);
}

TEST_F(WidgetRecords, WindowRecords) {
    auto* w = new QX::UIWindow("DefaultView");
    read(fixtures().at("window_0x90014"), 0x90014, w);
    tRect<float> r;
    w->GetRect(r);
    EXPECT_EQ(r, tRect<float>(0, 0, 800, 600));
    EXPECT_EQ(w->GetJointTranslation().x, 0);
    EXPECT_EQ(w->GetJointTranslation().y, 0);
    EXPECT_EQ(w->GetJointPivot().x, 0);
    EXPECT_EQ(w->GetCloseMode(), 1);
    EXPECT_TRUE(w->GetBodyDrag());
    EXPECT_TRUE(w->IsBackgroundAuthoringOnly()) << "old records carry no background";

    auto* x = read(fixtures().at("window_0x90023"), 0x90023, new QX::UIWindow());
    EXPECT_EQ(x->GetCloseMode(), 2);
    EXPECT_TRUE(x->GetBodyDrag());
    EXPECT_FALSE(x->IsBackgroundAuthoringOnly());

    const ByteString& current = fixtures().at("window_0x90044");
    auto* y = read(current, 0x90044, new QX::UIWindow());
    EXPECT_FALSE(y->GetBodyDrag());
    EXPECT_EQ(y->GetCloseMode(), 1);
    EXPECT_EQ(y->GetBackgroundColor(), IRGB(0x10, 0x20, 0x30, 0xFF));
    auto* alone = new QX::UIWindow();
    EXPECT_EQ(write(*read(current, 0x90044, alone)).substr(2), current.substr(2));
}

TEST_F(WidgetRecords, EveryCutRecordThrows) {
    for (const char* name : {"current_0x90044", "window_0x90044", "int_rect_0x8000A", "window_0x90014"}) {
        const ByteString& full = fixtures().at(name);
        const uint32_t version = std::string(name).find("0x90044") != std::string::npos   ? 0x90044
                                 : std::string(name).find("0x90014") != std::string::npos ? 0x90014
                                                                                          : 0x8000A;
        for (size_t cut = 2; cut < full.size(); ++cut) {
            m_file.SetFormatVersion(version);
            std::unique_ptr<ISceneGNode> node(std::string(name).rfind("window", 0) == 0
                                                  ? static_cast<ISceneGNode*>(new QX::UIWindow())
                                                  : new UIScreenComponent());
            MemStorage in(full.substr(0, cut), false);
            uint32_t id, nameIndex;
            in >> id >> nameIndex;
            EXPECT_THROW(node->Read(&m_file, in), IException) << name << " cut at " << cut;
        }
    }
}

} // namespace widgetrecordstest
