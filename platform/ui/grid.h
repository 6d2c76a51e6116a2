// The string grid of the booking sheet and the lists: fixed rows and columns, merged cells,
// per-cell text, colours, font and alignment, pictures and cell objects, a draw hook after
// each cell, hidden columns, sorting, cell-based scrolling, range selection with a resizer on
// its right edge, per-cell mouse events, printing and export.
// The user's side: the current cell and the selection are framed in black and white, which
// shows on any cell colour; arrows, PageUp/PageDown and Home/End (with Ctrl: the grid's first
// and last cell) move the current cell and with Shift extend the selection; the menu key opens
// the context menu at the current cell; wheels and touchpads scroll by their summed deltas; a
// drag selection held past the view's edge keeps scrolling that way. A merged range's text is
// laid out in the part of the range in view and ends in an ellipsis where it is cut.
// Invariants: cells are stored row-major in one array of ColCount x RowCount; every cell of a
// merged range points at the range's base (top-left) cell and no cell belongs to two ranges;
// painting visits only the cells in view, so a year of day columns by hundreds of rooms costs
// the same to paint as a screenful.
// An editable grid edits one cell at a time in an editor laid over it; the cell keeps its old
// text until the editor's text is stored, and a text that is refused leaves the editor open
// with what the user typed, so nothing typed is lost without the user's Esc.
#pragma once

#include <QAbstractScrollArea>
#include <QMenu>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/formats/formats.h"
#include "platform/os/exception.h"
#include "platform/ui/translation.h"

class QImage;
class QLineEdit;
class QPainter;
class QPrinter;
class TGridInplaceEditor;
class TStringGrid;

// A picture of a grid larger than a picture may be.
QUORVANE_EXCEPTION_KIND(EGridError, Exception);

// A block of cells: columns Left..Right and rows Top..Bottom, both ends included.
struct TGridRect {
    int Left = 0;
    int Top = 0;
    int Right = -1;
    int Bottom = -1;
    bool IsEmpty() const { return Right < Left || Bottom < Top; }
    bool Contains(int Col, int Row) const {
        return Col >= Left && Col <= Right && Row >= Top && Row <= Bottom;
    }
    int ColCount() const { return Right - Left + 1; }
    int RowCount() const { return Bottom - Top + 1; }
    bool operator==(const TGridRect&) const = default;
};

enum class THAlign : uint8_t { Left, Center, Right };
enum class TVAlign : uint8_t { Top, Center, Bottom };

// An object painted over a cell or a merged range (a reservation drawn across its nights).
// The grid shares ownership with whoever attached it and drops it when the cell is cleared.
// Draw gets the whole range's rectangle, which may begin off-screen; the canvas is clipped to
// the part being painted, so R.intersected(Canvas.clipBoundingRect()) is the part in view,
// where a text should start to stay readable (as the grid does with cell texts).
class ICellGraphic {
public:
    virtual ~ICellGraphic() = default;
    virtual void Draw(QPainter& Canvas, const QRect& R, TStringGrid& Grid, bool Selected, int Row,
                      int Col) = 0;
    // The size the object asks of its cell; 0 asks for nothing.
    virtual int CellWidth() = 0;
    virtual int CellHeight() = 0;
    // True: the grid paints the cell's own content first and the object over it;
    // false: the object first and the cell's text over it.
    virtual bool IsBackground() = 0;
};

enum class TGridSortKind { Text, Number, Date };

// What a cell's editor accepts: any text; a number with the program's decimal comma; a date
// "dd/MM/yyyy" (one-digit day and month read too, and are stored with two).
enum class TGridEditorKind : uint8_t { Text, Number, Date };

// A push button drawn in a cell; a click on it reports the cell through OnButtonClick.
struct TGridCellButton {
    QString Caption;
    int Width = 0;   // 0: as wide as the cell allows
    int Height = 0;  // 0: as high as the cell allows
    THAlign HAlign = THAlign::Center;
    TVAlign VAlign = TVAlign::Center;
    bool Enabled = true;  // a disabled button looks the same but does not click
    bool Bold = false;
    TColor FontColor = clNone;  // clNone: the style's button text colour
};

