// Palette nodes: made by the factory and read from files without a palette; clones get a fresh node base and
// an independent copy of the palette.
#include <memory>

#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/Visuals/IPaletteNode.h"
#include "Utils/Storage/MemStorage.h"

namespace palettenodetest {

TEST(PaletteNode, FactoryNamesAndRecord) {
    ISceneGraphFactory factory;
    std::unique_ptr<ISceneGNode> plain(factory.CreateNode(13, nullptr));
    auto* node = dynamic_cast<IPaletteNode*>(plain.get());
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->GetName()->c_str(), "Node");
    EXPECT_EQ(node->GetPalette(), nullptr);
    std::unique_ptr<ISceneGNode> named(factory.CreateNode(13, "Colours"));
    EXPECT_STREQ(named->GetName()->c_str(), "Colours");
    EXPECT_STREQ(IPaletteNode().GetName()->c_str(), "Palette");

    // The record is the node base's alone; what is read back holds no palette.
    MemStorage out(true);
    node->Write(out);
    MemStorage base(true);
    node->ISceneGNode::Write(base);
    EXPECT_EQ(out.m_buffer, base.m_buffer);
    std::unique_ptr<ISceneGNode> clone(node->Clone());
    EXPECT_EQ(static_cast<IPaletteNode*>(clone.get())->GetPalette(), nullptr);
}

TEST(PaletteNode, ClonesCopyThePaletteAndNothingElse) {
    IPalette colours;
    RGBA_t red{0, 0, 255, 255};
    colours.SetEntries(0, 1, &red);
    IPaletteNode source(&colours);
    source.ChangeName(QXString<char>("Source"));
    source.SetVisible(false);
    std::unique_ptr<ISceneGNode> made(source.Clone());
    auto* copy = dynamic_cast<IPaletteNode*>(made.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName()->c_str(), "Node");
    EXPECT_EQ(copy->GetFlags(), ISceneGNode::kDefaultFlags);
    ASSERT_NE(copy->GetPalette(), nullptr);
    EXPECT_NE(copy->GetPalette(), source.GetPalette());
    EXPECT_EQ(copy->GetPalette()->GetEntries()[0].red, 255);

    RGBA_t blue{255, 0, 0, 255};
    copy->GetPalette()->SetEntries(0, 1, &blue);
    EXPECT_EQ(source.GetPalette()->GetEntries()[0].red, 255) << "the source is untouched";
    EXPECT_EQ(source.GetPalette()->GetEntries()[0].blue, 0);
}

} // namespace palettenodetest
