// The texts of the string grid's cells, and the part of a text the grid draws.
//
// A grid showing a view of 10^5 orders holds close to a million texts, almost
// all of them short. They are kept in one block of bytes, appended as the
// cells are written, with one 64-bit reference per cell, instead of one heap
// string per cell. The references start as zeroed pages that are not touched
// until a cell of theirs gets a text, so that a grid whose texts come from a
// row source (see TStringGrid::SetRowSource) costs next to nothing per row.
#pragma once

#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// The most UTF-16 characters of a cell's text that the view is given, and
// the bytes of UTF-8 that certainly hold them and one more (a UTF-16
// character takes at most 3 bytes of UTF-8).
inline constexpr qsizetype shown_chars = 4096;
inline constexpr std::size_t shown_bytes = 3 * (static_cast<std::size_t>(shown_chars) + 2);

// What the view shows of a text (UTF-8): all of it when it has at most
// shown_chars characters, else its first shown_chars (less one, where the
// last would be half of a character outside the BMP) followed by "…".
QString shown_text(std::string_view text);

// The texts of a grid of cols() by rows() cells, addressed column first.
class GridCells {
public:
    GridCells() = default;
    GridCells(const GridCells&) = delete;
    GridCells& operator=(const GridCells&) = delete;
    ~GridCells() {
        std::free(data_);
        std::free(refs_);
    }

    int cols() const { return cols_; }
    int rows() const { return rows_; }

    // Cells that leave the grid lose their texts; cells that come into it
    // start empty. Sizes below 0 count as 0. Throws std::bad_alloc, with the
    // cells as they were, when the grid cannot grow.
    void resize(int cols, int rows);

    // The text of cell (c, r), which must be in the grid. Valid until the
    // next change of any cell or of the shape.
    std::string_view get(int c, int r) const {
        const std::uint64_t ref = refs_[index(c, r)];
        if (ref == empty_ref) return {};
        return {data_ + begin_of(ref), size_of(ref)};
    }
    // Whether cell (c, r) was given a text, the empty text included, since it
    // came into the grid or was last cleared.
    bool has_own(int c, int r) const { return refs_[index(c, r)] != 0; }
    // Cell (c, r) must be in the grid; `text` may be another cell's.
    void set(int c, int r, std::string_view text);
    // Every cell of the rows from `first` on loses its text. The work is in
    // the rows that ever had a text, not in the rows of the grid.
    void clear_rows_from(int first);

    // The bytes of the block in use, those of texts no cell holds any longer
    // included, and those reserved for it.
    std::size_t used_bytes() const { return size_; }
    std::size_t reserved_bytes() const { return capacity_; }

private:
    // A reference is the text's offset in the block in the top 40 bits and
    // its size in the low 24. A text of long_size bytes or more has long_size
    // there and its size in the 8 bytes before it. A cell without a text of its own holds 0.
    static constexpr int size_bits = 24;
    static constexpr std::uint64_t long_size = (std::uint64_t{1} << size_bits) - 1;
    // An empty text given to a cell. A long text never starts at 0, so no
    // other reference looks like it.
    static constexpr std::uint64_t empty_ref = long_size;
    static bool holds_bytes(std::uint64_t ref) { return ref != 0 && ref != empty_ref; }
    static constexpr std::size_t prefix = sizeof(std::uint64_t);
    // Texts no cell holds are squeezed out once they are over half the block
    // and over this many bytes.
    static constexpr std::size_t min_dead = std::size_t{1} << 16;
    // Room kept beyond the texts after squeezing (at least this much, or as
    // much again as the texts), so that refilling a large view costs no new
    // memory.
    static constexpr std::size_t min_spare = std::size_t{64} << 20;

