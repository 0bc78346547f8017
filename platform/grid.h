// The string grid.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/control.h"
#include "platform/exception.h"

namespace ui {

// What the grid's find looks for: a text, matched in a cell's text whatever
// the case of its letters (Cyrillic as well as Latin). Letters are compared
// case-folded, one character against one: a text holds the needle when the
// folded characters of the needle stand in a row among the folded
// characters of the text.
class GridFind {
public:
    explicit GridFind(std::string_view needle);  // UTF-8
    GridFind(const GridFind&) = delete;
    GridFind& operator=(const GridFind&) = delete;
    ~GridFind();

    bool empty() const;
    // Whether a text (UTF-8) holds the needle.
    bool In(std::string_view text) const;
    // The needle's characters, each folded as the match folds it.
    const std::u32string& Folded() const;
    // The characters of a text (UTF-8), each folded as the match folds it.
    static std::u32string FoldedOf(std::string_view text);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Texts of grid cells made when they are asked for, so that a grid of a
// million rows holds no text of its own for them (see SetRowSource).
class GridRowSource {
public:
    virtual ~GridRowSource() = default;
    // Puts the text of cell (col, row) into `out`, which comes empty. Only
    // cells of the rows and columns the source was given are asked for.
    // Where only the start of the text is drawn, `enough` is less than the
    // largest size_t: the source may then stop once `out` holds that many
    // bytes, the rest of the text never being drawn.
    virtual void Text(int col, int row, std::string& out, std::size_t enough) const = 0;
    // Whether the row is drawn marked (see SetRowMarked), besides the rows
    // marked on the grid itself. None, unless the source says otherwise.
    virtual bool Marked(int /*row*/) const { return false; }
    // A tooltip of the source's own for the cell, shown whether its text fits
    // or not; "" leaves the cell the grid's own tooltip (see TipText).
    virtual std::string Tip(int /*col*/, int /*row*/) const { return {}; }
    // The first cell of the rows from `first_row` up to `end_row`, row by
    // row and in each row from column 0 up to `cols`, whose text holds what
    // `find` looks for; false when none does. The answer must be the one the
    // grid finds by making each text (Text) and asking find.In, which is what
    // this does; a source may answer faster from what its texts are made of.
    virtual bool Find(const GridFind& find, int first_row, int end_row, int cols, int* col,
                      int* row) const;
    // Makes the source's texts stay as they are whatever changes outside it,
    // by keeping a copy of what they are made of, and says so; false (the
    // default) when it cannot, and the grid then keeps the texts themselves
    // (see TStringGrid::KeepRowSourceTexts). May throw std::bad_alloc.
    virtual bool Keep() const { return false; }
};

// A string grid whose cells are kept in the layer's own storage and drawn
// through a model, so that only the visible rows cost anything.
// Cells are addressed column first. Row 0 is the top row; with FixedRows 1 it
// is the fixed header row, which can never be the current row.
class TStringGrid : public TControl {
public:
    TStringGrid(TWinControl* parent, std::string name, TRect bounds, int tab_order, int col_count,
                int row_count, int fixed_rows, std::vector<int> col_widths);
    ~TStringGrid() override;

    int RowCount() const;
    // Setting RowCount to 1 drops a fixed row, as a grid needs fewer fixed
    // rows than rows. Shrinking moves the current cell into the grid.
    void SetRowCount(int rows);
    int FixedRows() const;
    // Raises Exception unless 0 <= rows < RowCount. Moves the current row
    // below the fixed rows.
    void SetFixedRows(int rows);
    int ColCount() const;
    void SetColCount(int cols);
    // SetColCount and SetRowCount at once. Throws std::bad_alloc when the
    // grid cannot grow; the grid is then as it was, shape and texts.
    void SetShape(int cols, int rows);
    int ColWidths(int col) const;
    void SetColWidths(int col, int width);

