// ChildNotification: the message from a node to its active ancestors (a child inserted or removed, properties
// changed, a task under way, aborted or finished). It lives on the sender's stack for the duration of the
// call.
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/Framework/Properties/DataMemberInfo.h"
#include "Utils/Values/IVariant.h"

class ISceneGNode;

struct ChildNotification {
    enum Code : uint32_t {
        kChildInserted = 10000,
        kChildRemoved = 10001,
        kPropertiesChanged = 10003,
        kTaskUnderWay = 10004,
        kTaskAborted = 10005,
        kTaskFinished = 10006,
    };

    ChildNotification(ISceneGNode* subject, uint32_t code)
        : m_node(subject), m_sender(subject), m_code(code) {}

    ISceneGNode* m_node;   // the node it concerns
    ISceneGNode* m_sender; // the node that sends it on (updated by each sender)
    uint32_t m_code;
    std::vector<const _data_member_info*> m_props; // the changed properties (code 10003)
    IVariant m_value;                              // the reason of a finished task (code 10006)
};
