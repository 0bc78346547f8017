// The string grid's find, its bars and its marked rows: what the operator's
// desk adds to the plain grid.
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/grid.h"
#include "platform/grid_impl_p.h"

namespace ui {

namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// The characters of a string, each case-folded as Qt folds them when it
// compares strings ignoring case.
std::u32string folded_of(const QString& s) {
    std::u32string out;
    out.reserve(static_cast<std::size_t>(s.size()));
    for (const char32_t c : s.toUcs4()) out.push_back(QChar::toCaseFolded(c));
    return out;
}

}  // namespace

// A text and a needle both in ASCII are compared byte by byte; others as Qt
// compares strings ignoring case, each text decoded into one buffer used
// again.
struct GridFind::State {
    explicit State(std::string_view n)
        : needle(n),
          needle_q(QString::fromUtf8(n.data(), static_cast<qsizetype>(n.size()))),
          needle_ascii(is_ascii(n)),
          folded(folded_of(needle_q)) {}

    std::string needle;
    QString needle_q;
    bool needle_ascii;
    std::u32string folded;
    QString buffer;
};

GridFind::GridFind(std::string_view needle) : state_(std::make_unique<State>(needle)) {}
GridFind::~GridFind() = default;

bool GridFind::empty() const { return state_->needle.empty(); }

const std::u32string& GridFind::Folded() const { return state_->folded; }

std::u32string GridFind::FoldedOf(std::string_view text) {
    return folded_of(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

bool GridFind::In(std::string_view text) const {
    State& f = *state_;
    if (f.needle.empty()) return false;
    if (text.size() < f.needle.size() && f.needle_ascii) return false;
    if (f.needle_ascii && is_ascii(text)) {
        return std::search(text.begin(), text.end(), f.needle.begin(), f.needle.end(),
                           [](char a, char b) { return ascii_lower(a) == ascii_lower(b); }) !=
               text.end();
    }
    // A UTF-8 text has no more UTF-16 units than bytes.
    if (f.buffer.size() < static_cast<qsizetype>(text.size())) {
        f.buffer.resize(static_cast<qsizetype>(text.size()));
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QChar* end = decoder.appendToBuffer(
        f.buffer.data(), QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    return QStringView(f.buffer.constData(), end - f.buffer.constData())
        .contains(f.needle_q, Qt::CaseInsensitive);
}

bool GridRowSource::Find(const GridFind& find, int first_row, int end_row, int cols, int* col,
                         int* row) const {
    std::string text;
    for (int r = first_row; r < end_row; ++r) {
        for (int c = 0; c < cols; ++c) {
            text.clear();
            Text(c, r, text, static_cast<std::size_t>(-1));
            if (find.In(text)) {
                *col = c;
                *row = r;
                return true;
            }
        }
    }
    return false;
}

double TStringGrid::Impl::bar_share(int r) const {
    if (bar_col < 0 || bar_col >= cols()) return 0;
    std::int64_t value = 0;
    if (bar_max < 0) {
        bar_max = 0;
        for (int k = fixed; k < rows(); ++k) {
            if (number_of(text(bar_col, k), &value)) bar_max = std::max(bar_max, value);
        }
    }
    if (bar_max <= 0 || !number_of(text(bar_col, r), &value) || value <= 0) return 0;
    return static_cast<double>(value) / static_cast<double>(bar_max);
}

// The cells are looked at in their order: the rest of the current row, the
// rows below it, the rows from the first below the fixed ones down to the
// current one, and the current row up to the current cell. Whole rows of the
// row source without a text of their own are left to the source, which may
// find faster than the texts can be made; every other cell is read.
bool TStringGrid::FindText(std::string_view text, int* col, int* row) const {
    const Impl& g = *impl_;
    if (text.empty()) return false;
    const int cols = g.cols();
    if (cols <= 0 || g.rows() <= g.fixed) return false;
    const GridFind find(text);
    const auto in_cell = [&](int c, int r) {
        if (!find.In(g.text(c, r))) return false;
        *col = c;
        *row = r;
        return true;
    };
    const auto in_cells = [&](int r, int from, int to) {
        for (int c = from; c < to; ++c) {
            if (in_cell(c, r)) return true;
        }
        return false;
    };
    // Whole rows [first, end).
    const auto in_rows = [&](int first, int end) {
        int r = first;
        while (r < end) {
            const bool sourced = g.source && r >= g.source_first && r < g.source_end;
            if (!sourced || g.own_rows.count(r) != 0) {
                if (in_cells(r, 0, cols)) return true;
                ++r;
                continue;
            }
            // The run of the source's rows up to the next one with a text of
            // its own; cells to the right of the source's columns hold none.
            const auto next_own = g.own_rows.lower_bound(r);
            int run_end = std::min(end, g.source_end);
            if (next_own != g.own_rows.end()) run_end = std::min(run_end, *next_own);
            if (g.source->Find(find, r, run_end, std::min(cols, g.source_cols), col, row)) {
                return true;
            }
            r = run_end;
        }
        return false;
    };
    const int current_row = g.row, current_col = g.col;
    return in_cells(current_row, current_col + 1, cols) || in_rows(current_row + 1, g.rows()) ||
           in_rows(g.fixed, current_row) || in_cells(current_row, 0, current_col + 1);
}

void TStringGrid::SetBarColumn(int col) {
    Impl& g = *impl_;
    if (col < -1 || col >= g.cols()) col = -1;
    if (col == g.bar_col) return;
    g.bar_col = col;
    g.bar_max = -1;
    if (!g.shape_dirty) g.touch(g.text_dirty);
}

int TStringGrid::BarColumn() const { return impl_->bar_col; }

void TStringGrid::SetRowMarked(int row, bool marked) {
    Impl& g = *impl_;
    if (row < 0 || row >= g.rows()) return;
    unsigned char& mark = g.marks[static_cast<std::size_t>(row)];
    if ((mark != 0) == marked) return;
    mark = marked ? 1 : 0;
    if (marked) {
        ++g.marked_count;
    } else {
        --g.marked_count;
    }
    if (!g.shape_dirty) g.touch(g.text_dirty);
}

bool TStringGrid::RowMarked(int row) const {
    const Impl& g = *impl_;
    return row >= 0 && row < g.rows() && g.marked(row);
}

void TStringGrid::ClearRowMarks() {
    Impl& g = *impl_;
    if (g.marked_count == 0) return;
    std::fill(g.marks.begin(), g.marks.end(), 0);
    g.marked_count = 0;
    if (!g.shape_dirty) g.touch(g.text_dirty);
}

}  // namespace ui
