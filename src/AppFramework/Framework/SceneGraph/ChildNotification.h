// ChildNotification: the message from a node to its active ancestors (a child inserted or removed, properties
// changed, a task under way, aborted or finished). It lives on the sender's stack for the duration of the
// call, and so does the list of changed properties it refers to (the sender's own list, not a copy: a change
// notification is sent for every property write).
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
        : m_node(subject), m_sender(subject), m_code(code), m_props(kNoProps) {}
    // A change of `props` on `subject` (code 10003); the list must outlive the notification.
    ChildNotification(ISceneGNode* subject, const std::vector<const _data_member_info*>& props)
        : m_node(subject), m_sender(subject), m_code(kPropertiesChanged), m_props(props) {}

    ISceneGNode* m_node;   // the node it concerns
    ISceneGNode* m_sender; // the node that sends it on (updated by each sender)
    uint32_t m_code;
    const std::vector<const _data_member_info*>& m_props; // the changed properties (code 10003), else empty
    IVariant m_value;                                     // the reason of a finished task (code 10006)

private:
    static inline const std::vector<const _data_member_info*> kNoProps;
};
