// The string grid: storage, merged ranges, layout, painting of the cells in view, mouse and
// keyboard handling, scrolling, sorting, buttons in cells and the picture of the whole grid.
// Editing in the cells is in grid_editing.cpp.

#include "platform/ui/grid.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QWheelEvent>
#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <numeric>
#include <optional>

// Holds the rarely used parts of a cell behind a pointer, so a plain text cell carries no picture,
// graphic, button or check box. Extra() creates the block the first time one of them is set. The
// Remove calls only clear their own field, so the block stays until ClearContents resets it or the
// row goes.
struct TStringGrid::TCellExtra {
    QPixmap Picture;
    THAlign PictureHAlign = THAlign::Left;
    TVAlign PictureVAlign = TVAlign::Center;
    std::shared_ptr<ICellGraphic> Graphic;
    std::optional<TGridCellButton> Button;
    int8_t CheckBox = -1;  // -1: none, else 0 or 1
};

// Every cell of a merged range, the base included, has BaseCol and BaseRow pointing straight at
// the base cell, and only the base's SpanCols and SpanRows count. The setters go through BaseAt,
// so a style written to any covered cell lands on the base. A covered cell's own text stays stored
// but is not read while the range exists.
struct TStringGrid::TCell {
    QString Text;
    std::unique_ptr<TCellExtra> ExtraData;
    TColor Color = clNone;
    TColor FontColor = clNone;
    int32_t BaseCol = -1;  // the merged range's base; -1 when the cell is not merged
    int32_t BaseRow = -1;
    int32_t SpanCols = 1;  // at a base cell: the range's size
    int32_t SpanRows = 1;
    // 0 means the grid's own font size (see CellFont); SetFontSize clamps to 0..100, so the value
    // always fits the int8_t.
    int8_t FontSize = 0;
    bool Bold = false;
    bool Wrap = false;
    // False lets CellAlignment fall back to OnGetAlignment or the grid's default alignment.
    bool HasAlignment = false;
    THAlign HAlign = THAlign::Left;
    TVAlign VAlign = TVAlign::Center;

    // Resets content and style only: the merge fields stay, so a cell cleared inside a range
    // remains part of it. ClearCell splits the range first, and ClearAll resets the merge fields
    // itself.
    void ClearContents() {
        Text.clear();
        ExtraData.reset();
        Color = clNone;
        FontColor = clNone;
        FontSize = 0;
        Bold = false;
        Wrap = false;
        HasAlignment = false;
    }
};

namespace {
constexpr int HandleReach = 4;  // pixels around the selection's right edge that grab it
// Pixels kept free on each side between a cell's edge and its text, picture or check box;
// CellTextSize adds it twice to each dimension.
constexpr int TextMargin = 2;
}  // namespace

// Mouse tracking on both the widget and the viewport makes mouseMoveEvent run with no button held,
// which the cursor shapes over the selection handle and row edges need. The scroll bars step by
// one because their values are column and row indexes minus the fixed count. The new grid is 5 by
// 5 with one fixed row and one fixed column.
TStringGrid::TStringGrid(QWidget* Parent) : QAbstractScrollArea(Parent) {
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    horizontalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setSingleStep(1);
    FAutoScrollTimer.setInterval(40);
    connect(&FAutoScrollTimer, &QTimer::timeout, this, [this] { AutoScrollStep(); });
    Resize(5, 5);
    SetFixedCols(1);
    SetFixedRows(1);
}

TStringGrid::~TStringGrid() {
    // The editor goes first, so that losing its focus cannot reach a grid half destroyed.
    FEditorOpen = false;
    delete InplaceEditor();
}

// ---- Storage ---------------------------------------------------------------------------------

TStringGrid::TCell& TStringGrid::At(int Col, int Row) {
    // Rows are allocated lazily: the first non-const access to any cell of a row creates that
    // row's whole array of FColCount cells. A read through this overload therefore also makes the
    // row, which MadeRowCount would then count.
    assert(Valid(Col, Row));
    std::unique_ptr<TCell[]>& Cells = FRows[static_cast<size_t>(Row)];
    if (!Cells) Cells = std::make_unique<TCell[]>(static_cast<size_t>(FColCount));
    return Cells[static_cast<size_t>(Col)];
}

// For a row never made, every column returns the same static default cell, so reads never
// allocate. That cell has no merge link, empty text and clNone colours.
const TStringGrid::TCell& TStringGrid::At(int Col, int Row) const {
    assert(Valid(Col, Row));
    static const TCell Empty;
    const std::unique_ptr<TCell[]>& Cells = FRows[static_cast<size_t>(Row)];
    return Cells ? Cells[static_cast<size_t>(Col)] : Empty;
}

// Follows the merge link a single step, which is enough because covered cells point straight at
// the base and never at another covered cell.
TStringGrid::TCell& TStringGrid::BaseAt(int Col, int Row) {
    TCell& Cell = At(Col, Row);
    return Cell.BaseCol < 0 ? Cell : At(Cell.BaseCol, Cell.BaseRow);
}

const TStringGrid::TCell& TStringGrid::BaseAt(int Col, int Row) const {
    const TCell& Cell = At(Col, Row);
    return Cell.BaseCol < 0 ? Cell : At(Cell.BaseCol, Cell.BaseRow);
}

// Creates the extra block on first use, so only the setters that store a picture, graphic, button
// or check box pay for it.
TStringGrid::TCellExtra& TStringGrid::Extra(TCell& Cell) {
    if (!Cell.ExtraData) Cell.ExtraData = std::make_unique<TCellExtra>();
    return *Cell.ExtraData;
}

// Counts below 1 become 1, and an unchanged size returns at once without calling Changed. The
// ranges the new edge would cut are split while their old spans can still be read. Then the rows
// and per-column lists are resized, the fixed counts, current cell, selection and scroll origin
// are pulled inside the new size, and Changed recomputes the scroll bars. Example: a range based
// at (3,0) spanning 3 columns is split by Resize(4, n), since 3 + 3 > 4.
void TStringGrid::Resize(int Cols, int Rows) {
    Cols = std::max(Cols, 1);
    Rows = std::max(Rows, 1);
    if (Cols == FColCount && Rows == FRowCount) return;
    // Split the ranges the new edge cuts (only rows made can hold one).
    for (int Row = 0; Row < FRowCount; ++Row) {
        if (!FRows[static_cast<size_t>(Row)]) continue;
        for (int Col = 0; Col < FColCount; ++Col) {
            const TCell& Cell = Peek(Col, Row);
            if (Cell.BaseCol == Col && Cell.BaseRow == Row &&
                (Col + Cell.SpanCols > Cols || Row + Cell.SpanRows > Rows))
                SplitRange(CellRange(Col, Row));
        }
    }
    // Shrinking drops the made rows past the end; growing adds null entries, which stay unmade
    // until a cell is written.
    FRows.resize(static_cast<size_t>(Rows));
    // Only made rows are copied into arrays of the new width; moving each TCell carries its extra
    // block along. New columns get default cells.
    if (Cols != FColCount)
        for (std::unique_ptr<TCell[]>& Row : FRows) {
            if (!Row) continue;
            auto Cells = std::make_unique<TCell[]>(static_cast<size_t>(Cols));
            for (int Col = 0; Col < std::min(Cols, FColCount); ++Col)
                Cells[static_cast<size_t>(Col)] = std::move(Row[static_cast<size_t>(Col)]);
            Row = std::move(Cells);
        }
    FColWidths.resize(Cols, FDefaultColWidth);
    FHiddenCols.resize(Cols, false);
    FSortKinds.resize(Cols, TGridSortKind::Text);
    FReadOnlyCols.resize(Cols, false);
    FColumnEditors.resize(Cols, TGridEditorKind::Text);
    FRowHeights.resize(Rows, FDefaultRowHeight);
    FColCount = Cols;
    FRowCount = Rows;
    // At least one non-fixed column and row always remain, so the scrolling area is never empty.
    FFixedCols = std::min(FFixedCols, Cols - 1);
    FFixedRows = std::min(FFixedRows, Rows - 1);
    FColsDirty = FRowsDirty = true;
    FCol = std::clamp(FCol, 0, Cols - 1);
    FRow = std::clamp(FRow, 0, Rows - 1);
    if (!FSelection.IsEmpty()) {
        FSelection.Right = std::min(FSelection.Right, Cols - 1);
        FSelection.Bottom = std::min(FSelection.Bottom, Rows - 1);
    }
    // Keeps the first scrolled column and row out of the fixed area and inside the grid;
    // UpdateScrollBars, called by Changed, narrows them further to what the view can show.
    FLeftCol = std::clamp(FLeftCol, FFixedCols, Cols - 1);
    FTopRow = std::clamp(FTopRow, FFixedRows, Rows - 1);
    if (FAppendedRow >= Rows) FAppendedRow = -1;
    // The editor is dropped when its cell no longer exists, but not while FCommitting is set.
    if (FEditorOpen && !FCommitting && (FEditCol >= Cols || FEditRow >= Rows)) DropEditor();
    Changed();
}

// Counts the rows whose cell arrays have been allocated, whether by a write or by a non-const
// access.
int TStringGrid::MadeRowCount() const {
    return static_cast<int>(std::count_if(
        FRows.begin(), FRows.end(), [](const std::unique_ptr<TCell[]>& Row) { return !!Row; }));
}

void TStringGrid::SetColCount(int Count) { Resize(Count, FRowCount); }
void TStringGrid::SetRowCount(int Count) { Resize(FColCount, Count); }

// Fixed rows and indexes outside the grid are ignored. The last remaining data row is cleared
// instead of removed, so the grid keeps one data row. Otherwise every range with a cell in the row
// is split, the rows below move up one with their heights, and the merge links in the moved rows
// are shifted to match. Example: removing row 3 of 6 moves rows 4 and 5 to 3 and 4, and a current
// row 4 becomes 3.
void TStringGrid::RemoveRow(int Row) {
    if (Row < FFixedRows || Row >= FRowCount) return;
    if (FEditorOpen) DropEditor();
    if (FRowCount - FFixedRows == 1) {
        for (int Col = 0; Col < FColCount; ++Col) ClearCell(Col, Row);
        return;
    }
    // Splits every range that has a cell in the row, because a range cut by the removal could no
    // longer be kept.
    for (int Col = 0; Col < FColCount; ++Col)
        if (Peek(Col, Row).BaseCol >= 0) SplitRange(CellRange(Col, Row));
    for (int To = Row; To + 1 < FRowCount; ++To) {
        std::unique_ptr<TCell[]>& Moved = FRows[static_cast<size_t>(To + 1)];
        if (Moved)
            for (int Col = 0; Col < FColCount; ++Col)
                if (Moved[static_cast<size_t>(Col)].BaseRow >= 0)
                    --Moved[static_cast<size_t>(Col)].BaseRow;
        FRows[static_cast<size_t>(To)] = std::move(Moved);
        FRowHeights[To] = FRowHeights[To + 1];
    }
    FRows[static_cast<size_t>(FRowCount - 1)].reset();
    // FAppendedRow follows its row: it is forgotten if that row is the one removed, and it moves
    // up one if it lay below.
    if (FAppendedRow == Row) FAppendedRow = -1;
    if (FAppendedRow > Row) --FAppendedRow;
    const int Current = FRow > Row ? FRow - 1 : FRow;
    FRowsDirty = true;
    Resize(FColCount, FRowCount - 1);
    SetCurrentCell(FCol, std::min(Current, FRowCount - 1));
}

// At most FColCount - 1, so one scrolling column remains; FLeftCol is raised so scrolling never
// starts inside the fixed columns.
void TStringGrid::SetFixedCols(int Count) {
    FFixedCols = std::clamp(Count, 0, FColCount - 1);
    FLeftCol = std::max(FLeftCol, FFixedCols);
    FColsDirty = true;
    Changed();
}