    std::size_t index(int c, int r) const {
        return static_cast<std::size_t>(r) * static_cast<std::size_t>(stride_) +
               static_cast<std::size_t>(c);
    }
    static std::size_t begin_of(std::uint64_t ref) {
        return static_cast<std::size_t>(ref >> size_bits);
    }
    static bool is_long(std::uint64_t ref) { return (ref & long_size) == long_size; }
    std::size_t size_of(std::uint64_t ref) const {
        if (!is_long(ref)) return static_cast<std::size_t>(ref & long_size);
        std::uint64_t size;
        std::memcpy(&size, data_ + begin_of(ref) - prefix, prefix);
        return static_cast<std::size_t>(size);
    }
    // Where the bytes of a text start (its size before it, for a long one),
    // and how many there are.
    std::size_t start_of(std::uint64_t ref) const {
        return begin_of(ref) - (is_long(ref) ? prefix : 0);
    }
    std::size_t extent_of(std::uint64_t ref) const {
        return holds_bytes(ref) ? size_of(ref) + (is_long(ref) ? prefix : 0) : 0;
    }
    // Writes `text` at `start`, with its size before it when it is long, and
    // returns its reference.
    std::uint64_t put(std::size_t start, std::string_view text);
    void release(std::size_t i) {
        dead_ += extent_of(refs_[i]);
        refs_[i] = 0;
    }
    void reserve(std::size_t bytes);
    // n zeroed references; throws std::bad_alloc.
    static std::uint64_t* zeroed_refs(std::size_t n);
    void squeeze_if_worth_it() {
        if (dead_ >= min_dead && dead_ > size_ / 2) squeeze();
    }
    void squeeze();

    // Cell (c, r) is refs_[r * stride_ + c]. The references keep room for the
    // largest shape the grid has had (stride_ >= cols_, refs_size_ >= rows_ *
    // stride_); every one outside the grid is 0, and so is every one of the
    // rows from touched_rows_ on, which passes over the cells never read.
    std::uint64_t* refs_ = nullptr;
    std::size_t refs_size_ = 0;
    int cols_ = 0, rows_ = 0, stride_ = 0, touched_rows_ = 0;
    // The block: texts at [0, size_), of which dead_ bytes belong to no cell.
    // Grown with realloc, which can remap a large block instead of copying it
    // and holding both copies at once.
    char* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0, dead_ = 0;
};

inline std::uint64_t* GridCells::zeroed_refs(std::size_t n) {
    // calloc gives fresh pages for a large block without writing them.
    auto* refs = static_cast<std::uint64_t*>(
        std::calloc(std::max(n, std::size_t{1}), sizeof(std::uint64_t)));
    if (refs == nullptr) throw std::bad_alloc();
    return refs;
}

inline void GridCells::resize(int cols, int rows) {
    cols = std::max(cols, 0);
    rows = std::max(rows, 0);
    const int keep_rows = std::min(rows_, rows);
    const std::size_t need = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    // New references first, so that a grid that cannot grow stays as it is.
    std::uint64_t* fresh = nullptr;
    if (cols > stride_) {
        fresh = zeroed_refs(need);
    } else if (refs_size_ < static_cast<std::size_t>(rows) * static_cast<std::size_t>(stride_)) {
        fresh = zeroed_refs(static_cast<std::size_t>(rows) * static_cast<std::size_t>(stride_));
    }
    // Only rows below touched_rows_ hold texts.
    const auto rows_touched = [this](int limit) { return std::min(limit, touched_rows_); };
    for (int r = rows; r < rows_touched(rows_); ++r) {
        for (int c = 0; c < cols_; ++c) release(index(c, r));
    }
    for (int r = 0; r < rows_touched(keep_rows); ++r) {
        for (int c = cols; c < cols_; ++c) release(index(c, r));
    }
    if (cols > stride_) {
        // Wider than the references: the kept ones move to a new layout.
        const int moved = rows_touched(keep_rows);
        for (int r = 0; r < moved; ++r) {
            std::copy_n(refs_ + index(0, r), std::min(cols_, cols),
                        fresh + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols));
        }
        std::free(refs_);
        refs_ = fresh;
        refs_size_ = need;
        touched_rows_ = moved;
        stride_ = cols;
    } else {
        touched_rows_ = rows_touched(keep_rows);
        if (fresh != nullptr) {
            std::copy_n(refs_,
                        static_cast<std::size_t>(touched_rows_) * static_cast<std::size_t>(stride_),
                        fresh);
            std::free(refs_);
            refs_ = fresh;
            refs_size_ = static_cast<std::size_t>(rows) * static_cast<std::size_t>(stride_);
        }
    }
    cols_ = cols;
    rows_ = rows;
    squeeze_if_worth_it();
}