class TStringGrid : public QAbstractScrollArea, public ITranslatableTarget {
    Q_OBJECT
public:
    explicit TStringGrid(QWidget* Parent = nullptr);
    ~TStringGrid() override;

    // ---- Size and layout -------------------------------------------------------------------
    int ColCount() const { return FColCount; }
    int RowCount() const { return FRowCount; }
    // Keeps the contents of the cells that remain; merges cut by the new size are split.
    void SetColCount(int Count);
    void SetRowCount(int Count);
    // Removes a row below the fixed rows; the rows under it move up with all they hold, and
    // merged ranges that cross it are split. The one row left below the fixed rows is cleared
    // instead, since a grid always keeps one.
    void RemoveRow(int Row);
    // The rows that hold cells of their own: those written since they were last cleared by a
    // resize or a removal. A list of many rows holds only the rows it has shown.
    int MadeRowCount() const;
    int FixedCols() const { return FFixedCols; }
    int FixedRows() const { return FFixedRows; }
    void SetFixedCols(int Count);
    void SetFixedRows(int Count);

    int DefaultColWidth() const { return FDefaultColWidth; }
    int DefaultRowHeight() const { return FDefaultRowHeight; }
    // Setting a default sets every column (row) to it.
    void SetDefaultColWidth(int Width);
    void SetDefaultRowHeight(int Height);
    int ColWidth(int Col) const;
    int RowHeight(int Row) const;
    void SetColWidth(int Col, int Width);
    void SetRowHeight(int Row, int Height);
    // With heads that fit (off by default), no shown column is narrower than the texts of its
    // own head cells (not merged, not wrapped): a head set, translated or made longer widens
    // its column, and a width set later is taken at least that wide. A width of 0 stays 0.
    bool HeadsFit() const { return FHeadsFit; }
    void SetHeadsFit(bool Value);

    // A hidden column keeps its index and contents; it takes no room and is not exported.
    void HideColumn(int Col);
    void UnHideColumn(int Col);
    bool IsHiddenColumn(int Col) const;

    // ---- Cells -----------------------------------------------------------------------------
    // The text of a cell; every cell of a merged range reads and writes its base cell.
    QString Cell(int Col, int Row) const;
    void SetCell(int Col, int Row, const QString& Text);
    TColor CellColor(int Col, int Row) const;  // clNone: the grid's colour
    void SetCellColor(int Col, int Row, TColor Color);
    TColor FontColor(int Col, int Row) const;  // clNone: the grid's font colour
    void SetFontColor(int Col, int Row, TColor Color);
    int FontSize(int Col, int Row) const;  // 0: the grid's font size
    void SetFontSize(int Col, int Row, int Size);
    bool FontBold(int Col, int Row) const;
    void SetFontBold(int Col, int Row, bool Bold);
    void SetAlignment(int Col, int Row, THAlign HAlign, TVAlign VAlign);
    // The alignment in force: the cell's own, else the alignment event's, else the default.
    void CellAlignment(int Col, int Row, THAlign& HAlign, TVAlign& VAlign) const;
    void SetWordWrap(int Col, int Row, bool Wrap);
    bool WordWrap(int Col, int Row) const;
    // The room a cell's text takes as drawn (its font, one line per line break, the cell's
    // margins included): a column narrower than that shows the text cut.
    QSize CellTextSize(int Col, int Row) const;
    // The room the widest text of a column's head cells takes with some room to spare beside
    // it (merged and wrapped ones left out).
    int HeadTextWidth(int Col) const;
    // The font a cell's text is drawn in.
    QFont CellFont(int Col, int Row) const;
    // A picture drawn in the cell at the given alignment.
    void SetPicture(int Col, int Row, const QPixmap& Picture, THAlign HAlign = THAlign::Left,
                    TVAlign VAlign = TVAlign::Center);
    QPixmap Picture(int Col, int Row) const;
    void RemovePicture(int Col, int Row);
    // A check box drawn in the cell; a click on the cell toggles it (OnCheckBoxClick). In a
    // fixed row it stands for its whole column: a click toggles it and gives every box of the
    // column below the fixed rows the same state; OnCheckBoxClick then reports the header cell.
    void SetCheckBox(int Col, int Row, bool Checked);
    void RemoveCheckBox(int Col, int Row);
    bool HasCheckBox(int Col, int Row) const;
    bool IsChecked(int Col, int Row) const;
    // A button drawn in the cell (replacing any it had); it goes with the cell when rows are
    // sorted and when the cell is cleared.
    void SetCellButton(int Col, int Row, const TGridCellButton& Button);
    void RemoveCellButton(int Col, int Row);
    bool HasCellButton(int Col, int Row) const;
    // The cell's button; a default one when it has none.
    TGridCellButton CellButton(int Col, int Row) const;
    // Where the cell's button is drawn, in viewport coordinates; empty when it has none.
    QRect CellButtonRect(int Col, int Row) const;
    void SetCellGraphic(int Col, int Row, std::shared_ptr<ICellGraphic> Graphic);
    std::shared_ptr<ICellGraphic> CellGraphic(int Col, int Row) const;
    void RemoveCellGraphic(int Col, int Row);