// At most FRowCount - 1, so one scrolling row remains; FTopRow is raised so scrolling never starts
// inside the fixed rows.
void TStringGrid::SetFixedRows(int Count) {
    FFixedRows = std::clamp(Count, 0, FRowCount - 1);
    FTopRow = std::max(FTopRow, FFixedRows);
    FRowsDirty = true;
    Changed();
}

// Overwrites the width of every column, including those set one by one, and is the width Resize
// gives to new columns.
void TStringGrid::SetDefaultColWidth(int Width) {
    FDefaultColWidth = std::max(Width, 0);
    std::fill(FColWidths.begin(), FColWidths.end(), FDefaultColWidth);
    FColsDirty = true;
    Changed();
}

// Overwrites the height of every row, including those set one by one or dragged by the user.
void TStringGrid::SetDefaultRowHeight(int Height) {
    FDefaultRowHeight = std::max(Height, 0);
    std::fill(FRowHeights.begin(), FRowHeights.end(), FDefaultRowHeight);
    FRowsDirty = true;
    Changed();
}

// Gives the stored width even for a hidden column; only the layout in UpdateColumnPositions counts
// a hidden column as 0 wide.
int TStringGrid::ColWidth(int Col) const {
    return Col >= 0 && Col < FColCount ? FColWidths[Col] : 0;
}

int TStringGrid::RowHeight(int Row) const {
    return Row >= 0 && Row < FRowCount ? FRowHeights[Row] : 0;
}

// With FHeadsFit, a positive width is raised to what the column's heading text needs, while 0
// passes unchanged so a column can still be collapsed. Example: a heading that needs 88 pixels
// turns a requested 60 into 88.
void TStringGrid::SetColWidth(int Col, int Width) {
    if (Col < 0 || Col >= FColCount) return;
    if (FHeadsFit && Width > 0) Width = std::max(Width, HeadTextWidth(Col));
    FColWidths[Col] = std::max(Width, 0);
    FColsDirty = true;
    Changed();
}

void TStringGrid::SetRowHeight(int Row, int Height) {
    if (Row < 0 || Row >= FRowCount) return;
    FRowHeights[Row] = std::max(Height, 0);
    FRowsDirty = true;
    Changed();
}

// The width is kept, so UnHideColumn brings the column back at its old width.
void TStringGrid::HideColumn(int Col) {
    if (Col < 0 || Col >= FColCount) return;
    FHiddenCols[Col] = true;
    FColsDirty = true;
    Changed();
}

void TStringGrid::UnHideColumn(int Col) {
    if (Col < 0 || Col >= FColCount) return;
    FHiddenCols[Col] = false;
    FColsDirty = true;
    Changed();
}

bool TStringGrid::IsHiddenColumn(int Col) const {
    return Col >= 0 && Col < FColCount && FHiddenCols[Col];
}

// ---- Cells -----------------------------------------------------------------------------------

QString TStringGrid::Cell(int Col, int Row) const {
    // Any cell of a merged range reads as the base's text; an invalid cell reads as an empty
    // string.
    return Valid(Col, Row) ? BaseAt(Col, Row).Text : QString();
}

// When the text of a fixed-row cell outgrows its column under FHeadsFit, the column's own width is
// set again so SetColWidth raises it to the new minimum. Columns are only widened this way, never
// narrowed, and a column of width 0 stays collapsed.
void TStringGrid::SetCell(int Col, int Row, const QString& Text) {
    if (!Valid(Col, Row)) return;
    BaseAt(Col, Row).Text = Text;
    if (FHeadsFit && Row < FFixedRows && FColWidths[Col] > 0 &&
        HeadTextWidth(Col) > FColWidths[Col])
        SetColWidth(Col, FColWidths[Col]);
    viewport()->update();
}

// Turning the option on widens at once every column wider than 0 whose heading does not fit;
// turning it off leaves the widths as they are.
void TStringGrid::SetHeadsFit(bool Value) {
    FHeadsFit = Value;
    if (!Value) return;
    for (int Col = 0; Col < FColCount; ++Col)
        if (FColWidths[Col] > 0) SetColWidth(Col, FColWidths[Col]);
}

// The widest single-line heading text of the column, measured in the fixed rows only, with merged
// and word-wrapped headings skipped. Example: a text 80 pixels wide gives 80 + 2 * 2 margins + 4
// spare = 88. A column whose headings are all blank gives 0.
int TStringGrid::HeadTextWidth(int Col) const {
    // Beyond the cell's margins a head keeps some room on either side, so that its text does
    // not run into the lines between the heads.
    constexpr int HeadSpare = 4;
    int Width = 0;
    for (int Row = 0; Row < std::min(FFixedRows, FRowCount); ++Row)
        if (!IsMergedCell(Col, Row) && !WordWrap(Col, Row) && !Cell(Col, Row).trimmed().isEmpty())
            Width = std::max(Width, CellTextSize(Col, Row).width() + HeadSpare);
    return Width;
}

// Like the other style getters, reads the base of a merged range and returns the empty value
// (clNone) for a cell outside the grid.
TColor TStringGrid::CellColor(int Col, int Row) const {
    return Valid(Col, Row) ? BaseAt(Col, Row).Color : clNone;
}

void TStringGrid::SetCellColor(int Col, int Row, TColor Color) {
    if (!Valid(Col, Row)) return;
    BaseAt(Col, Row).Color = Color;
    viewport()->update();
}

TColor TStringGrid::FontColor(int Col, int Row) const {
    return Valid(Col, Row) ? BaseAt(Col, Row).FontColor : clNone;
}

void TStringGrid::SetFontColor(int Col, int Row, TColor Color) {
    if (!Valid(Col, Row)) return;
    BaseAt(Col, Row).FontColor = Color;
    viewport()->update();
}

int TStringGrid::FontSize(int Col, int Row) const {
    return Valid(Col, Row) ? BaseAt(Col, Row).FontSize : 0;
}

void TStringGrid::SetFontSize(int Col, int Row, int Size) {
    if (!Valid(Col, Row)) return;
    // The size is clamped to 0..100 to fit the int8_t field; 0 means the grid's font size.
    BaseAt(Col, Row).FontSize = static_cast<int8_t>(std::clamp(Size, 0, 100));
    viewport()->update();
}

bool TStringGrid::FontBold(int Col, int Row) const {
    return Valid(Col, Row) && BaseAt(Col, Row).Bold;
}

void TStringGrid::SetFontBold(int Col, int Row, bool Bold) {
    if (!Valid(Col, Row)) return;
    BaseAt(Col, Row).Bold = Bold;
    viewport()->update();
}

void TStringGrid::SetAlignment(int Col, int Row, THAlign HAlign, TVAlign VAlign) {
    if (!Valid(Col, Row)) return;
    TCell& Cell = BaseAt(Col, Row);
    Cell.HasAlignment = true;
    Cell.HAlign = HAlign;
    Cell.VAlign = VAlign;
    viewport()->update();
}

// A cell's own alignment wins; otherwise OnGetAlignment may change the grid's defaults, which are
// already in HAlign and VAlign, so a handler can leave either one alone. A cell outside the grid
// gets the defaults.
void TStringGrid::CellAlignment(int Col, int Row, THAlign& HAlign, TVAlign& VAlign) const {
    HAlign = FDefaultHAlign;
    VAlign = FDefaultVAlign;
    if (!Valid(Col, Row)) return;
    const TCell& Cell = BaseAt(Col, Row);
    if (Cell.HasAlignment) {
        HAlign = Cell.HAlign;
        VAlign = Cell.VAlign;
    } else if (OnGetAlignment) {
        OnGetAlignment(Col, Row, HAlign, VAlign);
    }
}

void TStringGrid::SetWordWrap(int Col, int Row, bool Wrap) {
    if (!Valid(Col, Row)) return;
    BaseAt(Col, Row).Wrap = Wrap;
    viewport()->update();
}

bool TStringGrid::WordWrap(int Col, int Row) const {
    return Valid(Col, Row) && BaseAt(Col, Row).Wrap;
}

// The picture and its alignment are stored on the base cell; the picture is drawn inside the text
// margins of the whole range and is not scaled.
void TStringGrid::SetPicture(int Col, int Row, const QPixmap& Picture, THAlign HAlign,
                             TVAlign VAlign) {
    if (!Valid(Col, Row)) return;
    TCellExtra& Data = Extra(BaseAt(Col, Row));
    Data.Picture = Picture;
    Data.PictureHAlign = HAlign;
    Data.PictureVAlign = VAlign;
    viewport()->update();
}

QPixmap TStringGrid::Picture(int Col, int Row) const {
    if (!Valid(Col, Row)) return QPixmap();
    const TCell& Cell = BaseAt(Col, Row);
    return Cell.ExtraData ? Cell.ExtraData->Picture : QPixmap();
}

void TStringGrid::RemovePicture(int Col, int Row) {
    if (!Valid(Col, Row)) return;
    TCell& Cell = BaseAt(Col, Row);
    if (Cell.ExtraData) Cell.ExtraData->Picture = QPixmap();
    viewport()->update();
}

void TStringGrid::SetCheckBox(int Col, int Row, bool Checked) {
    if (!Valid(Col, Row)) return;
    Extra(BaseAt(Col, Row)).CheckBox = Checked ? 1 : 0;
    viewport()->update();
}

void TStringGrid::RemoveCheckBox(int Col, int Row) {
    if (!Valid(Col, Row)) return;
    TCell& Cell = BaseAt(Col, Row);
    if (Cell.ExtraData) Cell.ExtraData->CheckBox = -1;
    viewport()->update();
}

bool TStringGrid::HasCheckBox(int Col, int Row) const {
    if (!Valid(Col, Row)) return false;
    const TCell& Cell = BaseAt(Col, Row);
    return Cell.ExtraData && Cell.ExtraData->CheckBox >= 0;
}

bool TStringGrid::IsChecked(int Col, int Row) const {
    if (!Valid(Col, Row)) return false;
    const TCell& Cell = BaseAt(Col, Row);
    return Cell.ExtraData && Cell.ExtraData->CheckBox == 1;
}

// Only notifies: the caller has already stored the new state of the box.
void TStringGrid::CheckBoxToggled(int Col, int Row, bool Checked) {
    if (OnCheckBoxClick) OnCheckBoxClick(Col, Row, Checked);
}

// A check box in a heading sets every data-row box of its column to the same state. Only cells
// that are their own base and already hold a box change, and OnCheckBoxClick is called once, for
// the heading cell, not for each row.
void TStringGrid::HeaderCheckBoxToggled(int Col, int Row, bool Checked) {
    for (int Data = FFixedRows; Data < FRowCount; ++Data)
        if (BaseCell(Col, Data) == QPoint(Col, Data) && HasCheckBox(Col, Data))
            SetCheckBox(Col, Data, Checked);
    if (OnCheckBoxClick) OnCheckBoxClick(Col, Row, Checked);
}

void TStringGrid::SetCellButton(int Col, int Row, const TGridCellButton& Button) {
    if (!Valid(Col, Row)) return;
    Extra(BaseAt(Col, Row)).Button = Button;
    viewport()->update();
}

void TStringGrid::RemoveCellButton(int Col, int Row) {
    if (!Valid(Col, Row)) return;
    TCell& Cell = BaseAt(Col, Row);
    if (Cell.ExtraData) Cell.ExtraData->Button.reset();
    viewport()->update();
}

bool TStringGrid::HasCellButton(int Col, int Row) const {
    if (!Valid(Col, Row)) return false;
    const TCell& Cell = BaseAt(Col, Row);
    return Cell.ExtraData && Cell.ExtraData->Button.has_value();
}

// Gives a default TGridCellButton when the cell has none.
TGridCellButton TStringGrid::CellButton(int Col, int Row) const {
    return HasCellButton(Col, Row) ? *BaseAt(Col, Row).ExtraData->Button : TGridCellButton();
}

