// The input-method candidate module: its one description.
#include <gtest/gtest.h>

#include "QX_Tools/ImeCandidate/ImeCandidateModule.h"

namespace imecandidatemoduletest {

// With one extension in the module, index 0 is valid and index 1, equal to the count, must give
// null. The creator is compared by address, so another function that makes the same tool would
// fail here.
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

} // namespace imecandidatemoduletest