    // Clears text, merge, picture, object and properties of one cell (its whole range when
    // merged) or of every cell.
    void ClearCell(int Col, int Row);
    void ClearAll();
    // Clears only the texts of a block.
    void ClearTexts(const TGridRect& Rect);

    // ---- Merged cells ----------------------------------------------------------------------
    // Merges a block starting at (Col, Row), cut at the grid's edges; merges that overlap it
    // are split first. A span of 1 x 1 just splits.
    void MergeCells(int Col, int Row, int SpanCols, int SpanRows);
    void SplitCells(int Col, int Row);
    bool IsMergedCell(int Col, int Row) const;
    QPoint BaseCell(int Col, int Row) const;
    // The block a cell covers: its merged range, or the cell alone.
    TGridRect CellRange(int Col, int Row) const;

    // ---- Look ------------------------------------------------------------------------------
    TColor Color() const { return FColor; }
    void SetColor(TColor Color);
    TColor FixedColor() const { return FFixedColor; }
    void SetFixedColor(TColor Color);
    TColor GridLineColor() const { return FGridLineColor; }
    void SetGridLineColor(TColor Color);
    void SetGridLines(bool Horizontal, bool Vertical);
    void SetDefaultAlignment(THAlign HAlign, TVAlign VAlign);
    int GridFontSize() const;
    void SetGridFontSize(int Size);

    // ---- Selection and current cell --------------------------------------------------------
    int Col() const { return FCol; }
    int Row() const { return FRow; }
    // Moves the current cell (to the base of a merged range) and selects its range.
    void SetCurrentCell(int Col, int Row);
    void SetCol(int Col) { SetCurrentCell(Col, FRow); }
    void SetRow(int Row) { SetCurrentCell(FCol, Row); }
    TGridRect Selection() const { return FSelection; }
    // The block is widened to whole merged ranges and cut at the fixed cells.
    void SetSelection(const TGridRect& Rect);
    int SelectedColCount() const { return FSelection.IsEmpty() ? 0 : FSelection.ColCount(); }
    int SelectedRowCount() const { return FSelection.IsEmpty() ? 0 : FSelection.RowCount(); }
    // Dragging with the left button extends the selection from the cell pressed.
    bool RangeSelect() const { return FRangeSelect; }
    void SetRangeSelect(bool Value) { FRangeSelect = Value; }
    // Whole rows are selected (lists).
    void SetRowSelect(bool Value);
    // Whether the selection is painted.
    bool ShowSelection() const { return FShowSelection; }
    void SetShowSelection(bool Value);
    // The handle on the selection's right edge: dragging it widens or narrows the selection
    // and reports the old and new blocks through OnSelectionResize.
    bool SelectionResizer() const { return FSelectionResizer; }
    void SetSelectionResizer(bool Value);
    // Whether the mouse is dragging the selection's right edge now (from the press on the
    // handle until the release).
    bool ResizingSelection() const { return FMouseState == TMouseState::ResizingSelection; }
    // Dragging a row's lower edge in the fixed columns changes its height.
    void SetRowSizing(bool Value) { FRowSizing = Value; }
    bool RowSizing() const { return FRowSizing; }
    // Shown at a right click, after OnRightClickCell (which may change or clear it).
    void SetPopupMenu(QMenu* Menu) { FPopupMenu = Menu; }
    QMenu* PopupMenu() const { return FPopupMenu; }

