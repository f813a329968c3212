// The records of timeline nodes that the independent script writes (tests/data/AppFramework/Framework/
// timeline_nodes), read as a file reads its nodes: the resource id and the name index, then the node's
// record, which must be read to its end. Each record goes into a file of its own, since the children's
// resource ids repeat between fixtures.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/IProperty.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"

namespace timelinetest {

class TimelineNodeRecords : public ::testing::Test {
protected:
    // `node` read from the fixture into a new file of format `version` whose string table holds `strings`,
    // after `sibling` when one is given; the file owns both.
    template <class Node>
    Node* readRecord(const std::string& fixture, uint32_t version, Node* node,
                     std::initializer_list<const char*> strings = {}, ISceneGNode* sibling = nullptr) {
        m_bytes =
            testsupport::readFile(testsupport::dataPath("AppFramework/Framework/timeline_nodes/" + fixture));
        m_files.push_back(std::make_unique<FileBase>("Scene"));
        FileBase& file = *m_files.back();
        file.SetFormatVersion(version);
        for (const char* text : strings)
            file.GetStringTable().RegisterString(UniqueString::Get(text));
        if (sibling != nullptr)
            file.InsertChild(sibling, -1);
        file.InsertChild(node, -1);
        MemStorage in(ByteString(reinterpret_cast<const unsigned char*>(m_bytes.data()), m_bytes.size()),
                      false);
        uint32_t id, nameIndex;
        in >> id >> nameIndex;
        node->SetResID(id, &file);
        node->ChangeName(*NodeProps::stringAt(&file, nameIndex));
        node->Read(&file, in);
        EXPECT_EQ(in.Remaining(), 0u) << fixture;
        return node;
    }

    ISceneGraphFactory m_factory;
    std::vector<std::unique_ptr<FileBase>> m_files;
    std::string m_bytes;
};

} // namespace timelinetest