QRect TStringGrid::CellButtonRect(int Col, int Row) const {
    if (!HasCellButton(Col, Row)) return QRect();
    return ButtonArea(CellRect(Col, Row), *BaseAt(Col, Row).ExtraData->Button);
}

// Example: for a cell of 100 by 20 pixels at (0,0), Inner runs from (1,1) to (97,17) and is 97 by
// 17. A button 40 wide then starts at x 58 when right-aligned and at x 1 + (97 - 40) / 2 = 29 when
// centred. A width or height of 0 or less fills the inner area.
QRect TStringGrid::ButtonArea(const QRect& CellArea, const TGridCellButton& Button) const {
    // Inside the cell, clear of its grid lines on the right and at the bottom.
    const QRect Inner = CellArea.adjusted(1, 1, -2, -2);
    const int Width = Button.Width > 0 ? std::min(Button.Width, Inner.width()) : Inner.width();
    const int Height = Button.Height > 0 ? std::min(Button.Height, Inner.height()) : Inner.height();
    const int X = Button.HAlign == THAlign::Left    ? Inner.left()
                  : Button.HAlign == THAlign::Right ? Inner.right() - Width + 1
                                                    : Inner.left() + (Inner.width() - Width) / 2;
    const int Y = Button.VAlign == TVAlign::Top      ? Inner.top()
                  : Button.VAlign == TVAlign::Bottom ? Inner.bottom() - Height + 1
                                                     : Inner.top() + (Inner.height() - Height) / 2;
    return QRect(X, Y, std::max(0, Width), std::max(0, Height));
}

void TStringGrid::SetCellGraphic(int Col, int Row, std::shared_ptr<ICellGraphic> Graphic) {
    if (!Valid(Col, Row)) return;
    Extra(BaseAt(Col, Row)).Graphic = std::move(Graphic);
    viewport()->update();
}

std::shared_ptr<ICellGraphic> TStringGrid::CellGraphic(int Col, int Row) const {
    if (!Valid(Col, Row)) return nullptr;
    const TCell& Cell = BaseAt(Col, Row);
    return Cell.ExtraData ? Cell.ExtraData->Graphic : nullptr;
}

void TStringGrid::RemoveCellGraphic(int Col, int Row) {
    if (!Valid(Col, Row)) return;
    TCell& Cell = BaseAt(Col, Row);
    if (Cell.ExtraData) Cell.ExtraData->Graphic.reset();
    viewport()->update();
}

// Clears the whole merged range the cell belongs to and dissolves it. Rows never made are skipped:
// they hold nothing, and reaching them would allocate them.
void TStringGrid::ClearCell(int Col, int Row) {
    if (!Valid(Col, Row)) return;
    const TGridRect Range = CellRange(Col, Row);
    SplitRange(Range);
    for (int R = Range.Top; R <= Range.Bottom; ++R)
        if (FRows[static_cast<size_t>(R)])
            for (int C = Range.Left; C <= Range.Right; ++C) At(C, R).ClearContents();
    viewport()->update();
}

// Clears content and merges in every made row. Sizes, fixed counts, hidden columns and sort state
// stay, and the rows stay allocated.
void TStringGrid::ClearAll() {
    for (std::unique_ptr<TCell[]>& Row : FRows) {
        if (!Row) continue;
        for (int Col = 0; Col < FColCount; ++Col) {
            TCell& Cell = Row[static_cast<size_t>(Col)];
            Cell.ClearContents();
            Cell.BaseCol = Cell.BaseRow = -1;
            Cell.SpanCols = Cell.SpanRows = 1;
        }
    }
    viewport()->update();
}

// Clears only the text, clipped to the grid, and writes each cell's own Text rather than its
// base's. Colours, pictures, buttons and merges remain.
void TStringGrid::ClearTexts(const TGridRect& Rect) {
    for (int Row = std::max(Rect.Top, 0); Row <= std::min(Rect.Bottom, FRowCount - 1); ++Row) {
        if (!FRows[static_cast<size_t>(Row)]) continue;
        for (int Col = std::max(Rect.Left, 0); Col <= std::min(Rect.Right, FColCount - 1); ++Col)
            At(Col, Row).Text.clear();
    }
    viewport()->update();
}

// ---- Merged cells ----------------------------------------------------------------------------

void TStringGrid::SplitRange(const TGridRect& Range) {
    for (int Row = Range.Top; Row <= Range.Bottom; ++Row) {
        if (!FRows[static_cast<size_t>(Row)]) continue;
        for (int Col = Range.Left; Col <= Range.Right; ++Col) {
            TCell& Cell = At(Col, Row);
            Cell.BaseCol = Cell.BaseRow = -1;
            Cell.SpanCols = Cell.SpanRows = 1;
        }
    }
}

// The range is clipped to the grid, and spans below 1 count as 1. Every range overlapping the new
// one is split as a whole first, so ranges never overlap, even if that unmerges cells outside the
// new range. A 1-by-1 request only splits. Example: MergeCells(2,1,3,2) on a 5-column grid links
// cells (2..4, 1..2) to base (2,1), which gets a span of 3 by 2.
void TStringGrid::MergeCells(int Col, int Row, int SpanCols, int SpanRows) {
    if (!Valid(Col, Row)) return;
    const int Right = std::min(Col + std::max(SpanCols, 1) - 1, FColCount - 1);
    const int Bottom = std::min(Row + std::max(SpanRows, 1) - 1, FRowCount - 1);
    // Split every range that overlaps the new one.
    for (int R = Row; R <= Bottom; ++R)
        for (int C = Col; C <= Right; ++C)
            if (Peek(C, R).BaseCol >= 0) SplitRange(CellRange(C, R));
    if (Right == Col && Bottom == Row) {
        viewport()->update();
        return;
    }
    for (int R = Row; R <= Bottom; ++R)
        for (int C = Col; C <= Right; ++C) {
            TCell& Cell = At(C, R);
            Cell.BaseCol = Col;
            Cell.BaseRow = Row;
        }
    At(Col, Row).SpanCols = Right - Col + 1;
    At(Col, Row).SpanRows = Bottom - Row + 1;
    viewport()->update();
}

void TStringGrid::SplitCells(int Col, int Row) {
    if (!Valid(Col, Row) || Peek(Col, Row).BaseCol < 0) return;
    SplitRange(CellRange(Col, Row));
    viewport()->update();
}

// True for the base cell as well as for the cells it covers.
bool TStringGrid::IsMergedCell(int Col, int Row) const {
    return Valid(Col, Row) && At(Col, Row).BaseCol >= 0;
}

QPoint TStringGrid::BaseCell(int Col, int Row) const {
    if (!Valid(Col, Row)) return QPoint(Col, Row);
    const TCell& Cell = At(Col, Row);
    return Cell.BaseCol < 0 ? QPoint(Col, Row) : QPoint(Cell.BaseCol, Cell.BaseRow);
}

// The rectangle of cells the cell's range covers, read from the base's spans; an unmerged or
// invalid cell gives a 1-by-1 rectangle of itself.
TGridRect TStringGrid::CellRange(int Col, int Row) const {
    if (!Valid(Col, Row)) return TGridRect{Col, Row, Col, Row};
    const QPoint Base = BaseCell(Col, Row);
    const TCell& BaseCellData = At(Base.x(), Base.y());
    return TGridRect{Base.x(), Base.y(), Base.x() + BaseCellData.SpanCols - 1,
                     Base.y() + BaseCellData.SpanRows - 1};
}

// ---- Look ------------------------------------------------------------------------------------

void TStringGrid::SetColor(TColor Color) {
    FColor = Color;
    viewport()->update();
}

void TStringGrid::SetFixedColor(TColor Color) {
    FFixedColor = Color;
    viewport()->update();
}

void TStringGrid::SetGridLineColor(TColor Color) {
    FGridLineColor = Color;
    viewport()->update();
}

void TStringGrid::SetGridLines(bool Horizontal, bool Vertical) {
    FHorizontalLines = Horizontal;
    FVerticalLines = Vertical;
    viewport()->update();
}

void TStringGrid::SetDefaultAlignment(THAlign HAlign, TVAlign VAlign) {
    FDefaultHAlign = HAlign;
    FDefaultVAlign = VAlign;
    viewport()->update();
}

// Points are turned into a pixel size at 96 dots per inch and rounded. Example: 10 points gives
// 13.33, so 13 pixels; the result is never below 1. A FontSize of 0 takes the grid font's point
// size.
QFont TStringGrid::CellFont(int Col, int Row) const {
    const TCell& Cell = At(Col, Row);
    // Sizes in pixels of a 96-dots-per-inch screen, so that a printer draws the same.
    QFont Font = font();
    const double Points = Cell.FontSize > 0 ? Cell.FontSize : font().pointSizeF();
    Font.setPixelSize(std::max(1, static_cast<int>(std::lround(Points * 96.0 / 72.0))));
    Font.setBold(Cell.Bold);
    return Font;
}

// Example: two lines whose widest advance is 57.3 pixels, in a font 15 pixels high, give 58 + 4 by
// 30 + 4, that is 62 by 34. Blank text gives 0 by 0, so it never widens a heading.
QSize TStringGrid::CellTextSize(int Col, int Row) const {
    const QString Text = Cell(Col, Row);
    if (Text.trimmed().isEmpty()) return {0, 0};
    const QFont Font = CellFont(Col, Row);
    // The width to the next whole pixel: a line is drawn whole only in a room at least as
    // wide as its exact advance (a narrower one ends it in an ellipsis).
    const QFontMetricsF Exact(Font);
    qreal Width = 0;
    const QStringList Lines = Text.split(QLatin1Char('\n'));
    for (const QString& Line : Lines) Width = std::max(Width, Exact.horizontalAdvance(Line));
    return {static_cast<int>(std::ceil(Width)) + 2 * TextMargin,
            QFontMetrics(Font).height() * static_cast<int>(Lines.size()) + 2 * TextMargin};
}

int TStringGrid::GridFontSize() const { return font().pointSize(); }

void TStringGrid::SetGridFontSize(int Size) {
    QFont Font = font();
    Font.setPointSize(std::max(Size, 1));
    setFont(Font);
    viewport()->update();
}

// ---- Selection -------------------------------------------------------------------------------

TGridRect TStringGrid::Widened(TGridRect Rect) const {
    if (Rect.IsEmpty()) return Rect;
    Rect.Left = std::clamp(Rect.Left, 0, FColCount - 1);
    Rect.Right = std::clamp(Rect.Right, 0, FColCount - 1);
    Rect.Top = std::clamp(Rect.Top, 0, FRowCount - 1);
    Rect.Bottom = std::clamp(Rect.Bottom, 0, FRowCount - 1);
    if (FRowSelect) {
        Rect.Left = FFixedCols;
        Rect.Right = FColCount - 1;
    }
    // Grow until no merged range sticks out of the block.
    for (bool Grown = true; Grown;) {
        Grown = false;
        for (int Row = Rect.Top; Row <= Rect.Bottom && !Grown; ++Row)
            for (int Col = Rect.Left; Col <= Rect.Right && !Grown; ++Col) {
                if (At(Col, Row).BaseCol < 0) continue;
                const TGridRect Range = CellRange(Col, Row);
                TGridRect Union{std::min(Rect.Left, Range.Left), std::min(Rect.Top, Range.Top),
                                std::max(Rect.Right, Range.Right),
                                std::max(Rect.Bottom, Range.Bottom)};
                if (!(Union == Rect)) {
                    Rect = Union;
                    Grown = true;
                }
            }
    }
    return Rect;
}