    // ---- Scrolling (by whole cells) --------------------------------------------------------
    int LeftCol() const { return FLeftCol; }
    int TopRow() const { return FTopRow; }
    void SetLeftCol(int Col);
    void SetTopRow(int Row);
    // Scrollable columns (rows) wholly in view.
    int VisibleColCount() const;
    int VisibleRowCount() const;
    void ScrollToColumnLeading(int Col) { SetLeftCol(Col); }
    // Scrolls so that Col is the last column wholly in view.
    void ScrollToColumnTrailing(int Col);
    void ScrollToColumnCenter(int Col);
    void ScrollInView(int Col, int Row);

    // ---- Geometry --------------------------------------------------------------------------
    // The cell under a point of the viewport; false (and -1, -1) outside the cells.
    bool MouseToCell(const QPoint& Point, int& Col, int& Row) const;
    // The rectangle of a cell (of its whole merged range) in viewport coordinates; it may lie
    // partly or wholly outside the view.
    QRect CellRect(int Col, int Row) const;
    int TotalWidth() const;  // every visible column
    int TotalHeight() const;

    // ---- Sorting ---------------------------------------------------------------------------
    // Orders the rows below the fixed rows by one column (stable). REQUIRES: no merged range
    // spans more than one of those rows.
    void SortByColumn(int Col, bool Ascending, TGridSortKind Kind = TGridSortKind::Text);
    // A click on a fixed row's cell sorts by its column (ascending, then alternating), unless
    // OnCanSort vetoes it.
    void SetSortOnHeaderClick(bool Value) { FSortOnHeaderClick = Value; }
    void SetSortKind(int Col, TGridSortKind Kind);
    TGridSortKind SortKind(int Col) const;
    // The sort state: the column last sorted by (-1: none) and its direction. Sorting sets it;
    // a program that orders the rows elsewhere (in a query) sets it to show the order, without
    // the grid moving any row.
    int SortColumn() const { return FSortColumn; }
    bool SortAscending() const { return FSortAscending; }
    void SetSortState(int Col, bool Ascending);
    // A triangle in the sort column's header cell (the last fixed row), pointing up for an
    // ascending order and down for a descending one.
    bool ShowSortIndicator() const { return FShowSortIndicator; }
    void SetShowSortIndicator(bool Value);

    // ---- Rows read on demand ----------------------------------------------------------------
    // Makes rows FirstRow..LastRow hold their contents before they are shown, printed or
    // exported; a LastRow past the end asks for every row. A plain grid holds them already; a
    // grid over a dataset reads its records here (and may grow).
    virtual void LoadRows(int FirstRow, int LastRow) {
        (void)FirstRow;
        (void)LastRow;
    }

