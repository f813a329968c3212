// TGraphic2: the inline graphic run of the second-generation text model. It stands for a child node of the
// edit component, found by its index among the component's children, takes its size from the node and
// centres the node on the run relative to the centre of the update rectangle. The node is held through a node
// reference: a node deleted in between (by a script, say) yields nothing and is never touched. A graphic with
// no node behaves as a one-space text run. In a file it is the text run's record and the node's resource id.
#pragma once

#include "AppFramework/Framework/SceneGraph/INodeRef.h"
#include "AppFramework/Text/TText2.h"

class FileBase;
class ISceneGNode;
class UIScreenComponent;

class TGraphic2 : public TText2 {
public:
    TGraphic2() = default;
    // A node whose parent is a screen component gives the child index; null clears the text and location.
    explicit TGraphic2(ISceneGNode* node);
    // The text run, the resource id, the child index and the centre; no node and no location, so a clone
    // binds anew at its next update.
    TGraphic2(const TGraphic2& other);

    // Binds the component's child at the run's index (showing it), keeps a bound node that is still in the
    // component (refreshing the index), or releases one that left it (hiding it).
    void resolveVisualRef(UIScreenComponent* component);
    bool ValidateImage(UIScreenComponent* component);
    // After a scene was read: the node of the resource id gives the child index; none releases the run.
    void PostReadVisit(FileBase* file);
    bool IsResolved() const;
    ISceneGNode* GetNode() const { return m_node.GetNode(); }
    int GetChildIndex() const noexcept { return m_childIndex; }
    uint32_t GetResId() const noexcept { return m_resId; }

    // The stored text (" ", or " name " while bound).
    using TText::GetText;
    void GetText(QXString<wchar_t>& out) override;
    void GetText(QXString<wchar_t>& out, const TSelection& range) override;
    bool GetWord(unsigned n, QXString<wchar_t>& word, TSelection& range) override;
    void GetCursorRect(const TCursor& start, TCursor& cursor, tRect<float>& rect, int& height) override;
    void Draw(TTextRenderContext& ctx) override;
    bool UpdateText(const TTextUpdateContext& ctx) override;
    void Remove() override;
    bool Remove(const TCursor& at) override;
    bool Remove(const TSelection& range) override;
    int GetRange() const override { return 1; }
    TRun* Clone() override { return new TGraphic2(*this); }
    // Ignores its argument: one space, and while bound the node's name and another space.
    bool SetText(const QXString<wchar_t>& text) override;
    void SetRunLocation(const tPoint<float>& at, const TTextUpdateContext& ctx) override;
    bool CanCombine() const override { return false; }
    bool CanCombineWith(TRun&, bool) const override { return false; }
    bool CanInsert() const override { return false; }
    unsigned GetWidth() const override;
    unsigned GetHeight() const override;
    unsigned GetMetrics(unsigned& ascent, unsigned& descent) const override;
    _tType GetType() const override { return kGraphic; }
    bool GetCursorAtPixel(const TCursor& start, const tPoint<float>& p, TCursor& out,
                          bool wholeChars) override;
    void GetSelectionLocation(const TSelection& range, tRect<float>& rect) override;
    int FindFirstOf(wchar_t, int) override { return -1; }
    int FindLastOf(wchar_t, int) override { return -1; }
    int FindFirstNotOf(wchar_t, int) override { return 0; }
    int FindLastNotOf(wchar_t, int) override { return 0; }
    void Write(FileBase* file, Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void GetTextQuick(QXString<wchar_t>& text) override { text = L"X"; }
    TRun* SplitRun(const tRect<float>&, const tRect<float>*) override { return nullptr; }
    TRun* SplitRun(unsigned) override { return nullptr; }
    // 1 when the run's width fits in the rectangle's width.
    unsigned NumCharsThatFit(const tRect<float>& available) override;
    void GetCursorRectReverse(TCursor&, TCursor&, const tRect<float>&) override {}
    void CalcDims(const TTextUpdateContext& ctx) override;
    void PreDraw(IArtistCommune& commune) override;

private:
    // Hides a held node, empties the text, forgets the node and the index, and clears the location.
    void release();

    uint32_t m_resId = 0;
    int32_t m_childIndex = -1;
    INodeRef m_node;
    tPoint<float> m_centre;
};