// Snaps to the base of a merged range and makes that range the selection. It forgets the Shift-key
// anchor, so the next Shift move starts from the new cell. It does not scroll and does not call
// OnClickCell.
void TStringGrid::SetCurrentCell(int Col, int Row) {
    if (!Valid(Col, Row)) return;
    const QPoint Base = BaseCell(Col, Row);
    FCol = Base.x();
    FRow = Base.y();
    FSelection = Widened(TGridRect{FCol, FRow, FCol, FRow});
    FKeyAnchor = FKeyEnd = QPoint(-1, -1);
    viewport()->update();
}

// Corners may be given in any order; the block is pushed out of the fixed area, widened over
// ranges, and the current cell becomes its top-left corner.
void TStringGrid::SetSelection(const TGridRect& Rect) {
    TGridRect Normal{std::min(Rect.Left, Rect.Right), std::min(Rect.Top, Rect.Bottom),
                     std::max(Rect.Left, Rect.Right), std::max(Rect.Top, Rect.Bottom)};
    Normal.Left = std::max(Normal.Left, FFixedCols);
    Normal.Top = std::max(Normal.Top, FFixedRows);
    FSelection = Widened(Normal);
    FKeyAnchor = FKeyEnd = QPoint(-1, -1);
    if (!FSelection.IsEmpty()) {
        FCol = FSelection.Left;
        FRow = FSelection.Top;
    }
    viewport()->update();
}

// Turning row select on widens the existing selection to whole rows; turning it off leaves the
// selection as wide as it is.
void TStringGrid::SetRowSelect(bool Value) {
    FRowSelect = Value;
    FSelection = Widened(FSelection);
    viewport()->update();
}

void TStringGrid::SetShowSelection(bool Value) {
    FShowSelection = Value;
    viewport()->update();
}

// Turning the handle off during a drag also ends the drag, so further mouse moves stop changing
// the selection.
void TStringGrid::SetSelectionResizer(bool Value) {
    FSelectionResizer = Value;
    if (!Value && FMouseState == TMouseState::ResizingSelection) FMouseState = TMouseState::None;
    viewport()->update();
}

// ---- Layout ----------------------------------------------------------------------------------

void TStringGrid::UpdateColumnPositions() const {
    if (!FColsDirty) return;
    FColLeft.assign(static_cast<size_t>(FColCount) + 1, 0);
    for (int Col = 0; Col < FColCount; ++Col)
        FColLeft[Col + 1] = FColLeft[Col] + (FHiddenCols[Col] ? 0 : FColWidths[Col]);
    FColsDirty = false;
}

// The same for rows: FRowTop[i] is row i's top before scrolling, and FRowTop[FRowCount] is the
// total height.
void TStringGrid::UpdateRowPositions() const {
    if (!FRowsDirty) return;
    FRowTop.assign(static_cast<size_t>(FRowCount) + 1, 0);
    for (int Row = 0; Row < FRowCount; ++Row) FRowTop[Row + 1] = FRowTop[Row] + FRowHeights[Row];
    FRowsDirty = false;
}

int TStringGrid::FixedWidth() const {
    UpdateColumnPositions();
    return FColLeft[FFixedCols];
}

int TStringGrid::FixedHeight() const {
    UpdateRowPositions();
    return FRowTop[FFixedRows];
}

// Fixed columns keep their place; scrolling columns move left by the width of the columns between
// the fixed ones and FLeftCol. Example: a fixed column 40 wide, the others 50 wide, FLeftCol 3:
// FColLeft is 0, 40, 90, 140, 190, so ColumnX(4) = 40 + 190 - 140 = 90. FColCount is allowed and
// gives the right edge of the last column.
int TStringGrid::ColumnX(int Col) const {
    UpdateColumnPositions();
    Col = std::clamp(Col, 0, FColCount);
    if (Col < FFixedCols) return FColLeft[Col];
    return FColLeft[FFixedCols] + FColLeft[Col] - FColLeft[FLeftCol];
}

int TStringGrid::RowY(int Row) const {
    UpdateRowPositions();
    Row = std::clamp(Row, 0, FRowCount);
    if (Row < FFixedRows) return FRowTop[Row];
    return FRowTop[FFixedRows] + FRowTop[Row] - FRowTop[FTopRow];
}

namespace {
// The index i of Positions (a prefix-sum list) within [First, Last) with
// Positions[i] <= Value < Positions[i + 1]; -1 when there is none.
int IndexAt(const std::vector<int>& Positions, int First, int Last, int Value) {
    // Zero-width hidden columns have equal neighbouring positions; upper_bound finds the first
    // position above Value, so one less is the last column starting at or before it, which skips
    // them. Example: positions 0, 40, 40, 90 and Value 45 give column 2, not the hidden column 1.
    if (First >= Last || Value < Positions[First] || Value >= Positions[Last]) return -1;
    auto It = std::upper_bound(Positions.begin() + First, Positions.begin() + Last + 1, Value);
    return static_cast<int>(It - Positions.begin()) - 1;
}
}  // namespace

// A point in the fixed band is searched among the fixed columns. Any other point is taken back to
// unscrolled coordinates and searched from FLeftCol on, so a column scrolled off to the left is
// never returned; -1 means no column.
int TStringGrid::ColumnAt(int X) const {
    UpdateColumnPositions();
    if (X < 0) return -1;
    if (X < FColLeft[FFixedCols]) return IndexAt(FColLeft, 0, FFixedCols, X);
    return IndexAt(FColLeft, FLeftCol, FColCount, X - FColLeft[FFixedCols] + FColLeft[FLeftCol]);
}

int TStringGrid::RowAt(int Y) const {
    UpdateRowPositions();
    if (Y < 0) return -1;
    if (Y < FRowTop[FFixedRows]) return IndexAt(FRowTop, 0, FFixedRows, Y);
    return IndexAt(FRowTop, FTopRow, FRowCount, Y - FRowTop[FFixedRows] + FRowTop[FTopRow]);
}

int TStringGrid::TotalWidth() const {
    UpdateColumnPositions();
    return FColLeft[FColCount];
}

int TStringGrid::TotalHeight() const {
    UpdateRowPositions();
    return FRowTop[FRowCount];
}

// The smallest first column from which all remaining columns fit beside the fixed ones. Example: a
// view 300 wide, fixed width 40, total 500, other columns 50 wide: Needed is 500 - 260 = 240,
// found at FColLeft[5] = 240, so the answer is 5. The result stays between the fixed count and the
// last column.
int TStringGrid::MaxLeftCol() const {
    UpdateColumnPositions();
    const int Available = viewport()->width() - FColLeft[FFixedCols];
    const int Needed = FColLeft[FColCount] - Available;
    // The first column from which the rest fits into the view.
    auto It = std::lower_bound(FColLeft.begin() + FFixedCols, FColLeft.begin() + FColCount, Needed);
    return std::clamp(static_cast<int>(It - FColLeft.begin()), FFixedCols,
                      std::max(FFixedCols, FColCount - 1));
}

int TStringGrid::MaxTopRow() const {
    UpdateRowPositions();
    const int Available = viewport()->height() - FRowTop[FFixedRows];
    const int Needed = FRowTop[FRowCount] - Available;
    auto It = std::lower_bound(FRowTop.begin() + FFixedRows, FRowTop.begin() + FRowCount, Needed);
    return std::clamp(static_cast<int>(It - FRowTop.begin()), FFixedRows,
                      std::max(FFixedRows, FRowCount - 1));
}

// Counts the shown columns from FLeftCol that end inside the view; a column cut by the right edge
// is not counted. The scroll bar's page step uses it.
int TStringGrid::VisibleColCount() const {
    int Count = 0;
    for (int Col = FLeftCol; Col < FColCount; ++Col) {
        if (ColumnX(Col + 1) > viewport()->width()) break;
        if (!FHiddenCols[Col]) ++Count;
    }
    return Count;
}

int TStringGrid::VisibleRowCount() const {
    int Count = 0;
    for (int Row = FTopRow; Row < FRowCount && RowY(Row + 1) <= viewport()->height(); ++Row)
        ++Count;
    return Count;
}

// FUpdatingScrollBars keeps scrollContentsBy, which setValue may trigger, from taking these values
// as a scroll by the user. The bar values are FLeftCol and FTopRow minus the fixed counts, and the
// ranges end at MaxLeftCol and MaxTopRow.
void TStringGrid::UpdateScrollBars() {
    FUpdatingScrollBars = true;
    const int MaxLeft = MaxLeftCol();
    const int MaxTop = MaxTopRow();
    FLeftCol = std::clamp(FLeftCol, FFixedCols, MaxLeft);
    FTopRow = std::clamp(FTopRow, FFixedRows, MaxTop);
    horizontalScrollBar()->setRange(0, MaxLeft - FFixedCols);
    horizontalScrollBar()->setPageStep(std::max(1, VisibleColCount()));
    horizontalScrollBar()->setValue(FLeftCol - FFixedCols);
    verticalScrollBar()->setRange(0, MaxTop - FFixedRows);
    verticalScrollBar()->setPageStep(std::max(1, VisibleRowCount()));
    verticalScrollBar()->setValue(FTopRow - FFixedRows);
    FUpdatingScrollBars = false;
}

// The common end of every size or layout change: the scroll limits, the editor's position and the
// picture are brought up to date.
void TStringGrid::Changed() {
    UpdateScrollBars();
    PlaceEditor();
    viewport()->update();
}

// The value is clamped to what the view allows; the editor moves, and OnTopLeftChanged runs only
// when the first column really changed.
void TStringGrid::SetLeftCol(int Col) {
    const int Old = FLeftCol;
    FLeftCol = std::clamp(Col, FFixedCols, MaxLeftCol());
    UpdateScrollBars();
    if (FLeftCol != Old) {
        PlaceEditor();
        viewport()->update();
        if (OnTopLeftChanged) OnTopLeftChanged();
    }
}

void TStringGrid::SetTopRow(int Row) {
    const int Old = FTopRow;
    FTopRow = std::clamp(Row, FFixedRows, MaxTopRow());
    UpdateScrollBars();
    if (FTopRow != Old) {
        PlaceEditor();
        viewport()->update();
        if (OnTopLeftChanged) OnTopLeftChanged();
    }
}

// Starts at Col and takes in earlier columns while all of them still fit, so Col ends at the right
// edge with as many columns before it as fit. Example: 260 pixels free and columns 50 wide: for
// column 10 the loop stops at 6, showing columns 6..10 in 250 pixels.
void TStringGrid::ScrollToColumnTrailing(int Col) {
    UpdateColumnPositions();
    Col = std::clamp(Col, FFixedCols, FColCount - 1);
    const int Available = viewport()->width() - FColLeft[FFixedCols];
    int Left = Col;
    while (Left > FFixedCols && FColLeft[Col + 1] - FColLeft[Left - 1] <= Available) --Left;
    SetLeftCol(Left);
}

// Half is the room left on each side once Col is placed; earlier columns are taken in while they
// fit into it. While the grid is hidden the view's width is not final, so the column and the
// resulting FLeftCol are remembered for ApplyPendingCenter.
void TStringGrid::ScrollToColumnCenter(int Col) {
    UpdateColumnPositions();
    Col = std::clamp(Col, FFixedCols, FColCount - 1);
    const int Half = (viewport()->width() - FColLeft[FFixedCols] - ColWidth(Col)) / 2;
    int Left = Col;
    while (Left > FFixedCols && FColLeft[Col] - FColLeft[Left - 1] <= Half) --Left;
    SetLeftCol(Left);
    FPendingCenterCol = isVisible() ? -1 : Col;
    FPendingCenterLeft = FLeftCol;
}

// A column left of the view becomes the first one, and a column past the right edge is brought in
// at the right. Rows scroll down one at a time until the row's bottom fits; a row taller than the
// view stops once it is the top row.
void TStringGrid::ScrollInView(int Col, int Row) {
    if (Col >= FFixedCols && Col < FColCount) {
        if (Col < FLeftCol)
            SetLeftCol(Col);
        else if (ColumnX(Col + 1) > viewport()->width())
            ScrollToColumnTrailing(Col);
    }
    if (Row >= FFixedRows && Row < FRowCount) {
        if (Row < FTopRow) {
            SetTopRow(Row);
        } else {
            while (FTopRow < Row && RowY(Row + 1) > viewport()->height()) SetTopRow(FTopRow + 1);
        }
    }
}