    // ---- Editing in the cells ---------------------------------------------------------------
    // In an editable grid the user opens an editor on the current cell by typing (the text
    // typed replaces the cell's), by F2 or by a double click (both keep the cell's text). Enter
    // or moving to another cell (keys, a click, focus going elsewhere) stores the editor's
    // text; Esc drops it. A text the cell's editor kind does not read, or that OnValidateCell
    // refuses, is not stored and the editor stays open. Fixed cells, hidden and read-only
    // columns, and cells holding a check box or a button are never edited.
    bool Editable() const { return FEditable; }
    void SetEditable(bool Value);
    bool ColumnReadOnly(int Col) const;
    void SetColumnReadOnly(int Col, bool ReadOnly);
    TGridEditorKind ColumnEditor(int Col) const;
    void SetColumnEditor(int Col, TGridEditorKind Kind);
    // Down on the last row adds a row for the user to fill; a new row left untouched goes away
    // again when the user leaves it or presses Esc.
    bool AllowNewRows() const { return FAllowNewRows; }
    void SetAllowNewRows(bool Value) { FAllowNewRows = Value; }
    // Whether the user may edit the cell now (a descendant adds conditions of its own).
    virtual bool CanEditCell(int Col, int Row) const;
    // Opens the editor on the current cell with its text, as F2 does; false when the cell
    // cannot be edited.
    bool ShowEditor();
    // Stores the editor's text as Enter does; true when stored (or no editor is open).
    bool CommitEdit();
    // Drops the editor's text as Esc does.
    void CancelEdit();
    bool EditorMode() const { return FEditorOpen; }
    // The editor laid over the cell being edited (created at the first edit).
    QLineEdit* InplaceEditor() const;
    // Before a text is stored: Accept false refuses it; the handler may also change Text.
    std::function<void(int Col, int Row, QString& Text, bool& Accept)> OnValidateCell;
    // After the user's text was stored into a cell.
    std::function<void(int Col, int Row)> OnCellChanged;

    // ---- Output ----------------------------------------------------------------------------
    // Paints a block of cells (hidden columns left out) with its top-left corner at Origin,
    // without selection; used by printing and pictures of the grid.
    void PaintBlock(QPainter& Painter, const TGridRect& Block, QPoint Origin);
    // A picture of the whole grid at full size whatever is in view: every row (rows read on
    // demand are read first) and every column but the hidden ones, framed by grid lines, so
    // TotalWidth() + 1 by TotalHeight() + 1 pixels; no selection is drawn. Raises EGridError
    // for a grid wider or higher than MaxPictureSide or larger than MaxPicturePixels in all.
    QImage PictureOfWholeGrid();
    static constexpr int MaxPictureSide = 32767;
    static constexpr int64_t MaxPicturePixels = int64_t{32} * 1024 * 1024;

    // ---- Events ----------------------------------------------------------------------------
    std::function<void()> OnClick;
    std::function<void(int Col, int Row)> OnClickCell;
    std::function<void(int Col, int Row)> OnDblClickCell;
    std::function<void(int Col, int Row)> OnRightClickCell;
    std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y)> OnMouseDown;
    std::function<void(Qt::MouseButtons, Qt::KeyboardModifiers, int X, int Y)> OnMouseMove;
    std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y)> OnMouseUp;
    std::function<void(const TGridRect& Old, const TGridRect& New)> OnSelectionResize;
    // After the grid has painted a cell (R: the cell's, or its range's, rectangle).
    std::function<void(QPainter& Canvas, int Col, int Row, const QRect& R)> OnDrawCell;
    std::function<void(int Col, int Row, THAlign& HAlign, TVAlign& VAlign)> OnGetAlignment;
    std::function<void(int Col, bool& Allow)> OnCanSort;
    std::function<void(int Col)> OnClickSort;
    std::function<void()> OnTopLeftChanged;
    std::function<void(int Row)> OnRowResized;
    std::function<void(int Col, int Row, bool Checked)> OnCheckBoxClick;
    // A click on an enabled button of a cell (the base cell of a merged range).
    std::function<void(int Col, int Row)> OnButtonClick;

    bool SetTranslatedText(const QString& Property, const QString& Text) override;

