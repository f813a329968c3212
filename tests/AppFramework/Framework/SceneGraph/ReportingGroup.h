// A group for the node tests that records, as names, the properties its children report (passing the
// notification on as any group does) and counts its bounds changes.
#pragma once

#include <string>
#include <vector>

#include "AppFramework/Framework/SceneGraph/ChildNotification.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"

namespace scenetest {

class ReportingGroup : public MGroup {
public:
    using MGroup::MGroup;
    void OnChildNotification(ChildNotification& n) override {
        if (n.m_code == ChildNotification::kPropertiesChanged)
            for (const _data_member_info* info : n.m_props)
                m_reported.push_back(info->name->c_str());
        MGroup::OnChildNotification(n);
    }
    void OnBoundsChanged() override {
        ++m_boundsChanges;
        MGroup::OnBoundsChanged();
    }
    bool reported(const char* name) const {
        for (const std::string& r : m_reported)
            if (r == name)
                return true;
        return false;
    }
    std::vector<std::string> m_reported;
    int m_boundsChanges = 0;
};

} // namespace scenetest