// No pixels are moved: the scroll bar values are turned back into the first column and row, and
// the view is painted anew. The deltas passed in are not used.
void TStringGrid::scrollContentsBy(int, int) {
    if (FUpdatingScrollBars) return;
    const int Left = FFixedCols + horizontalScrollBar()->value();
    const int Top = FFixedRows + verticalScrollBar()->value();
    if (Left == FLeftCol && Top == FTopRow) return;
    FLeftCol = Left;
    FTopRow = Top;
    PlaceEditor();
    viewport()->update();
    if (OnTopLeftChanged) OnTopLeftChanged();
}

// A new view size changes MaxLeftCol and MaxTopRow, so the scroll limits, the editor and a pending
// centring are redone.
void TStringGrid::resizeEvent(QResizeEvent* Event) {
    QAbstractScrollArea::resizeEvent(Event);
    UpdateScrollBars();
    PlaceEditor();
    ApplyPendingCenter();
}

void TStringGrid::showEvent(QShowEvent* Event) {
    QAbstractScrollArea::showEvent(Event);
    ApplyPendingCenter();
}

void TStringGrid::ApplyPendingCenter() {
    // A centring asked for before the grid was shown is done again at the view's own width.
    if (FPendingCenterCol < 0 || !isVisible()) return;
    const int Col = FPendingCenterCol;
    if (FLeftCol != FPendingCenterLeft) {
        FPendingCenterCol = -1;  // scrolled since: the view stays where it was put
        return;
    }
    ScrollToColumnCenter(Col);
    // ScrollToColumnCenter clears the pending column once the grid is visible; it is set again so
    // a further resize before the first paint centres once more. paintEvent ends this by clearing
    // it.
    FPendingCenterCol = Col;
    FPendingCenterLeft = FLeftCol;
}

// A point outside all cells in either direction gives -1 for both the column and the row.
bool TStringGrid::MouseToCell(const QPoint& Point, int& Col, int& Row) const {
    Col = ColumnAt(Point.x());
    Row = RowAt(Point.y());
    if (Col < 0 || Row < 0) {
        Col = Row = -1;
        return false;
    }
    return true;
}

// For a merged range the rectangle covers the whole range, even where part of it lies outside the
// view; a hidden last column adds no width.
QRect TStringGrid::CellRect(int Col, int Row) const {
    const TGridRect Range = CellRange(Col, Row);
    // The far edges come from the last column and row themselves: the next one may lie on
    // the other side of the fixed/scrolling boundary.
    const int Left = ColumnX(Range.Left);
    const int Top = RowY(Range.Top);
    const int Right =
        ColumnX(Range.Right) + (IsHiddenColumn(Range.Right) ? 0 : ColWidth(Range.Right));
    const int Bottom = RowY(Range.Bottom) + RowHeight(Range.Bottom);
    return QRect(Left, Top, Right - Left, Bottom - Top);
}

// ---- Painting --------------------------------------------------------------------------------

void TStringGrid::PaintCell(QPainter& Painter, int Col, int Row, const QRect& R, bool Selected) {
    const TCell& Cell = Peek(Col, Row);
    const bool Fixed = Col < FFixedCols || Row < FFixedRows;
    TColor Background = Cell.Color != clNone ? Cell.Color : (Fixed ? FFixedColor : FColor);
    Painter.fillRect(R, ToQColor(Background));
    const std::shared_ptr<ICellGraphic> Graphic =
        Cell.ExtraData ? Cell.ExtraData->Graphic : nullptr;
    if (Graphic && !Graphic->IsBackground()) {
        Painter.save();
        Graphic->Draw(Painter, R, *this, Selected, Row, Col);
        Painter.restore();
    }
    // Pictures and check boxes are placed in the whole cell, text only in its visible part.
    QRect Inner = R.adjusted(TextMargin, TextMargin, -TextMargin, -TextMargin);
    // A merged range scrolled partly out of view lays its text out in the part that shows,
    // so that a stay begun off-screen still reads from the start of its name.
    const QRect Shown =
        Painter.hasClipping() ? R.intersected(Painter.clipBoundingRect().toAlignedRect()) : R;
    const QRect TextRect = Shown.adjusted(TextMargin, TextMargin, -TextMargin, -TextMargin);
    THAlign HAlign;
    TVAlign VAlign;
    CellAlignment(Col, Row, HAlign, VAlign);
    if (Cell.ExtraData && !Cell.ExtraData->Picture.isNull()) {
        const QPixmap& Picture = Cell.ExtraData->Picture;
        const THAlign PH = Cell.ExtraData->PictureHAlign;
        const TVAlign PV = Cell.ExtraData->PictureVAlign;
        // Example: a 16-pixel picture, centred in an inner area whose centre is at x 50, starts at
        // x 42.
        int X = PH == THAlign::Left    ? Inner.left()
                : PH == THAlign::Right ? Inner.right() - Picture.width() + 1
                                       : Inner.center().x() - Picture.width() / 2;
        int Y = PV == TVAlign::Top      ? Inner.top()
                : PV == TVAlign::Bottom ? Inner.bottom() - Picture.height() + 1
                                        : Inner.center().y() - Picture.height() / 2;
        Painter.drawPixmap(X, Y, Picture);
    }
    if (Cell.ExtraData && Cell.ExtraData->CheckBox >= 0) {
        // A 13-by-13 box centred in the cell, whatever the text alignment, with a two-pixel tick
        // when checked.
        const QRect CheckFrame(Inner.center() - QPoint(6, 6), QSize(13, 13));
        Painter.fillRect(CheckFrame, Qt::white);
        Painter.setPen(QColor(90, 90, 90));
        Painter.drawRect(CheckFrame.adjusted(0, 0, -1, -1));
        if (Cell.ExtraData->CheckBox == 1) {
            Painter.setPen(QPen(Qt::black, 2));
            Painter.drawPolyline(
                QPolygon({CheckFrame.topLeft() + QPoint(3, 6), CheckFrame.topLeft() + QPoint(5, 9),
                          CheckFrame.topLeft() + QPoint(10, 3)}));
        }
    }
    // Text of spaces only, or empty text, draws nothing, so the text steps are skipped.
    const bool Blank = std::all_of(Cell.Text.begin(), Cell.Text.end(),
                                   [](QChar C) { return C == QLatin1Char(' '); });
    // The indicator goes in the cell whose range holds the sort column in the last fixed row, and
    // only while a sort column is set and shown.
    const bool SortIndicator = FShowSortIndicator && Fixed && FSortColumn >= 0 && FFixedRows > 0 &&
                               CellRange(Col, Row).Contains(FSortColumn, FFixedRows - 1);
    if (!Blank) {
        Painter.setFont(CellFont(Col, Row));
        // Text without a colour of its own is black, not the palette's text colour.
        Painter.setPen(Cell.FontColor != clNone ? ToQColor(Cell.FontColor) : QColor(Qt::black));
        int Flags = HAlign == THAlign::Left    ? Qt::AlignLeft
                    : HAlign == THAlign::Right ? Qt::AlignRight
                                               : Qt::AlignHCenter;
        Flags |= VAlign == TVAlign::Top      ? Qt::AlignTop
                 : VAlign == TVAlign::Bottom ? Qt::AlignBottom
                                             : Qt::AlignVCenter;
        // The sort indicator keeps its corner free of text.
        const QRect TextArea = SortIndicator ? TextRect.adjusted(0, 0, -12, 0) : TextRect;
        if (Cell.Wrap) {
            Painter.drawText(TextArea, Flags | Qt::TextWordWrap, Cell.Text);
        } else {
            // Each line that does not fit ends in an ellipsis, so a cut name shows it is cut.
            QStringList Lines = Cell.Text.split(QLatin1Char('\n'));
            const QFontMetrics Metrics = Painter.fontMetrics();
            for (QString& Line : Lines)
                Line = Metrics.elidedText(Line, Qt::ElideRight, std::max(0, TextArea.width()));
            Painter.drawText(TextArea, Flags, Lines.join(QLatin1Char('\n')));
        }
    }
    if (SortIndicator) PaintSortIndicator(Painter, Shown);
    if (Cell.ExtraData && Cell.ExtraData->Button)
        PaintButton(Painter, ButtonArea(R, *Cell.ExtraData->Button), *Cell.ExtraData->Button,
                    FMouseState == TMouseState::PressingButton && FButtonDown &&
                        FButtonCell == QPoint(Col, Row));
    if (Graphic && Graphic->IsBackground()) {
        Painter.save();
        Graphic->Draw(Painter, R, *this, Selected, Row, Col);
        Painter.restore();
    }
    // The translucent tint goes over the content, so the text stays readable; the grid lines
    // follow it and so are never tinted.
    if (Selected) Painter.fillRect(R, QColor(0, 120, 215, 70));
    Painter.setPen(ToQColor(FGridLineColor));
    // Each cell draws only its right and bottom lines; the left and top ones come from its
    // neighbours, or from the frame in PictureOfWholeGrid.
    if (FVerticalLines) Painter.drawLine(R.topRight(), R.bottomRight());
    if (FHorizontalLines) Painter.drawLine(R.bottomLeft(), R.bottomRight());
    // OnDrawCell runs last, so what it draws lies over everything the grid drew in the cell.
    if (OnDrawCell) {
        Painter.save();
        OnDrawCell(Painter, Col, Row, R);
        Painter.restore();
    }
}

// Draws the style's push button in the given area, sunken while pressed. An area with no width or
// height draws nothing. The caption uses the grid font turned into pixels as in CellFont, so the
// button and the text beside it scale alike.
void TStringGrid::PaintButton(QPainter& Painter, const QRect& Area, const TGridCellButton& Button,
                              bool Pressed) {
    if (Area.width() <= 0 || Area.height() <= 0) return;
    QStyleOptionButton Option;
    Option.initFrom(this);
    Option.rect = Area;
    Option.text = Button.Caption;
    // A disabled button keeps the look of an enabled one; only its clicks are ignored.
    Option.state = QStyle::State_Enabled | (Pressed ? QStyle::State_Sunken : QStyle::State_Raised);
    Option.state &= ~QStyle::State_HasFocus;
    if (Button.FontColor != clNone)
        Option.palette.setColor(QPalette::ButtonText, ToQColor(Button.FontColor));
    QFont Font = font();
    Font.setPixelSize(
        std::max(1, static_cast<int>(std::lround(font().pointSizeF() * 96.0 / 72.0))));
    Font.setBold(Button.Bold);
    Painter.save();
    Painter.setFont(Font);
    style()->drawControl(QStyle::CE_PushButton, &Option, &Painter, this);
    Painter.restore();
}

// Ascending draws a triangle with its point up, descending one with its point down, placed 4
// pixels in from the right edge of the visible part of the cell.
void TStringGrid::PaintSortIndicator(QPainter& Painter, const QRect& CellArea) {
    // A triangle of 9 by 5 pixels at the right end of the cell, drawn without smoothing so
    // that it reads the same on paper.
    const int Right = CellArea.right() - 4;
    const int Middle = CellArea.center().y();
    QPolygon Triangle;
    if (FSortAscending)
        Triangle << QPoint(Right - 4, Middle - 2) << QPoint(Right - 8, Middle + 2)
                 << QPoint(Right, Middle + 2);
    else
        Triangle << QPoint(Right - 8, Middle - 2) << QPoint(Right, Middle - 2)
                 << QPoint(Right - 4, Middle + 2);
    Painter.save();
    Painter.setRenderHint(QPainter::Antialiasing, false);
    Painter.setPen(QColor(70, 70, 70));
    Painter.setBrush(QColor(70, 70, 70));
    Painter.drawPolygon(Triangle);
    Painter.restore();
}