protected:
    // Hooks for descendants, run before the matching event.
    virtual void CellClicked(int Col, int Row) {
        (void)Col;
        (void)Row;
    }
    virtual void CheckBoxToggled(int Col, int Row, bool Checked);
    // A header check box was toggled: sets the boxes of the rows below it, then reports it.
    virtual void HeaderCheckBoxToggled(int Col, int Row, bool Checked);
    // Orders the rows below the fixed rows (SortByColumn's work).
    virtual void SortRows(int Col, bool Ascending, TGridSortKind Kind);
    // Whether the rows are in the order the grid itself last sorted them in (not only shown
    // as sorted by SetSortState).
    bool RowsSortedByGrid() const { return FRowsSortedByGrid; }

    // Editing hooks for descendants.
    // The editor kind of a cell (the column's).
    virtual TGridEditorKind CellEditorKind(int Col, int Row) const;
    // Stores the text the user committed (already read by the cell's editor kind and passed
    // by OnValidateCell); false refuses it and keeps the editor open. WithinRow: the user is
    // moving on to another cell of the same row.
    virtual bool StoreCell(int Col, int Row, const QString& Text, bool WithinRow);
    // The user pressed Esc on a cell: with its editor open (already closed, its text dropped)
    // or with none. Answers whether the Esc did something (else it goes to the window).
    virtual bool EditCancelled(int Col, int Row, bool EditorWasOpen);
    // The user is leaving row Row for another; false keeps the current cell where it is.
    virtual bool LeaveRow(int Row);
    // Adds a row at the end for the user to fill; false when none can be added.
    virtual bool AppendRow();
    // Whether Row is a new row the user has not filled in yet.
    virtual bool IsUntouchedNewRow(int Row) const;
    // Closes the editor without storing its text or telling anyone (the rows under it are
    // being replaced).
    void DropEditor();
    // Whether the editor's text is being stored at this moment.
    bool CommittingEdit() const { return FCommitting; }

    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;
    void scrollContentsBy(int DX, int DY) override;

