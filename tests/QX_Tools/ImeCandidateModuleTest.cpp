// The input-method candidate module: its one description, and what registering it gives while the tool class
// does not exist yet.
#include <gtest/gtest.h>

#include "QX_Tools/ImeCandidateModule.h"

namespace imecandidatemoduletest {

TEST(ImeCandidateToolModule, DescribesTheCandidateTool) {
    EXPECT_EQ(ImeCandidateModule.GetNumExtensions(), 1);
    const ExtensionDesc_t* desc = ImeCandidateModule.GetExtensionDesc(0);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->m_kind, 0);
    EXPECT_EQ(desc->m_name, QXString<char>("ImeCandidate"));
    EXPECT_EQ(desc->m_description, QXString<char>("ImeCandidate Tool"));
    EXPECT_EQ(desc->m_version, 1);
    EXPECT_EQ(desc->m_create, &CreateImeCandidateTool);
    EXPECT_EQ(ImeCandidateModule.GetExtensionDesc(1), nullptr);
}

TEST(ImeCandidateToolModule, RegistersButCreatesNothingYet) {
    IExtensionMgr manager(nullptr);
    EXPECT_EQ(manager.RegisterExtensionsLinked(ImeCandidateModule), 1);
    EXPECT_TRUE(manager.IsToolNamed("ImeCandidate"));
    EXPECT_EQ(manager.CreateExtObj("ImeCandidate"), nullptr);
}

} // namespace imecandidatemoduletest