// Paints one band of cells under a clip; RectOf turns a range into pixels, so the view and the
// picture of the grid share this code. A merged range is painted once, from its first shown column
// and its first row inside the band, with the rectangle of the whole range. So a range scrolled
// partly away is still painted, and the clip cuts it. Only non-fixed ranges whose base lies in the
// selection are painted as selected.
void TStringGrid::PaintRegion(QPainter& Painter, int FirstCol, int LastCol, int FirstRow,
                              int LastRow, const QRect& Clip,
                              const std::function<QRect(const TGridRect&)>& RectOf,
                              bool WithSelection) {
    if (FirstCol > LastCol || FirstRow > LastRow || Clip.isEmpty()) return;
    Painter.save();
    Painter.setClipRect(Clip);
    for (int Row = FirstRow; Row <= LastRow; ++Row)
        for (int Col = FirstCol; Col <= LastCol; ++Col) {
            if (FHiddenCols[Col]) continue;
            const TGridRect Range = CellRange(Col, Row);
            // A merged range is painted once, from the first of its cells in this region.
            int FirstShownCol = std::max(Range.Left, FirstCol);
            while (FirstShownCol < Range.Right && FHiddenCols[FirstShownCol]) ++FirstShownCol;
            // A range whose left columns are hidden is painted from its first shown column, so
            // hiding a column does not hide a range that starts in it.
            if (Col != FirstShownCol || Row != std::max(Range.Top, FirstRow)) continue;
            const QRect R = RectOf(Range);
            if (R.width() <= 0 || R.height() <= 0) continue;
            const bool Selected = WithSelection && FShowSelection && !FSelection.IsEmpty() &&
                                  Range.Left >= FFixedCols && Range.Top >= FFixedRows &&
                                  FSelection.Contains(Range.Left, Range.Top);
            PaintCell(Painter, Range.Left, Range.Top, R, Selected);
        }
    Painter.restore();
}

// Painting ends a pending centring. LoadRows is called for the rows in view before any cell is
// read. The corner, the top band, the left band and the body are painted under separate clips, so
// scrolled cells never cover fixed ones. The body stops at the last column and row, and what lies
// beyond keeps the palette's Base colour.
void TStringGrid::paintEvent(QPaintEvent*) {
    FPendingCenterCol = -1;
    const int Width = viewport()->width();
    const int Height = viewport()->height();
    {
        int Last = FTopRow;
        while (Last + 1 < FRowCount && RowY(Last + 1) < Height) ++Last;
        LoadRows(FTopRow, Last);
    }
    QPainter Painter(viewport());
    Painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    const int FixedW = FixedWidth();
    const int FixedH = FixedHeight();
    int LastCol = FLeftCol;
    while (LastCol + 1 < FColCount && ColumnX(LastCol + 1) < Width) ++LastCol;
    int LastRow = FTopRow;
    while (LastRow + 1 < FRowCount && RowY(LastRow + 1) < Height) ++LastRow;
    const int BodyRight = std::min(Width, ColumnX(FColCount));
    const int BodyBottom = std::min(Height, RowY(FRowCount));
    const QRect Corner(0, 0, FixedW, FixedH);
    const QRect Top(FixedW, 0, BodyRight - FixedW, FixedH);
    const QRect Left(0, FixedH, FixedW, BodyBottom - FixedH);
    const QRect Body(FixedW, FixedH, BodyRight - FixedW, BodyBottom - FixedH);
    auto InView = [this](const TGridRect& Range) { return CellRect(Range.Left, Range.Top); };
    PaintRegion(Painter, 0, FFixedCols - 1, 0, FFixedRows - 1, Corner, InView, true);
    PaintRegion(Painter, FLeftCol, LastCol, 0, FFixedRows - 1, Top, InView, true);
    PaintRegion(Painter, 0, FFixedCols - 1, FTopRow, LastRow, Left, InView, true);
    PaintRegion(Painter, FLeftCol, LastCol, FTopRow, LastRow, Body, InView, true);
    // The selection frame is clipped to the body. A second, thin frame marks the current cell when
    // the selection holds more than it. The resizer is a 5-by-12 mark on the middle of the right
    // edge, where OnSelectionResizerHandle looks for it.
    if (FShowSelection && !FSelection.IsEmpty()) {
        const QRect R = CellRect(FSelection.Left, FSelection.Top)
                            .united(CellRect(FSelection.Right, FSelection.Bottom));
        Painter.setClipRect(Body);
        PaintFrame(Painter, R, 2);
        const TGridRect Current = CellRange(FCol, FRow);
        if (!(Current == FSelection) && FSelection.Contains(FCol, FRow))
            PaintFrame(Painter, CellRect(FCol, FRow), 1);
        if (FSelectionResizer)
            Painter.fillRect(QRect(R.right() - 2, R.center().y() - 6, 5, 12), QColor(0, 90, 180));
    }
}

// Band draws an outline Thickness pixels thick, Inset pixels inside R. Example: with Width 2, the
// outer 2 pixels are black and the next pixel inward is white.
void TStringGrid::PaintFrame(QPainter& Painter, const QRect& R, int Width) {
    // Black outside and white inside: one of the two stands out on any cell colour.
    auto Band = [&](const QRect& Edge, int Inset, int Thickness, const QColor& Color) {
        const QRect In = Edge.adjusted(Inset, Inset, -Inset, -Inset);
        if (In.width() <= 0 || In.height() <= 0) return;
        Painter.fillRect(QRect(In.left(), In.top(), In.width(), Thickness), Color);
        Painter.fillRect(QRect(In.left(), In.bottom() - Thickness + 1, In.width(), Thickness),
                         Color);
        Painter.fillRect(QRect(In.left(), In.top(), Thickness, In.height()), Color);
        Painter.fillRect(QRect(In.right() - Thickness + 1, In.top(), Thickness, In.height()),
                         Color);
    };
    Band(R, 0, Width, Qt::black);
    Band(R, Width, 1, Qt::white);
}

// Lays the block out from its own first column and row at Origin, whatever the scroll position,
// with hidden columns 0 wide and no selection drawn. The clip is the block's own size.
void TStringGrid::PaintBlock(QPainter& Painter, const TGridRect& Block, QPoint Origin) {
    if (Block.IsEmpty()) return;
    LoadRows(Block.Top, Block.Bottom);
    UpdateColumnPositions();
    UpdateRowPositions();
    // The block is laid out from its own first column and row, whatever the scroll position.
    auto InBlock = [&](const TGridRect& Range) {
        const int Left = Origin.x() + FColLeft[Range.Left] - FColLeft[Block.Left];
        const int Top = Origin.y() + FRowTop[Range.Top] - FRowTop[Block.Top];
        return QRect(Left, Top, FColLeft[Range.Right + 1] - FColLeft[Range.Left],
                     FRowTop[Range.Bottom + 1] - FRowTop[Range.Top]);
    };
    const QRect Clip(Origin, QSize(FColLeft[Block.Right + 1] - FColLeft[Block.Left],
                                   FRowTop[Block.Bottom + 1] - FRowTop[Block.Top]));
    PaintRegion(Painter, Block.Left, Block.Right, Block.Top, Block.Bottom, Clip, InBlock, false);
}

QImage TStringGrid::PictureOfWholeGrid() {
    LoadRows(0, INT_MAX);  // a grid over a dataset may grow by it
    // One pixel more on each side leaves room for the left and top lines of the frame. Example: a
    // grid of 1000 by 400 pixels gives a picture of 1001 by 401. Sizes are int64_t so that the
    // product of the sides cannot overflow before it is checked.
    const int64_t Width = int64_t{TotalWidth()} + 1;
    const int64_t Height = int64_t{TotalHeight()} + 1;
    if (Width > MaxPictureSide || Height > MaxPictureSide || Width * Height > MaxPicturePixels)
        throw EGridError("The grid is too large for one picture: " + std::to_string(Width) + " x " +
                         std::to_string(Height) + " pixels (at most " +
                         std::to_string(MaxPictureSide) + " on a side and " +
                         std::to_string(MaxPicturePixels) + " in all)");
    QImage Picture(static_cast<int>(Width), static_cast<int>(Height), QImage::Format_RGB32);
    // A null image means the allocation failed; this also throws EGridError, instead of returning
    // an empty picture.
    if (Picture.isNull())
        throw EGridError("Not enough memory for a picture of the grid of " + std::to_string(Width) +
                         " x " + std::to_string(Height) + " pixels");
    Picture.fill(ToQColor(FColor));
    QPainter Painter(&Picture);
    // Each cell draws its own right and bottom lines; the frame's left and top are added.
    Painter.setPen(ToQColor(FGridLineColor));
    Painter.drawLine(0, 0, Picture.width() - 1, 0);
    Painter.drawLine(0, 0, 0, Picture.height() - 1);
    PaintBlock(Painter, TGridRect{0, 0, FColCount - 1, FRowCount - 1}, QPoint(1, 1));
    return Picture;
}

// ---- Mouse and keyboard ----------------------------------------------------------------------

bool TStringGrid::OnSelectionResizerHandle(const QPoint& Point) const {
    if (!FSelectionResizer || FSelection.IsEmpty()) return false;
    const QRect R = CellRect(FSelection.Left, FSelection.Top)
                        .united(CellRect(FSelection.Right, FSelection.Bottom));
    return Point.y() >= R.top() && Point.y() <= R.bottom() &&
           std::abs(Point.x() - (R.right() + 1)) <= HandleReach;
}

// Only in the fixed columns. The row is looked up 2 pixels higher, so a point just below an edge
// still finds the row above it. Example: row 3 ends at y 100; a point at y 101 finds row 3 through
// RowAt(99), 1 pixel from its edge, so row 3 is sized. A point at y 103 finds row 4 and no edge.
int TStringGrid::RowSizingEdge(const QPoint& Point) const {
    if (!FRowSizing || Point.x() >= FixedWidth()) return -1;
    const int Row = RowAt(Point.y() - HandleReach / 2);
    if (Row < 0) return -1;
    return std::abs(Point.y() - (RowY(Row) + RowHeight(Row))) <= HandleReach / 2 ? Row : -1;
}

// A left click first commits an open editor, passing whether the click is in the editor's row; if
// the text is refused, the click ends there. A click into another data row, not on a button, must
// then pass LeaveRow. After each step the point is hit-tested again. Then, in this order, the
// click presses a button, grabs the selection handle, sizes a row, or starts a selection.
void TStringGrid::mousePressEvent(QMouseEvent* Event) {
    const QPoint Point = Event->position().toPoint();
    int Col, Row;
    MouseToCell(Point, Col, Row);
    if (FEditorOpen && Event->button() == Qt::LeftButton) {
        // A click elsewhere stores what was typed first; a refused text keeps the editor.
        if (!CommitEditor(Col >= 0 && BaseCell(Col, Row).y() == FEditRow)) {
            Event->accept();
            return;
        }
        MouseToCell(Point, Col, Row);  // storing may have changed the rows
    }
    if (Event->button() == Qt::LeftButton && Col >= FFixedCols && Row >= FFixedRows &&
        BaseCell(Col, Row).y() != FRow && !CellButtonRect(Col, Row).contains(Point)) {
        if (!LeaveRow(FRow)) {
            Event->accept();
            return;
        }
        MouseToCell(Point, Col, Row);
    }
    FPressCell = Col >= 0 ? BaseCell(Col, Row) : QPoint(-1, -1);
    if (Event->button() == Qt::LeftButton) {
        if (Col >= 0 && CellButtonRect(Col, Row).contains(Point) && CellButton(Col, Row).Enabled) {
            FMouseState = TMouseState::PressingButton;
            FButtonCell = FPressCell;
            FButtonDown = true;
            viewport()->update();
        } else if (OnSelectionResizerHandle(Point)) {
            FMouseState = TMouseState::ResizingSelection;
            FResizeOld = FSelection;
        } else if (int Edge = RowSizingEdge(Point); Edge >= 0) {
            FMouseState = TMouseState::SizingRow;
            FSizingRow = Edge;
            FSizingStartY = Point.y();
            FSizingStartHeight = RowHeight(Edge);
        } else if (Col >= FFixedCols && Row >= FFixedRows) {
            SetCurrentCell(Col, Row);
            FAnchor = QPoint(Col, Row);
            FMouseState = TMouseState::Selecting;
        }
    }
    if (OnMouseDown) OnMouseDown(Event->button(), Event->modifiers(), Point.x(), Point.y());
    // A right click calls OnRightClickCell and opens the menu at the point of the press, so
    // contextMenuEvent ignores the mouse's menu event.
    if (Event->button() == Qt::RightButton && Col >= 0) {
        if (OnRightClickCell) OnRightClickCell(Col, Row);
        if (FPopupMenu) FPopupMenu->popup(viewport()->mapToGlobal(Point));
    }
    Event->accept();
}