private:
    friend class TGridInplaceEditor;
    struct TCell;
    struct TCellExtra;

    TCell& At(int Col, int Row);
    const TCell& At(int Col, int Row) const;
    // The cell as stored, without making its row.
    const TCell& Peek(int Col, int Row) const { return At(Col, Row); }
    TCell& BaseAt(int Col, int Row);
    const TCell& BaseAt(int Col, int Row) const;
    TCellExtra& Extra(TCell& Cell);
    bool Valid(int Col, int Row) const {
        return Col >= 0 && Row >= 0 && Col < FColCount && Row < FRowCount;
    }
    void Resize(int Cols, int Rows);
    void SplitRange(const TGridRect& Range);

    void UpdateColumnPositions() const;
    void UpdateRowPositions() const;
    int FixedWidth() const;
    int FixedHeight() const;
    int ColumnX(int Col) const;
    int RowY(int Row) const;
    int ColumnAt(int X) const;
    int RowAt(int Y) const;
    int MaxLeftCol() const;
    int MaxTopRow() const;
    void UpdateScrollBars();
    void Changed();

    void PaintRegion(QPainter& Painter, int FirstCol, int LastCol, int FirstRow, int LastRow,
                     const QRect& Clip, const std::function<QRect(const TGridRect&)>& RectOf,
                     bool WithSelection);
    void PaintCell(QPainter& Painter, int Col, int Row, const QRect& R, bool Selected);
    void PaintFrame(QPainter& Painter, const QRect& R, int Width);
    // The cell a navigation key leads to from From (From itself at the grid's edge); false
    // for a key that is not for moving.
    bool KeyTarget(int Key, Qt::KeyboardModifiers Modifiers, QPoint From, QPoint& To) const;
    void ShowContextMenuAtCurrentCell();
    // The moving part of the key handling (arrows, pages, Home, End), also for the editor.
    void NavigateByKey(QKeyEvent* Event);
    // Before the user moves the current cell to Target: stores an open editor and leaves the
    // row; false when the move must not happen.
    bool PrepareMove(QPoint Target);
    // Down on the last row of a grid that allows new rows.
    void AppendRowByKey();
    // The key handling of an editable grid with no editor open: F2, typing, Esc.
    bool EditingKey(QKeyEvent* Event);
    void OpenEditor(const QString& Text);
    void CloseEditor();
    bool CommitEditor(bool WithinRow);
    void PlaceEditor();
    void EditorFocusLost(Qt::FocusReason Reason);
    bool RowIsBlank(int Row) const;
    QRect ButtonArea(const QRect& CellArea, const TGridCellButton& Button) const;
    void PaintButton(QPainter& Painter, const QRect& Area, const TGridCellButton& Button,
                     bool Pressed);
    void PaintSortIndicator(QPainter& Painter, const QRect& CellArea);
    void DragSelectTo(QPoint Point);
    void AutoScrollStep();
    bool OnSelectionResizerHandle(const QPoint& Point) const;
    int RowSizingEdge(const QPoint& Point) const;
    TGridRect Widened(TGridRect Rect) const;

    int FColCount = 0;
    int FRowCount = 0;
    int FFixedCols = 0;
    int FFixedRows = 0;
    int FDefaultColWidth = 64;
    int FDefaultRowHeight = 24;
    // The cells row by row. A row's cells are made when one of them is first written, so a
    // grid of many rows (a list over a big table) holds only the rows it has shown; a row not
    // made reads as empty cells.
    std::vector<std::unique_ptr<TCell[]>> FRows;
    std::vector<int> FColWidths;
    std::vector<int> FRowHeights;
    std::vector<bool> FHiddenCols;
    std::vector<TGridSortKind> FSortKinds;
    std::vector<bool> FReadOnlyCols;
    std::vector<TGridEditorKind> FColumnEditors;
    mutable std::vector<int> FColLeft;  // prefix sums of the visible widths, ColCount + 1
    mutable std::vector<int> FRowTop;
    mutable bool FColsDirty = true;
    mutable bool FRowsDirty = true;

    TColor FColor = clWhite;
    TColor FFixedColor = 0xF0F0F0;
    TColor FGridLineColor = clSilver;
    bool FHorizontalLines = true;
    bool FVerticalLines = true;
    THAlign FDefaultHAlign = THAlign::Left;
    TVAlign FDefaultVAlign = TVAlign::Center;

    int FCol = 0;
    int FRow = 0;
    int FLeftCol = 0;
    int FTopRow = 0;
    void ApplyPendingCenter();
    // A centring asked for while the grid was not shown (its view not at its own width yet):
    // the column, and the left column that centring left. Done again when the view gets its
    // size, unless the grid was scrolled since; forgotten once the grid has painted.
    int FPendingCenterCol = -1;
    int FPendingCenterLeft = -1;
    TGridRect FSelection;
    bool FRangeSelect = false;
    bool FRowSelect = false;
    bool FShowSelection = true;
    bool FSelectionResizer = false;
    bool FHeadsFit = false;
    bool FRowSizing = false;
    bool FSortOnHeaderClick = false;
    int FSortColumn = -1;
    bool FSortAscending = true;
    bool FRowsSortedByGrid = false;
    bool FShowSortIndicator = false;
    QPointer<QMenu> FPopupMenu;

    enum class TMouseState { None, Selecting, ResizingSelection, SizingRow, PressingButton };
    TMouseState FMouseState = TMouseState::None;
    QPoint FPressCell{-1, -1};
    QPoint FAnchor{-1, -1};
    TGridRect FResizeOld;
    int FSizingRow = -1;
    int FSizingStartY = 0;
    int FSizingStartHeight = 0;
    bool FUpdatingScrollBars = false;
    // Shift with a navigation key moves FKeyEnd and selects from FKeyAnchor to it.
    QPoint FKeyAnchor{-1, -1};
    QPoint FKeyEnd{-1, -1};
    // Wheel and touchpad movement not yet worth a whole row or column.
    int FWheelRest = 0;
    bool FWheelInPixels = false;
    bool FWheelHorizontal = false;
    // While a drag selection is held past the view's edge.
    QTimer FAutoScrollTimer;
    QPoint FDragPoint;
    // The button held down, and whether the mouse is still over it.
    QPoint FButtonCell{-1, -1};
    bool FButtonDown = false;

    // Editing.
    bool FEditable = false;
    bool FAllowNewRows = false;
    TGridInplaceEditor* FEditor = nullptr;  // a child of the viewport
    bool FEditorOpen = false;
    bool FCommitting = false;
    bool FPassingKey = false;  // a key sent to the grid is being passed to the editor
    int FEditCol = -1;
    int FEditRow = -1;
    QString FEditStartText;
    int FAppendedRow = -1;  // the row Down last added, while the user is on it
};
