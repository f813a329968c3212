// TRow: one line of rich text, an ordered list of owned runs with the row's default font style and
// description, its place on screen and its height. Positions are row-local: run k spans [s(k), s(k) +
// range(k)]. The row edits by position and by selection (cutting a selection off as one run of its own),
// styles and queries selections, counts and finds words, measures and wraps itself (TRowLayout.cpp), and
// writes and reads its scene-file record (with the conversion applied to rows of very old files).
#pragma once

#include <list>

#include "AppFramework/Text/TRun.h"

class APrimitiveRendererFont;
class FileBase;
class Storage;
class TCol;

class TRow : public TBase {
public:
    using RunList = std::list<TRun*>;
    using RowList = std::list<TRow*>;

    // Files up to this format version store no run type (every run is a text run).
    static constexpr uint32_t kTypedRunsAfterVersion = 0x80009;
    // Rows of files up to this format version keep their line breaks as characters.
    static constexpr uint32_t kOldReturnsUpToVersion = 0x30001;

    TRow() = default;
    explicit TRow(TCol* col) : m_col(col) {}
    // Copies the alignment, height, column, style and description, and a clone of every run that is not empty
    // or carries the hard-return flag; the location starts at (0, 0).
    TRow(const TRow& other);
    TRow& operator=(const TRow&) = delete;
    ~TRow() override;

    // Text.
    void GetText(QXString<wchar_t>& text) override;
    void GetText(QXString<wchar_t>& text, const TSelection& range) override;
    // A graphic run gives its placeholder character; words are counted on this text.
    virtual void GetTextQuick(QXString<wchar_t>& text);
    int GetRange() const override;

    // Words (TRowWords.cpp), numbered from 1 within the row.
    unsigned GetNumberOfWords() override;
    // Always false; `text` and `range` tell the result (empty and (0, 0) when there is no such word).
    bool GetWord(unsigned n, QXString<wchar_t>& text, TSelection& range) override;
    // Adds to `index` the number of the word holding the character before the cursor and sets `offset` to
    // that character's place in the word; false when the cursor lies past the text or, with
    // `afterWordOnly`, right after a word break (index and offset then 0).
    bool GetWordFromCursor(const TCursor& start, const TCursor& cursor, unsigned& index, unsigned& offset,
                           bool afterWordOnly);

    // Editing; the owner updates and lays the row out afterwards.
    void Append(wchar_t c) override;
    void Append(const QXString<wchar_t>& text) override;
    bool Replace(const TSelection& range, const QXString<wchar_t>& text) override;
    bool Insert(const TCursor& at, wchar_t c) override;
    bool Insert(const TCursor& at, const QXString<wchar_t>& text) override;
    // Links `run` in at the cursor, splitting the run there; false (the caller keeps the run) in an empty
    // run.
    virtual bool Insert(const TCursor& at, TRun* run);
    void Remove() override;
    bool Remove(const TCursor& at) override;
    bool Remove(const TSelection& range) override;
    void Select(TSelection&) override {}
    void SelectSubRange(const TSelection&, TSelection&) override {}
    void ShiftSelectForward(TSelection&) override {}
    void ShiftSelectBackward(TSelection&) override {}
    virtual TRow* Clone() const { return new TRow(*this); }

    // Run list.
    // Type 0 a text run, 2 a graphic run, with the row's description and style; null for any other type.
    virtual TRun* CreateNewRun(TRun::_tType type);
    // The last run; an empty row first gets a text run.
    virtual TRun* GetLastRun();
    virtual TRun* GetRun(int index) const;
    // The index of the run holding the cursor (the earlier one at a boundary); `out` gets the run-local
    // position, or the run's span.
    virtual int GetRun(const TCursor& at, TCursor* out) const;
    virtual int GetRun(const TCursor& at, TSelection* out) const;
    TRun* RemoveRun(int index);
    void Clear();
    // Both take the run; an equal neighbour absorbs it.
    virtual void PushRunFront(TRun* run);
    virtual void AppendRun(TRun* run);
    virtual void RemoveEmptyRun(TRun* run);
    // The runs a selection touches and their spans; a caret at a boundary gives the later run.
    virtual void GetRunsInSelection(RunList& runs, std::list<TSelection>& spans,
                                    const TSelection& range) const;
    // Takes the characters of `range` (run-local) out of `run`: 1 the whole run, 2 a head, 3 a tail, 4 a
    // middle; `first` and `second` get the parts the case names.
    virtual int SplitRunText(TRun& run, const TSelection& range, QXString<wchar_t>& first,
                             QXString<wchar_t>& second);
    // Makes the selection one run of its own, in the style of the first run it touches; null when it touches
    // none.
    void cutOffRun(const TSelection& range, TRun** out);
    const RunList& Runs() const noexcept { return m_runs; }