// What a move does depends on the state set by the press: a held button shows pressed only while
// the pointer is over it. The selection's right edge follows the column under the pointer but
// never passes its left edge. A row is never sized below 4 pixels. Without a state, only the
// cursor shape changes.
void TStringGrid::mouseMoveEvent(QMouseEvent* Event) {
    const QPoint Point = Event->position().toPoint();
    int Col, Row;
    MouseToCell(Point, Col, Row);
    switch (FMouseState) {
        case TMouseState::PressingButton: {
            const bool Over = CellButtonRect(FButtonCell.x(), FButtonCell.y()).contains(Point);
            if (Over != FButtonDown) {
                FButtonDown = Over;
                viewport()->update();
            }
            break;
        }
        case TMouseState::ResizingSelection:
            if (Col >= FFixedCols) {
                FSelection.Right = std::max(FResizeOld.Left, Col);
                viewport()->update();
            }
            break;
        case TMouseState::SizingRow:
            SetRowHeight(FSizingRow, std::max(4, FSizingStartHeight + Point.y() - FSizingStartY));
            break;
        case TMouseState::Selecting:
            // Dragging selects a block only with the left button held and range selection on.
            if ((Event->buttons() & Qt::LeftButton) && FRangeSelect) {
                FDragPoint = Point;
                DragSelectTo(Point);
                // Held past the edge of the view, the sheet keeps scrolling that way.
                const bool Outside = Point.x() < FixedWidth() || Point.y() < FixedHeight() ||
                                     Point.x() >= viewport()->width() ||
                                     Point.y() >= viewport()->height();
                if (Outside && !FAutoScrollTimer.isActive()) FAutoScrollTimer.start();
                if (!Outside) FAutoScrollTimer.stop();
            }
            break;
        case TMouseState::None: {
            const bool OnEdge = OnSelectionResizerHandle(Point);
            const bool OnRowEdge = RowSizingEdge(Point) >= 0;
            viewport()->setCursor(OnEdge      ? Qt::SizeHorCursor
                                  : OnRowEdge ? Qt::SizeVerCursor
                                              : Qt::ArrowCursor);
            break;
        }
    }
    if (OnMouseMove) OnMouseMove(Event->buttons(), Event->modifiers(), Point.x(), Point.y());
    Event->accept();
}

// The state is reset before any handler runs, so the handlers see the grid idle. A click is a left
// release on the same base cell as the press, and it counts only after a plain press, not after a
// button press, a handle drag or a row sizing.
void TStringGrid::mouseReleaseEvent(QMouseEvent* Event) {
    const QPoint Point = Event->position().toPoint();
    int Col, Row;
    MouseToCell(Point, Col, Row);
    const TMouseState State = FMouseState;
    FMouseState = TMouseState::None;
    FAutoScrollTimer.stop();
    bool Clicked = false;
    if (State == TMouseState::PressingButton) {
        const QPoint Pressed = FButtonCell;
        FButtonCell = QPoint(-1, -1);
        FButtonDown = false;
        viewport()->update();
        // A click is a release over the button pressed, while that button is still enabled.
        if (Event->button() == Qt::LeftButton &&
            CellButtonRect(Pressed.x(), Pressed.y()).contains(Point) &&
            CellButton(Pressed.x(), Pressed.y()).Enabled && OnButtonClick)
            OnButtonClick(Pressed.x(), Pressed.y());
    } else if (Event->button() == Qt::LeftButton) {
        if (State == TMouseState::ResizingSelection) {
            if (!(FSelection == FResizeOld) && OnSelectionResize)
                OnSelectionResize(FResizeOld, FSelection);
        } else if (State == TMouseState::SizingRow) {
            if (OnRowResized) OnRowResized(FSizingRow);
        } else {
            Clicked = Col >= 0 && BaseCell(Col, Row) == FPressCell;
        }
    }
    if (Clicked) {
        const bool HeaderBox =
            FPressCell.y() < FFixedRows && HasCheckBox(FPressCell.x(), FPressCell.y());
        // A click on a heading sorts its column, ascending at first and reversed on each further
        // click of the same column. A heading holding a check box only toggles the box, and
        // OnCanSort may refuse the sort.
        if (Row < FFixedRows && FSortOnHeaderClick && Col >= FFixedCols && !HeaderBox) {
            bool Allow = true;
            if (OnCanSort) OnCanSort(Col, Allow);
            // Rows are moved only once the row being filled is done with.
            if (Allow && LeaveRow(FRow)) {
                const bool Ascending = FSortColumn == Col ? !FSortAscending : true;
                SortByColumn(Col, Ascending, FSortKinds[Col]);
                if (OnClickSort) OnClickSort(Col);
            }
        }
        CellClicked(FPressCell.x(), FPressCell.y());
        // The box is toggled after CellClicked; in a heading, all the boxes of its column follow
        // it.
        if (HasCheckBox(FPressCell.x(), FPressCell.y())) {
            const bool Checked = !IsChecked(FPressCell.x(), FPressCell.y());
            SetCheckBox(FPressCell.x(), FPressCell.y(), Checked);
            if (HeaderBox)
                HeaderCheckBoxToggled(FPressCell.x(), FPressCell.y(), Checked);
            else
                CheckBoxToggled(FPressCell.x(), FPressCell.y(), Checked);
        }
        if (OnClickCell) OnClickCell(FPressCell.x(), FPressCell.y());
        if (OnClick) OnClick();
    }
    if (OnMouseUp) OnMouseUp(Event->button(), Event->modifiers(), Point.x(), Point.y());
    Event->accept();
}

// A double click outside the selection first moves there, if PrepareMove allows it. The editor
// then opens on the current cell if it may be edited and the click was not on its button.
// OnDblClickCell gets the base of the range.
void TStringGrid::mouseDoubleClickEvent(QMouseEvent* Event) {
    int Col, Row;
    if (Event->button() == Qt::LeftButton && MouseToCell(Event->position().toPoint(), Col, Row)) {
        const QPoint Base = BaseCell(Col, Row);
        if (Col >= FFixedCols && Row >= FFixedRows && !FSelection.Contains(Col, Row) &&
            PrepareMove(Base))
            SetCurrentCell(Col, Row);
        if (!FEditorOpen && Base == QPoint(FCol, FRow) && CanEditCell(FCol, FRow) &&
            !CellButtonRect(Col, Row).contains(Event->position().toPoint()))
            OpenEditor(Cell(FCol, FRow));
        if (OnDblClickCell) OnDblClickCell(Base.x(), Base.y());
    }
    Event->accept();
}

void TStringGrid::wheelEvent(QWheelEvent* Event) {
    // Touchpads and fine wheels send many small deltas: they are added up until they make a
    // whole row or column, in pixels where the device gives them, else in eighths of a degree
    // (a notch of 120 scrolls three rows or one column).
    const QPoint Pixels = Event->pixelDelta();
    const QPoint Angle = Event->angleDelta();
    const bool InPixels = !Pixels.isNull();
    const QPoint Delta = InPixels ? Pixels : Angle;
    const bool Horizontal =
        (Event->modifiers() & Qt::ShiftModifier) || std::abs(Delta.x()) > std::abs(Delta.y());
    // The larger axis gives the amount, so Shift with a plain vertical wheel scrolls sideways by
    // its vertical delta.
    const int Amount = (std::abs(Delta.y()) >= std::abs(Delta.x()) ? Delta.y() : Delta.x());
    if (Amount == 0) return;
    if (InPixels != FWheelInPixels || Horizontal != FWheelHorizontal ||
        (FWheelRest != 0 && (FWheelRest > 0) != (Amount > 0)))
        FWheelRest = 0;  // another device or direction: what was left over does not count
    FWheelInPixels = InPixels;
    FWheelHorizontal = Horizontal;
    FWheelRest += Amount;
    // In eighths of a degree, a notch of 120 is 3 rows or 1 column. In pixels, the default row
    // height or column width makes a step. Example: rows 20 high and 45 pixels make 2 rows, and 5
    // pixels wait for the next event. A positive delta scrolls back, towards the first rows and
    // columns.
    const int Unit = InPixels ? std::max(1, Horizontal ? FDefaultColWidth : FDefaultRowHeight)
                              : (Horizontal ? 120 : 40);
    const int Steps = FWheelRest / Unit;
    FWheelRest -= Steps * Unit;
    if (Steps != 0) {
        if (Horizontal)
            SetLeftCol(FLeftCol - Steps);
        else
            SetTopRow(FTopRow - Steps);
    }
    Event->accept();
}

// Steps out from the edge of the merged range, so a range is passed in one key press. Left, Right,
// Home and End also pass hidden columns in the direction of travel. A key that is not a move gives
// false, so the caller passes it on; a move past the edge gives To equal to From and true.
// Example: from range (2,5)-(4,6), Right goes to column 5.
bool TStringGrid::KeyTarget(int Key, Qt::KeyboardModifiers Modifiers, QPoint From,
                            QPoint& To) const {
    const TGridRect Range = CellRange(From.x(), From.y());
    int Col = From.x(), Row = From.y(), Step = 0;
    const int Page = std::max(1, VisibleRowCount());
    switch (Key) {
        case Qt::Key_Left:
            Col = Range.Left - 1;
            Step = -1;
            break;
        case Qt::Key_Right:
            Col = Range.Right + 1;
            Step = 1;
            break;
        case Qt::Key_Up:
            Row = Range.Top - 1;
            break;
        case Qt::Key_Down:
            Row = Range.Bottom + 1;
            break;
        case Qt::Key_PageUp:
            Row = std::max(FFixedRows, Range.Top - Page);
            break;
        case Qt::Key_PageDown:
            Row = std::min(FRowCount - 1, Range.Bottom + Page);
            break;
        case Qt::Key_Home:
            Col = FFixedCols;
            Step = 1;
            if (Modifiers & Qt::ControlModifier) Row = FFixedRows;
            break;
        case Qt::Key_End:
            Col = FColCount - 1;
            Step = -1;
            if (Modifiers & Qt::ControlModifier) Row = FRowCount - 1;
            break;
        default:
            return false;
    }
    while (Step != 0 && Col >= FFixedCols && Col < FColCount && FHiddenCols[Col]) Col += Step;
    if (Col < FFixedCols || Col >= FColCount || Row < FFixedRows || Row >= FRowCount) {
        To = From;  // at the edge: nothing moves, but the key is the grid's
        return true;
    }
    To = QPoint(Col, Row);
    return true;
}