inline void GridCells::clear_rows_from(int first) {
    first = std::clamp(first, 0, rows_);
    for (int r = first; r < touched_rows_; ++r) {
        for (int c = 0; c < cols_; ++c) release(index(c, r));
    }
    touched_rows_ = std::min(touched_rows_, first);
    squeeze_if_worth_it();
}

inline std::uint64_t GridCells::put(std::size_t start, std::string_view text) {
    const std::uint64_t size = text.size();
    std::size_t begin = start;
    std::uint64_t size_field = size;
    if (size >= long_size) {
        std::memcpy(data_ + start, &size, prefix);
        begin += prefix;
        size_field = long_size;
    }
    std::memmove(data_ + begin, text.data(), text.size());
    return (static_cast<std::uint64_t>(begin) << size_bits) | size_field;
}

// Inlined into the grid's SetCells: a view writes a million cells through it.
[[gnu::always_inline]] inline void GridCells::set(int c, int r, std::string_view text) {
    const std::size_t i = index(c, r);
    std::uint64_t& ref = refs_[i];
    if (r >= touched_rows_) touched_rows_ = r + 1;
    const std::size_t old_extent = extent_of(ref);
    const std::size_t extent = text.size() + (text.size() >= long_size ? prefix : 0);
    if (text.empty()) {
        ref = empty_ref;
        dead_ += old_extent;
    } else if (extent <= old_extent && holds_bytes(ref)) {
        // Over the old text, whose room it fits in.
        ref = put(start_of(ref), text);
        dead_ += old_extent - extent;
    } else {
        // At the end of the block. A text of the block itself is copied out
        // first, as growing may move the block.
        std::string copy;
        const std::less<> before;
        if (data_ != nullptr && !before(text.data(), data_) && before(text.data(), data_ + size_)) {
            copy.assign(text);
            text = copy;
        }
        reserve(size_ + extent);
        ref = put(size_, text);
        size_ += extent;
        dead_ += old_extent;
    }
    squeeze_if_worth_it();
}

inline void GridCells::reserve(std::size_t bytes) {
    if (bytes <= capacity_) return;
    if (bytes > (std::size_t{1} << (64 - size_bits))) throw std::bad_alloc();
    const std::size_t capacity = std::max({bytes, capacity_ * 2, std::size_t{4096}});
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
}

inline void GridCells::squeeze() {
    // The texts are laid out again from the start of the block, in the cells'
    // order. When they already stand in that order (a view fills the grid row
    // by row) they move down in place, none written over before it has moved;
    // otherwise they are gathered in a scratch copy first, and without the
    // memory for one the block stays as it is. Either way the block keeps its
    // memory, so that the next fill of a large view costs no new pages.
    bool in_order = true;
    std::size_t last_end = 0;
    const int rows_touched = std::min(rows_, touched_rows_);
    for (int r = 0; r < rows_touched && in_order; ++r) {
        for (int c = 0; c < cols_; ++c) {
            const std::uint64_t ref = refs_[index(c, r)];
            if (!holds_bytes(ref)) continue;
            if (start_of(ref) < last_end) {
                in_order = false;
                break;
            }
            last_end = start_of(ref) + extent_of(ref);
        }
    }
    const std::size_t live = size_ - dead_;
    char* to = data_;
    if (!in_order) {
        to = static_cast<char*>(std::malloc(std::max(live, std::size_t{1})));
        if (to == nullptr) return;
    }
    std::size_t end = 0;
    for (int r = 0; r < rows_touched; ++r) {
        for (int c = 0; c < cols_; ++c) {
            std::uint64_t& ref = refs_[index(c, r)];
            if (!holds_bytes(ref)) continue;
            const std::size_t extent = extent_of(ref);
            std::memmove(to + end, data_ + start_of(ref), extent);
            const std::size_t begin = end + (is_long(ref) ? prefix : 0);
            ref = (static_cast<std::uint64_t>(begin) << size_bits) | (ref & long_size);
            end += extent;
        }
    }
    if (!in_order) {
        std::memcpy(data_, to, end);
        std::free(to);
    }
    size_ = end;
    dead_ = 0;
    // Keep the room a refill will want, not the whole of a huge text gone.
    const std::size_t keep = size_ + std::max(size_, min_spare);
    if (capacity_ > keep) {
        if (void* smaller = std::realloc(data_, keep)) {
            data_ = static_cast<char*>(smaller);
            capacity_ = keep;
        }
    }
}

}  // namespace ui
