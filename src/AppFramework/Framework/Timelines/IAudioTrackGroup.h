// IAudioTrackGroup: a switch node over alternative audio tracks of one voice line (a silent pause named
// "<Silence>" first, then the takes). Its volume, pan and frequency reach the active child when that is an
// audio track; its mouth position, viseme and word spoken are the active track's. Main thread only.
#pragma once

#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"

class IAudioTrackGroup : public ISwitchNode {
public:
    explicit IAudioTrackGroup(const char* name = nullptr);
    // Copies the three settings and the switch; Clone also clones the children.
    IAudioTrackGroup(const IAudioTrackGroup& other);
    IAudioTrackGroup& operator=(const IAudioTrackGroup&) = delete;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new IAudioTrackGroup()); }
    ISceneGNode* Clone() const override;

    // The interned "<Silence>", the name of the silent first child.
    static const QXString<char>* GetSilenceName();

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void Visit(IVisitor& visitor) override;
    uint32_t GetTotalTime() const override { return 4000; }
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    using ISwitchNode::Get;
    using ISwitchNode::Set;

    int GetVolume() const { return m_volume; }
    int GetPan() const { return m_pan; }
    int GetFrequency() const { return m_frequency; }

private:
    int32_t m_volume = 100;
    int32_t m_pan = 0;
    int32_t m_frequency = 0;
};