    // Styling: the selection becomes one run, which takes the value.
    virtual void SetFontStyle(const IFontStyle& style) { m_fontStyle = style; }
    virtual void SetFontDesc(const IFontDesc& desc) { m_fontDesc = desc; }
    virtual void SetReadOnly(const TSelection& range, bool on);
    virtual void SetBold(const TSelection& range, bool on);
    virtual void SetItalic(const TSelection& range, bool on);
    virtual void SetStrike(const TSelection& range, bool on);
    virtual void SetUnderline(const TSelection& range, bool on);
    virtual void SetTextColor(const TSelection& range, const IRGB& color);
    virtual void SetBGColor(const TSelection& range, const IRGB& color);
    virtual void SetFontName(const TSelection& range, const QXString<char>& name);
    virtual void SetPtSize(const TSelection& range, int points);
    virtual void SetLeading(const TSelection& range, int leading);
    // Also sets the row's alignment, whether or not a run was cut.
    virtual void SetFontStyle(const IFontStyle& style, const TSelection& range);
    virtual void SetFontDesc(const IFontDesc& desc, const TSelection& range);
    // 0 no run of the selection has the flag, 1 some, 2 all.
    virtual int GetReadOnly(const TSelection& range);
    virtual int GetBold(const TSelection& range);
    virtual int GetItalic(const TSelection& range);
    virtual int GetStrike(const TSelection& range);
    virtual int GetUnderline(const TSelection& range);
    // The one run's style (description) when the selection touches exactly one run, else the row's.
    const IFontStyle& GetFontStyle(const TSelection& range, bool& single) const;
    const IFontDesc& GetFontDesc(const TSelection& range, bool& single) const;
    const IFontStyle& GetFontStyle() const noexcept { return m_fontStyle; }
    const IFontDesc& GetFontDesc() const noexcept { return m_fontDesc; }
    int32_t GetHorzAlign() const noexcept { return m_horzAlign; }
    // The column the row belongs to (a copied row still names the original's).
    void SetColumn(TCol* col) noexcept { m_col = col; }
    void SetHorzAlign(int32_t alignment) noexcept { m_horzAlign = alignment; }

    // Record: font id, style id, run count, then each run's type and record. Empty plain runs are dropped
    // first. Reading checks the count against the bytes left and refuses a type it has no run for
    // (IException); the row is unchanged when reading fails.
    virtual void RegisterSharedResources(FileBase& file);
    virtual void Write(FileBase* file, Storage& out);
    virtual void Read(FileBase* file, Storage& in);
    // Old rows: carriage returns (and lone line feeds) become hard-return runs; tabs set the runs' tab flag.
    // ProcessReturns answers whether it changed a run.
    bool ProcessReturns();
    void ProcessTabs();

    // Layout and geometry (TRowLayout.cpp).
    bool UpdateText(const TTextUpdateContext& ctx) override;
    // The tallest run's height; an empty row is as tall as "I" in the row's font (0 without a display).
    unsigned GetHeight();
    int GetWidth() const;
    // Places the runs left to right from `p`, on the baseline of the tallest runs.
    virtual void SetRowLocation(const tPoint<float>& p, const TTextUpdateContext& ctx);
    virtual tPoint<float> GetLocation() const { return m_location; }
    // Moves the runs (and part of a run) that do not fit in `rect`, or follow a hard return, into `extra`.
    virtual void ExtraRun(const tRect<float>& rect, RunList& extra);
    // Wraps the row at the front of `pending` within `rect`, giving runs to the next row or pulling the next
    // row up; rows emptied by pulling up are listed in `emptied` for the caller to destroy. A row created
    // here is left at the front of `pending`.
    static bool Reflow(const TTextUpdateContext& ctx, APrimitiveRendererFont& font, const tRect<float>& rect,
                       const TCursor& cursor, RowList& pending, RowList& emptied);
    void GetCursorRect(const TCursor& start, TCursor& cursor, tRect<float>& rect, int& height) override;
    virtual bool GetCursorAtPixel(const TCursor& start, const tPoint<float>& point, TCursor& out,
                                  bool wholeChars);
    virtual void GetSelectionLocation(const TCursor& start, const TSelection& range, tRect<float>& rect);
    void Draw(TTextRenderContext& ctx) override;

protected:
    // Gives `extra` (taken from this row, the front of `pending`) to the front of the next pending row, and
    // wraps that row in turn. A new row, made by the column and put into it after this one, takes them when
    // no row follows or when they end this row's paragraph.
    void handOn(const TTextUpdateContext& ctx, APrimitiveRendererFont& font, const tRect<float>& rect,
                const TCursor& cursor, RowList& pending, RowList& emptied, const RunList& extra);
    // A run of the stored type for reading its record (its font comes from the record), or null when the row
    // holds no run of that type in a file of that format version.
    virtual TRun* runForRecord(unsigned type, uint32_t version);
    // Whether runs read back merge with an equal neighbour.
    virtual bool mergesRunsOnRead() const { return true; }
    // Like AppendRun; gives the run that holds the appended text afterwards.
    TRun* appendRun(TRun* run);
    RunList::iterator find(TRun* run);
    // Unlinks and destroys.
    void destroyRun(TRun* run);
    int countFlag(const TSelection& range, bool (*flag)(const TRun&));
    template <class Setter> void styleSelection(const TSelection& range, Setter set);

    RunList m_runs;
    int32_t m_horzAlign = 0;
    unsigned m_height = 0;
    tPoint<float> m_location;
    TCol* m_col = nullptr;
    IFontStyle m_fontStyle;
    IFontDesc m_fontDesc;
};