    // The whole text of a cell, however long; "" outside the grid. The view
    // draws at most the first few thousand characters of a text, ending in
    // "…" when it is cut.
    std::string Cells(int col, int row) const;
    // The text of a cell as the view draws it: the whole text when it has at
    // most a few thousand characters (4096), else that many and "…". Its
    // work is bounded whatever the size of the text; "" outside the grid.
    std::string ShownText(int col, int row) const;
    void SetCells(int col, int row, std::string_view text);  // outside: nothing

    // From now on the cells of the rows from `first_row` to the last, in
    // every column, read what `source` makes for them: Cells, the view, the
    // tooltips and FindText see its texts as if they had been set. Texts set
    // in those rows before are dropped. SetCells on such a cell gives it a
    // text of its own, as before; rows and columns that leave the grid leave
    // the source's part for good, and rows and columns that come into it
    // start empty. A new source replaces the last one.
    void SetRowSource(int first_row, std::unique_ptr<const GridRowSource> source);
    bool HasRowSource() const;
    // The source the grid reads now, or nullptr.
    const GridRowSource* RowSource() const;
    // Makes what the grid shows no longer depend on what the source reads:
    // a source that can keeps what its texts are made of (GridRowSource::
    // Keep) and stays; otherwise every cell the source makes a text for gets
    // that text as its own, and the source is dropped. May throw
    // std::bad_alloc; the cells then read as before and the source stays.
    void KeepRowSourceTexts();
    // Drops the source: the cells it made texts for become empty.
    void DropRowSource();

    int Row() const;
    int Col() const;
    // Moves the current cell without raising OnClick.
    void SetCurrent(int col, int row);

    // Raised whenever the operator makes a cell current, by mouse or keyboard
    // (a click on the current cell raises it too). Clicks on a fixed row do
    // nothing.
    TNotifyEvent OnClick;

    // Raised when the operator has dragged the edge of column `col`'s header
    // until the column is `width` pixels wide; SetColWidths raises nothing.
    std::function<void(TObject* Sender, int col, int width)> OnColumnResized;

    // Makes cell (col, row) current as a move with the keyboard does: the
    // cell is scrolled into view and OnClick is raised. Raises Exception for
    // a fixed row or a cell outside the grid.
    void GoToCell(int col, int row);

    // The next cell whose text holds `text`, letters matched whatever their
    // case (Cyrillic as well as Latin): the search starts after the current
    // cell, goes on row by row below the fixed rows, wraps round at the end
    // and looks at the current cell last (see GridFind). It reads each cell
    // once, and leaves whole rows of the row source without texts of their
    // own to the source (GridRowSource::Find). False when no cell holds the
    // text, or the text is empty; nothing moves either way.
    bool FindText(std::string_view text, int* col, int* row) const;

    // The tooltip the cell shows while the mouse rests on it: the row
    // source's own (GridRowSource::Tip), else its text as the cell draws it
    // (see Cells) when that does not fit in its column, "" when it fits. The header row is measured
    // against its section.
    std::string TipText(int col, int row) const;

    // Column `col` draws, behind the number of each cell below the fixed
    // rows, a bar whose length is the number's share of the largest number
    // in the column; -1: no column does. The texts stay as they are.
    void SetBarColumn(int col);
    int BarColumn() const;

    // A marked row is drawn on a soft warning background, its texts as they
    // are. Rows the grid loses lose their marks; outside the grid: nothing.
    // A row the row source marks (GridRowSource::Marked) is marked too;
    // SetRowMarked and ClearRowMarks change the grid's own marks only, and
    // the source's go with the source.
    void SetRowMarked(int row, bool marked);
    bool RowMarked(int row) const;
    void ClearRowMarks();

    // For the script driver: scrolls the cell into view and returns its
    // rectangle in the coordinates of the widget that receives its mouse
    // events, which is returned too. False outside the grid.
    bool CellTarget(int col, int row, QWidget** target, TRect* rect);

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ui
