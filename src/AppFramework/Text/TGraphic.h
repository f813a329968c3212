// TGraphic: a run that puts a scene node into a line of text. The node is a child of the screen component
// showing the text; the run takes one position, is measured and placed like a character, and moves the node
// so that its rectangle sits at the run's place (the scene graph draws the node; the run draws only the
// selection highlight over it). The run refers to its node by name, looked up among the component's children
// at every update, and holds the node found through a node reference, so a node deleted in between is never
// touched: the reference simply yields nothing. In a file the reference is the node's resource id.
//
// A graphic whose name finds no child is unresolved and behaves as a text run holding its text.
#pragma once

#include "AppFramework/Framework/SceneGraph/INodeRef.h"
#include "AppFramework/Text/TText.h"

class ISceneGNode;
class MJoint;
class MSizeMove;
class UIScreenComponent;

class TGraphic : public TText {
public:
    // Node type ids whose joint pivot sets the baseline.
    static constexpr int kJointNodeType = 47;
    static constexpr int kScreenComponentType = 12;

    TGraphic() = default;
    explicit TGraphic(ISceneGNode* node) { SetImage(node); }
    // Copies the text run, the resource id and the name; the copy resolves at its next update.
    TGraphic(const TGraphic& other);

    // A node whose parent is a screen component gives its name; null clears the run (hiding a resolved node);
    // any other node changes nothing.
    void SetImage(ISceneGNode* node);
    // Finds the node of the run's name among the component's children and shows it; a stale node is hidden.
    void resolveVisualRef(UIScreenComponent* component);
    // Turns the resource id read from a file into the node's name, and resolves the run against the node's
    // component at once, so that a scene saved before the next update keeps its graphic.
    void PostReadVisit(FileBase* file);
    bool IsResolved() const;
    ISceneGNode* GetNode() const;
    const QXString<char>& GetVisualName() const noexcept { return m_visualName; }
    uint32_t GetResId() const noexcept { return m_resId; }
    // The stored text (" ", or " name " once resolved).
    using TText::GetText;

    void GetText(QXString<wchar_t>& text) override;
    void GetText(QXString<wchar_t>& text, const TSelection& range) override;
    bool GetWord(unsigned n, QXString<wchar_t>& word, TSelection& range) override;
    void GetCursorRect(const TCursor& origin, TCursor& position, tRect<float>& rect, int& height) override;
    void Draw(TTextRenderContext& ctx) override;
    bool UpdateText(const TTextUpdateContext& ctx) override;
    void Remove() override;
    bool Remove(const TCursor& at) override;
    bool Remove(const TSelection& range) override;
    int GetRange() const override { return 1; }
    TRun* Clone() override { return new TGraphic(*this); }
    // Ignores its argument: one space, and when resolved the node's name and another space.
    bool SetText(const QXString<wchar_t>& text) override;
    void SetRunLocation(const tPoint<float>& at, const TTextUpdateContext& ctx) override;
    bool CanCombine() const override { return false; }
    bool CanCombineWith(TRun&, bool) const override { return false; }
    bool CanInsert() const override { return false; }
    virtual bool IsCombinable() const { return false; }
    unsigned GetWidth() const override;
    unsigned GetHeight() const override;
    unsigned GetMetrics(unsigned& ascent, unsigned& descent) const override;
    _tType GetType() const override { return kGraphic; }
    bool GetCursorAtPixel(const TCursor& origin, const tPoint<float>& p, TCursor& out,
                          bool wholeChars) override;
    void GetSelectionLocation(const TSelection& range, tRect<float>& rect) override;
    // The text run's record, then the resolved node's resource id (0 for none).
    void Write(FileBase* file, Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void GetTextQuick(QXString<wchar_t>& text) override { text = L"X"; }
    TRun* SplitRun(const tRect<float>&, const tRect<float>*) override { return nullptr; }
    TRun* SplitRun(unsigned) override { return nullptr; }
    void GetCursorRectReverse(TCursor& out, TCursor& end, const tRect<float>& bounds) override;
    void CalcDims(const TTextUpdateContext& ctx) override;
    void PreDraw(IArtistCommune& commune) override;

private:
    MSizeMove* sizeMove() const;
    MJoint* joint() const;
    tRect<float> nodeRect() const;
    // Hides the resolved node, empties the text and forgets the node.
    void release();

    uint32_t m_resId = 0;
    QXString<char> m_visualName;
    INodeRef m_visual;
};