// While the editor is open, keys sent to the grid are sent on to the editor once. FPassingKey
// marks a key coming back from it, and such a key is ignored here so it goes on to the window.
// Otherwise the menu key opens the menu, editing keys come next, and the rest move the cell.
void TStringGrid::keyPressEvent(QKeyEvent* Event) {
    if (FEditorOpen) {
        // The editor has the keys while it is open, whichever widget they were sent to; one
        // it leaves (from itself or passed on here) goes on to the window.
        QWidget* Editor = InplaceEditor();
        if (FPassingKey || Editor->hasFocus()) {
            Event->ignore();
            return;
        }
        FPassingKey = true;
        QCoreApplication::sendEvent(Editor, Event);
        FPassingKey = false;
        return;
    }
    if (Event->key() == Qt::Key_Menu) {
        ShowContextMenuAtCurrentCell();
        Event->accept();
        return;
    }
    if (EditingKey(Event)) return;
    NavigateByKey(Event);
}

// Shift moves the far corner of the selection away from a fixed anchor; the first Shift move takes
// both from the current selection. Example: from (2,3), Shift and Down twice select (2,3)-(2,5).
// Down on the last row, without Shift and with FAllowNewRows set, appends a row instead of moving.
void TStringGrid::NavigateByKey(QKeyEvent* Event) {
    const bool Extend = Event->modifiers() & Qt::ShiftModifier;
    if (Extend && FKeyEnd.x() < 0 && !FSelection.IsEmpty()) {
        FKeyAnchor = QPoint(FSelection.Left, FSelection.Top);
        FKeyEnd = QPoint(FSelection.Right, FSelection.Bottom);
    }
    const QPoint From = Extend && FKeyEnd.x() >= 0 ? FKeyEnd : QPoint(FCol, FRow);
    QPoint To;
    if (!KeyTarget(Event->key(), Event->modifiers(), From, To)) {
        QAbstractScrollArea::keyPressEvent(Event);
        return;
    }
    Event->accept();
    if (Event->key() == Qt::Key_Down && !Extend && FAllowNewRows && From.y() >= FFixedRows &&
        CellRange(From.x(), From.y()).Bottom == FRowCount - 1) {
        AppendRowByKey();
        return;
    }
    if (To == From) return;
    if (!Extend) {
        // A move without Shift must pass PrepareMove; afterwards the target is clamped again,
        // because storing or leaving a row may have changed the rows.
        if (!PrepareMove(To)) return;
        // Storing or leaving a row may have changed the rows.
        To.setX(std::clamp(To.x(), 0, FColCount - 1));
        To.setY(std::clamp(To.y(), 0, FRowCount - 1));
    }
    if (Event->key() == Qt::Key_PageDown || Event->key() == Qt::Key_PageUp) {
        const int Page = std::max(1, VisibleRowCount());
        SetTopRow(FTopRow + (Event->key() == Qt::Key_PageDown ? Page : -Page));
    }
    // SetSelection forgets the keyboard anchor, so the anchor and the new far corner are set again
    // afterwards.
    if (Extend) {
        const QPoint Anchor = FKeyAnchor;
        SetSelection(TGridRect{Anchor.x(), Anchor.y(), To.x(), To.y()});
        FKeyAnchor = Anchor;
        FKeyEnd = To;
        ScrollInView(To.x(), To.y());
        return;
    }
    SetCurrentCell(To.x(), To.y());
    ScrollInView(To.x(), To.y());
    // Moving by key picks the cell as a click does (a grid over a dataset moves the record).
    CellClicked(FCol, FRow);
    if (OnClickCell) OnClickCell(FCol, FRow);
}

void TStringGrid::contextMenuEvent(QContextMenuEvent* Event) {
    // A right click has already shown the menu on the press; the menu key comes here.
    if (Event->reason() != QContextMenuEvent::Keyboard) {
        Event->ignore();
        return;
    }
    ShowContextMenuAtCurrentCell();
    Event->accept();
}

// Scrolls the current cell into view and opens the menu at the centre of its visible part, or at
// the view's corner if none of it shows. OnRightClickCell runs first, as for a mouse click.
void TStringGrid::ShowContextMenuAtCurrentCell() {
    if (!Valid(FCol, FRow)) return;
    ScrollInView(FCol, FRow);
    const QRect R = CellRect(FCol, FRow).intersected(viewport()->rect());
    if (OnRightClickCell) OnRightClickCell(FCol, FRow);
    if (FPopupMenu) FPopupMenu->popup(viewport()->mapToGlobal(R.isEmpty() ? QPoint() : R.center()));
}

// ---- Dragging past the edge ------------------------------------------------------------------

void TStringGrid::DragSelectTo(QPoint Point) {
    if (!FRangeSelect) return;
    // A point beyond the body stands for the cell at the body's edge.
    const QRect Body(FixedWidth(), FixedHeight(), std::max(1, viewport()->width() - FixedWidth()),
                     std::max(1, viewport()->height() - FixedHeight()));
    Point.setX(std::clamp(Point.x(), Body.left(), Body.right()));
    Point.setY(std::clamp(Point.y(), Body.top(), Body.bottom()));
    int Col, Row;
    if (!MouseToCell(Point, Col, Row)) {
        // Past the last cell (a grid smaller than its view): the last cell in that direction.
        Col = Point.x() >= ColumnX(FColCount) ? FColCount - 1 : ColumnAt(Point.x());
        Row = Point.y() >= RowY(FRowCount) ? FRowCount - 1 : RowAt(Point.y());
    }
    // A point that falls on a fixed cell leaves the selection as it is.
    if (Col < FFixedCols || Row < FFixedRows) return;
    SetSelection(TGridRect{FAnchor.x(), FAnchor.y(), Col, Row});
    // The current column becomes the left one of the anchor and the cell reached, while
    // SetSelection has put the current row at the top of the block.
    FCol = std::min(FAnchor.x(), Col);
}

// Runs every 40 milliseconds while a drag is held past an edge; it stops itself once the drag ends
// or the pointer is back inside.
void TStringGrid::AutoScrollStep() {
    if (FMouseState != TMouseState::Selecting || !FRangeSelect) {
        FAutoScrollTimer.stop();
        return;
    }
    const QPoint Point = FDragPoint;
    const int Right = viewport()->width(), Bottom = viewport()->height();
    // Faster the further the mouse is past the edge.
    auto Speed = [](int Beyond) { return std::min(10, 1 + Beyond / 40); };
    int DX = 0, DY = 0;
    if (Point.x() >= Right)
        DX = Speed(Point.x() - Right);
    else if (Point.x() < FixedWidth())
        DX = -Speed(FixedWidth() - Point.x());
    if (Point.y() >= Bottom)
        DY = Speed(Point.y() - Bottom);
    else if (Point.y() < FixedHeight())
        DY = -Speed(FixedHeight() - Point.y());
    if (DX == 0 && DY == 0) {
        FAutoScrollTimer.stop();
        return;
    }
    if (DX != 0) SetLeftCol(FLeftCol + DX);
    if (DY != 0) SetTopRow(FTopRow + DY);
    DragSelectTo(Point);
}

// ---- Sorting ---------------------------------------------------------------------------------

void TStringGrid::SetSortKind(int Col, TGridSortKind Kind) {
    if (Col >= 0 && Col < FColCount) FSortKinds[Col] = Kind;
}

TGridSortKind TStringGrid::SortKind(int Col) const {
    return Col >= 0 && Col < FColCount ? FSortKinds[Col] : TGridSortKind::Text;
}

// With fewer than two data rows, nothing happens and the sort state is kept. The state is recorded
// after the rows are moved, with FRowsSortedByGrid telling that the grid itself ordered them.
void TStringGrid::SortByColumn(int Col, bool Ascending, TGridSortKind Kind) {
    if (Col < 0 || Col >= FColCount || FRowCount - FFixedRows < 2) return;
    SortRows(Col, Ascending, Kind);
    FSortColumn = Col;
    FSortAscending = Ascending;
    FRowsSortedByGrid = true;
    viewport()->update();
}

// Only records which column is shown as sorted, and in which direction, without moving rows; a
// column outside the grid hides the indicator.
void TStringGrid::SetSortState(int Col, bool Ascending) {
    FSortColumn = Col >= 0 && Col < FColCount ? Col : -1;
    FSortAscending = Ascending;
    FRowsSortedByGrid = false;
    viewport()->update();
}

void TStringGrid::SetShowSortIndicator(bool Value) {
    FShowSortIndicator = Value;
    viewport()->update();
}

// Only the data rows move; the fixed rows stay where they are. Keys are indexed by row number. In
// a key pair, false sorts before true, so unreadable values come first, then the numbers in order.
// Example: "12", "abc", "3" ascending become "abc", "3", "12". Text compares by the locale, using
// each cell's own text.
void TStringGrid::SortRows(int Col, bool Ascending, TGridSortKind Kind) {
    const int First = FFixedRows;
    std::vector<int> Order(static_cast<size_t>(FRowCount - First));
    std::iota(Order.begin(), Order.end(), First);
    // Keys: a number or date that does not read sorts before every one that does.
    std::vector<std::pair<bool, double>> Keys(static_cast<size_t>(FRowCount));
    for (int Row = First; Row < FRowCount; ++Row) {
        const QString& Text = Peek(Col, Row).Text;
        if (Kind == TGridSortKind::Number) {
            long double Value;
            bool Ok = TryStrToFloat(S(Text), Value, ProgramFormatSettings());
            // The text is read with TryStrToFloat and ProgramFormatSettings(); a value that does
            // not read gets the key (false, 0).
            Keys[Row] = {Ok, Ok ? static_cast<double>(Value) : 0.0};
        } else if (Kind == TGridSortKind::Date) {
            QDate Date = TextToDate(Text);
            Keys[Row] = {Date.isValid(), Date.isValid() ? QDateToDateTime(Date) : 0.0};
        }
    }
    auto Less = [&](int A, int B) {
        if (Kind == TGridSortKind::Text)
            return QString::localeAwareCompare(Peek(Col, A).Text, Peek(Col, B).Text) < 0;
        return Keys[A] < Keys[B];
    };
    // The sort is stable in both directions: descending swaps the arguments of Less, so rows with
    // equal keys keep their order.
    if (Ascending)
        std::stable_sort(Order.begin(), Order.end(), Less);
    else
        std::stable_sort(Order.begin(), Order.end(), [&](int A, int B) { return Less(B, A); });
    // All rows are taken out first and only then put back, since the slot a row goes to may still
    // hold a row not yet moved. Heights move with their rows, and each merged cell's BaseRow
    // becomes its row's new place, which keeps ranges lying within one row intact.
    std::vector<std::unique_ptr<TCell[]>> Moved(Order.size());
    std::vector<int> Heights(static_cast<size_t>(FRowCount - First));
    for (size_t I = 0; I < Order.size(); ++I) {
        const int From = Order[I];
        const int To = First + static_cast<int>(I);
        Moved[I] = std::move(FRows[static_cast<size_t>(From)]);
        if (Moved[I])
            for (int C = 0; C < FColCount; ++C) {
                TCell& Cell = Moved[I][static_cast<size_t>(C)];
                if (Cell.BaseCol >= 0) Cell.BaseRow = To;
            }
        Heights[I] = FRowHeights[From];
    }
    for (size_t I = 0; I < Order.size(); ++I) {
        const int To = First + static_cast<int>(I);
        FRows[static_cast<size_t>(To)] = std::move(Moved[I]);
        FRowHeights[To] = Heights[I];
    }
    FRowsDirty = true;
}

// A property named Cells[c,r] sets the text of that cell and gives true; any other name gives
// false and changes nothing. Example: "Cells[2,0]" sets column 2 of row 0. Only digits match, and
// SetCell ignores a cell outside the grid.
bool TStringGrid::SetTranslatedText(const QString& Property, const QString& Text) {
    static const QRegularExpression CellProperty(QStringLiteral("^Cells\\[(\\d+),(\\d+)\\]$"));
    const QRegularExpressionMatch Match = CellProperty.match(Property);
    if (!Match.hasMatch()) return false;
    SetCell(Match.captured(1).toInt(), Match.captured(2).toInt(), Text);
    return true;
}
