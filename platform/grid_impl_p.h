// The grid's inner state, shared by the files that make up the grid.
// Private to the widget layer.
#pragma once

#include <QString>
#include <charconv>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/grid.h"
#include "platform/grid_p.h"

namespace ui {

class GridModel;
class GridView;

// The number a cell's whole text is, or false.
inline bool number_of(std::string_view text, std::int64_t* value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, *value);
    return ec == std::errc() && ptr == end && !text.empty();
}

class TStringGrid::Impl {
public:
    Impl(TStringGrid* owner, GridView* view, int cols, int rows, int fixed,
         std::vector<int> widths);
    ~Impl();

    TStringGrid* owner;
    GridView* view;
    GridModel* model;

    // The grid's shape is the cells' shape.
    GridCells cells;
    // The row source, and the part of the grid it makes texts for: rows
    // [source_first, source_end), columns [0, source_cols).
    std::unique_ptr<const GridRowSource> source;
    int source_first = 0, source_end = 0, source_cols = 0;
    // The rows of the source's part where a cell was given a text of its own
    // (some may have lost it again): find reads them cell by cell.
    std::set<int> own_rows;
    // The text of cell (c, r), which must be in the grid: its own, or the
    // source's, whole or (drawn()) as much of it as the view draws. Valid
    // until the next call or change.
    std::string_view text(int c, int r) const { return text(c, r, static_cast<std::size_t>(-1)); }
    std::string_view drawn(int c, int r) const { return text(c, r, shown_bytes); }
    std::string_view text(int c, int r, std::size_t enough) const {
        if (source && r >= source_first && r < source_end && c < source_cols &&
            !cells.has_own(c, r)) {
            // The room of a huge text is not kept for the short ones after it.
            if (scratch.capacity() > scratch_keep) std::string().swap(scratch);
            scratch.clear();
            source->Text(c, r, scratch, enough);
            return scratch;
        }
        return cells.get(c, r);
    }
    static constexpr std::size_t scratch_keep = std::size_t{1} << 20;
    // Whether row r, which must be in the grid, is drawn marked: marked on
    // the grid, or by the source.
    bool marked(int r) const {
        if (marks[static_cast<std::size_t>(r)] != 0) return true;
        return source && r >= source_first && r < source_end && source->Marked(r);
    }
    mutable std::string scratch;
    int rows() const { return cells.rows(); }
    int cols() const { return cells.cols(); }
    int fixed = 0;
    std::vector<int> widths;
    int row = 0, col = 0;

    // What the view has been shown: model rows start at grid row `offset`
    // (1 while row 0 is the header, else 0).
    int shown_rows = 0, shown_cols = 0, shown_offset = 0;

    bool shape_dirty = false, text_dirty = false, header_dirty = false, widths_dirty = false,
         current_dirty = false, flush_queued = false;
    // Set while the view is brought up to date, so that the sections it
    // resizes are not taken for the operator's.
    bool flushing = false;

    // One flag per row: drawn on the warning background. marked_count of
    // them are set.
    std::vector<unsigned char> marks;
    std::size_t marked_count = 0;
    // The column that draws bars (-1: none), and the largest number in it
    // below the fixed rows, -1 until it is needed again.
    int bar_col = -1;
    mutable std::int64_t bar_max = -1;
    // The length of the bar of row r, as a share of the cell: 0 to 1.
    double bar_share(int r) const;

    // The tooltip of cell (c, r): the text it draws when that does not fit,
    // else empty.
    QString tip_of(int c, int r) const;

    void touch(bool& flag) {
        flag = true;
        schedule();
    }
    void schedule();
    void flush();
    void resize(int new_cols, int new_rows);
    // The grid row of a model row, as the view knows it.
    int grid_row(int model_row) const { return model_row + shown_offset; }
    // The operator made cell (c, r) current.
    void operator_moved(int c, int r, bool raise);
};

}  // namespace ui
