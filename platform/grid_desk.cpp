// The string grid's find, its bars and its marked rows: what the operator's
// desk adds to the plain grid.
#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <cstdint>

#include "platform/grid.h"
#include "platform/grid_impl_p.h"

namespace ui {

namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Whether texts hold a needle, letters matched whatever their case. A text
// and a needle both in ASCII are compared byte by byte; others as Qt compares
// strings ignoring case, each text decoded into one buffer used again.
class TextFinder {
public:
    explicit TextFinder(std::string_view needle)
        : needle_(needle),
          needle_q_(QString::fromUtf8(needle.data(), static_cast<qsizetype>(needle.size()))),
          needle_ascii_(is_ascii(needle)) {}

    bool in(std::string_view text) {
        if (text.size() < needle_.size() && needle_ascii_) return false;
        if (needle_ascii_ && is_ascii(text)) {
            return std::search(text.begin(), text.end(), needle_.begin(), needle_.end(),
                               [](char a, char b) { return ascii_lower(a) == ascii_lower(b); }) !=
                   text.end();
        }
        // A UTF-8 text has no more UTF-16 units than bytes.
        if (buffer_.size() < static_cast<qsizetype>(text.size())) {
            buffer_.resize(static_cast<qsizetype>(text.size()));
        }
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QChar* end = decoder.appendToBuffer(
            buffer_.data(), QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
        return QStringView(buffer_.constData(), end - buffer_.constData())
            .contains(needle_q_, Qt::CaseInsensitive);
    }

private:
    std::string_view needle_;
    QString needle_q_;
    bool needle_ascii_;
    QString buffer_;
};

}  // namespace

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

bool TStringGrid::FindText(std::string_view text, int* col, int* row) const {
    const Impl& g = *impl_;
    if (text.empty()) return false;
    TextFinder finder(text);
    // The cells below the fixed rows, numbered row by row from 0 to n - 1.
    const std::int64_t cols = g.cols();
    const std::int64_t n = cols * (g.rows() - g.fixed);
    if (n <= 0) return false;
    const std::int64_t current = (g.row - g.fixed) * cols + g.col;
    for (std::int64_t k = 1; k <= n; ++k) {
        const std::int64_t i = (current + k) % n;
        const int c = static_cast<int>(i % cols);
        const int r = static_cast<int>(i / cols) + g.fixed;
        if (finder.in(g.text(c, r))) {
            *col = c;
            *row = r;
            return true;
        }
    }
    return false;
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
