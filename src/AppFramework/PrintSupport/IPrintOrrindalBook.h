// IPrintOrrindalBook: prints the children of a scene group as a booklet, two mini pages to a landscape sheet,
// fitted and centred, framed, with a fold line, staples on the first sheet and a footer line. Mini page i
// shows child i + 1 (child 0, the cover of the group, is not printed); a canvas child lends its canvas size,
// any other child has no size. While the booklet renders, the job's left and right margins are widened by
// 300 thousandths of an inch for the binding; they are put back when rendering ends.
#pragma once

#include "AppFramework/PrintSupport/NUpPrintHandler.h"

class MGroup;

class IPrintOrrindalBook : public NUpPrintHandler {
public:
    static constexpr uint32_t kBookFlags = 243; // fit, border, centre, footer line, fold line, staples
    static constexpr int kBookMarginBetween = 500;
    static constexpr int kExtraSideMargin = 300;

    // The group is not owned and must outlive the handler.
    IPrintOrrindalBook(const QXString<char>& name, MGroup* group);
    ~IPrintOrrindalBook() override;

    bool OnBeginRender(IMultipagePrint& job) override;
    void OnEndRender(IMultipagePrint& job) override;
    // The booklet's title, the same for every booklet.
    virtual QXString<char> GetDocumentName();

    int GetExtraMargin() const noexcept { return m_extraMargin; }

protected:
    // The group's children but the first; 0 for a group without children.
    int getNumMiniPages() override;
    int getNumImages() override;
    void getImgDims(int image, int& width, int& height) override;
    // Draws nothing.
    int stretchBlt(int image, uintptr_t context, int x, int y, int width, int height, int sourceX,
                   int sourceY, int sourceWidth, int sourceHeight) override;
    int getImageIndex(int miniPage) override;

private:
    MGroup* m_group;
    int m_extraMargin = 0;
    tRect<int> m_savedMargins;
    bool m_marginsWidened = false;
};
