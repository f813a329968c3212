// UIScrollbar: a screen component (node type 27) that holds a value inside a range and shows it as the
// position of a draggable child "Thumb" along a child "Guide". Dragging the thumb over the guide, the stepping
// commands of its children ("Inc", "Dec", "PageInc", "PageDec", "Page") and scripts change the value; every
// change goes to a receiver (the node "SendCommandsTo" names, or the nearest enclosing component) as a
// routed value request, and activation and deactivation as an activation request.
#pragma once

#include <cstdint>

#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Utils/Text/QXString.h"

class UIScrollbar : public UIScreenComponent {
public:
    enum Orientation : int32_t { kVertical = 1, kHorizontal = 2 };

    explicit UIScrollbar(const char* name = "Scrollbar");
    // Copies every value; the thumb and guide links are found again at the next activation.
    UIScrollbar(const UIScrollbar& other);
    UIScrollbar& operator=(const UIScrollbar& other);
    ~UIScrollbar() override = default;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new UIScrollbar()); }
    ISceneGNode* Clone() const override;

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void UpdateTraversal(const IUpdateContext& ctx) override;
    void onActiveTraversal(bool active) override;
    void Visit(IVisitor& visitor) override;
    bool HandleEvent(IEvent* event) override;
    void Dump(int indent) override;
    bool Validate() override { return true; }
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    bool OnCommand(ICommandSGRoutedRequest& request) override;
    using UIScreenComponent::Get;
    using UIScreenComponent::Set;

    // Range and value. Non-finite numbers are ignored.
    void SetMinMax(float min, float max);
    void GetMinMax(float& min, float& max) const {
        min = m_min;
        max = m_max;
    }
    float GetValue() const { return m_value; }
    void setValue(float value, bool adjustThumb);
    void SetUnitIncrement(float step);
    void SetPageIncrement(float step);
    float GetUnitIncrement() const { return m_unitInc; }
    float GetPageIncrement() const { return m_pageInc; }
    float GetThumbLength() const { return m_thumbLength; }
    void SetSendCommandsTo(const QXString<char>& path);
    const QXString<char>& GetSendCommandsTo() const { return m_sendCommandsTo; }
    // The stored constraint (0 automatic, 1 vertical, 2 horizontal; other values count as 0).
    int32_t GetScrollConstraint() const { return m_constraint; }
    void SetScrollConstraint(int32_t constraint) { m_constraint = constraint; }
    // 1 or 2: the constraint, or from the guide's shape (vertical without a guide).
    int32_t effectiveOrientation() const;

    // The steps of the thumb track.
    void updateThumbPosParams();
    void adjustThumbLocation();
    bool hasThumbPosChanged() const;
    void sendScrollCommand(ICommandSGRoutedRequest& request);

    UIScreenComponent* GetThumb() const { return m_thumb; }
    UIScreenComponent* GetGuide() const { return m_guide; }
    const tPoint<float>& GetTrackStart() const { return m_trackStart; }
    const tPoint<float>& GetTrackEnd() const { return m_trackEnd; }
    const tRect<float>& GetGuideInsets() const { return m_guideInsets; }
    bool IsMouseCaptured() const { return m_mouseCaptured != 0; }

private:
    void dropStaleLinks();
    bool step(float amount, ICommandSGRoutedRequest& request);
    bool dragCommand(ICommandSGRoutedRequest& request);

    float m_min = 0.0f;
    float m_max = 100.0f;
    float m_value = 0.0f;
    float m_thumbLength = 0.0f;
    float m_unitInc = 1.0f;
    float m_pageInc = 10.0f;
    tPoint<int> m_lastPointer;
    tRect<float> m_guideInsets;
    int32_t m_constraint = 0;
    int32_t m_mouseCaptured = 0;
    float m_snapMin = 0.0f;
    float m_snapMax = 0.0f;
    float m_snapValue = 0.0f;
    int32_t m_snapOrientation = -1;
    tRect<float> m_snapGuide;
    tPoint<float> m_trackStart;
    tPoint<float> m_trackEnd;
    UIScreenComponent* m_thumb = nullptr;
    UIScreenComponent* m_guide = nullptr;
    QXString<char> m_sendCommandsTo;
};
