// Node records in the tests: a record read as a file reads a node (the resource id and the name index first,
// then the node's record, which must be read to its end), a node's record as Write gives it, and the cases an
// independent script prints as "name hex" lines.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "TestSupport/Hex.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/QXString.h"

namespace scenetest {

// `node`, placed in `file` (whose format becomes `version`), reads `bytes`; `what` names the case in a
// failure.
template <class Node>
Node* readRecord(FileBase& file, const ByteString& bytes, uint32_t version, Node* node,
                 const std::string& what = std::string()) {
    file.SetFormatVersion(version);
    file.InsertChild(node, -1);
    MemStorage in(bytes, false);
    uint32_t id, name;
    in >> id >> name;
    node->Read(&file, in);
    EXPECT_EQ(in.Tell(), in.Size()) << what;
    return node;
}

// The same into a new node of the class.
template <class Node> Node* readRecord(FileBase& file, const ByteString& bytes, uint32_t version) {
    return readRecord(file, bytes, version, new Node());
}

inline ByteString writtenRecord(ISceneGNode& node) {
    MemStorage out(true);
    node.Write(out);
    return out.m_buffer;
}

// The records the script (its path under tests/data) prints, one "name hex" line each, by name.
inline std::map<std::string, ByteString> scriptRecords(const std::string& script) {
    std::map<std::string, ByteString> out;
    std::istringstream lines(testsupport::runProgram({"/usr/bin/python3", testsupport::dataPath(script)}));
    std::string name, hex;
    while (lines >> name >> hex)
        out[name] = testsupport::bytes(hex);
    return out;
}

} // namespace scenetest
