// The string grid: cell texts in the layer's own storage, shown through a
// table model on a QTableView, which asks only for the cells it draws.
//
// Changes of the grid's shape (rows, columns, fixed rows) and of its cells are
// not told to the view one by one. They mark the grid dirty, and one queued
// call brings the view up to date: one model reset for a new shape, one
// repaint for new texts. Until then the model keeps answering with the shape
// the view last saw, so view and model never disagree.
//
// The view is given at most the first shown_chars characters of a text (see
// shown_text): Qt lays out the whole of any text it draws, and a text of many
// millions of characters (an order of millions of lines) is more than its
// text layout can take.
#include "platform/grid.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringDecoder>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>
#include <algorithm>
#include <charconv>
#include <cstdint>

#include "platform/application.h"
#include "platform/grid_impl_p.h"
#include "platform/grid_look_p.h"
#include "platform/grid_p.h"

namespace ui {

namespace {

// The width is for columns that are given none; the height serves both the rows and the header.
constexpr int default_col_width = 64;
constexpr int default_row_height = 24;

// A tooltip's text as Qt is to show it: never read as markup, its line
// breaks and blanks kept, long lines wrapped at the screen's width.
QString tip_markup(const QString& text) {
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

}  // namespace

QString shown_text(std::string_view text) {
    // A text of more bytes than shown_bytes has more characters than are
    // shown.
    const bool whole = text.size() <= shown_bytes;
    // Decoding stops at shown_bytes, so the cost of drawing a cell does not grow with the length
    // of its text.
    QString s =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(std::min(text.size(), shown_bytes)));
    if (whole && s.size() <= shown_chars) return s;
    qsizetype keep = std::min(s.size(), shown_chars);
    if (keep > 0 && s.at(keep - 1).isHighSurrogate()) --keep;  // no half a character
    s.truncate(keep);
    // The ellipsis comes on top of the kept characters, so a cut text can be one longer than
    // shown_chars.
    s.append(QChar(0x2026));
    return s;
}

// Answers the view from the grid's storage. Its row numbers are those of the grid less
// shown_offset, and its shape is shown_rows by shown_cols, which flush changes only inside a
// reset.
class GridModel : public QAbstractTableModel {
public:
    explicit GridModel(TStringGrid::Impl* grid) : grid_(grid) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : grid_->shown_rows;
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : grid_->shown_cols;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const int r = grid_->grid_row(index.row());
        const int c = index.column();
        // After the grid has shrunk and before the flush, the view can still ask for rows that are
        // gone. With 10 rows shown and 5 left, rows past the end come back empty.
        if (r >= grid_->rows() || c >= grid_->cols()) return {};
        if (role == Qt::DisplayRole) return shown_text(grid_->drawn(c, r));
        if (role == Qt::BackgroundRole) {
            // Tested before the marks, so a fixed row keeps the button colour even when it is
            // marked.
            if (r < grid_->fixed) return QApplication::palette().button();
            if (grid_->marked(r)) return marked_row_colour();
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal) return {};
        // The header stands for grid row 0 only while shown_offset is 1. The column test covers a
        // header that has not yet heard of a smaller grid.
        if (grid_->shown_offset == 0 || section >= grid_->cols() || grid_->rows() < 1) return {};
        if (role == Qt::DisplayRole) return shown_text(grid_->drawn(section, 0));
        if (role == Qt::ToolTipRole) {
            const QString tip = grid_->tip_of(section, 0);
            if (!tip.isEmpty()) return tip_markup(tip);
        }
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // Fixed rows below the header are ordinary rows to the view, so they are made unselectable
        // here.
        if (grid_->grid_row(index.row()) < grid_->fixed) return Qt::ItemIsEnabled;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

    // Runs `change` between the two reset calls. The shape must switch only there, or the view
    // would keep indexes into a shape the model no longer has.
    template <class F>
    void reset(F change) {
        beginResetModel();
        change();
        endResetModel();
    }

private:
    TStringGrid::Impl* grid_;
};

// Draws the bars of the bar column behind the cells' texts; every other cell
// as Qt draws it.
class GridDelegate : public QStyledItemDelegate {
public:
    GridDelegate(TStringGrid::Impl* grid, QObject* parent)
        : QStyledItemDelegate(parent), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int r = grid_->grid_row(index.row());
        // Fixed rows carry no bar, and a row past the end of a grid that has just shrunk must not
        // reach bar_share.
        if (index.column() != grid_->bar_col || r < grid_->fixed || r >= grid_->rows()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        // The background and the selection first, then the bar, then the
        // text over it with nothing more behind it.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
        const bool selected = opt.state.testFlag(QStyle::State_Selected);
        const double share = grid_->bar_share(r);
        if (share > 0) {
            QRect bar = opt.rect.adjusted(2, 3, -2, -3);
            // Rounds to the nearest pixel but leaves at least one, so a tiny share is still seen.
            // A cell 64 wide has 60 for the bar: a share of 0.5 gives 30, and 0.001 gives 1.
            bar.setWidth(std::max(1, static_cast<int>(bar.width() * share + 0.5)));
            painter->fillRect(bar, selected ? QColor(255, 255, 255, 96) : bar_colour());
        }
        // The style would otherwise paint the background and selection again, over the bar. With
        // the selected state gone, the text needs its highlighted colour set by hand below.
        opt.backgroundBrush = Qt::NoBrush;
        opt.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver);
        if (selected) {
            opt.palette.setColor(QPalette::Text, opt.palette.color(QPalette::HighlightedText));
        }
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }

private:
    TStringGrid::Impl* grid_;
};

// Turns the operator's mouse and keys into moves of the grid's current cell. `grid` is null until
// Impl sets it and again once Impl is destroyed, so the handlers that use it test it first.
class GridView : public QTableView {
public:
    explicit GridView(QWidget* parent) : QTableView(parent) {}
    TStringGrid::Impl* grid = nullptr;

    void keyboardSearch(const QString&) override {}  // typing moves nowhere

protected:
    // The mouse resting on a cell whose text is cut shows the whole text.
    bool viewportEvent(QEvent* e) override {
        if (e->type() != QEvent::ToolTip || !grid) return QTableView::viewportEvent(e);
        // Pending changes are applied before the position is looked up, so that the index found
        // belongs to the grid's present shape.
        grid->flush();
        const auto* help = static_cast<QHelpEvent*>(e);
        const QModelIndex index = indexAt(help->pos());
        const QString tip =
            index.isValid() ? grid->tip_of(index.column(), grid->grid_row(index.row())) : QString();
        if (tip.isEmpty()) {
            QToolTip::hideText();
            e->ignore();
        } else {
            // Given the cell's rectangle, Qt takes the tip away when the mouse leaves the cell.
            QToolTip::showText(help->globalPos(), tip_markup(tip), viewport(), visualRect(index));
        }
        return true;
    }

    // A press moves the current cell but does not raise OnClick; the release does. `pressed_`
    // links the two and is set only after a left press on a cell that is not fixed.
    void mousePressEvent(QMouseEvent* e) override {
        pressed_ = false;
        if (!grid) return;
        grid->flush();
        if (e->button() != Qt::LeftButton) {
            e->accept();
            return;
        }
        const QModelIndex index = indexAt(e->position().toPoint());
        if (!index.isValid() || grid->grid_row(index.row()) < grid->fixed) {
            e->accept();  // outside the cells, or on a fixed row: nothing
            return;
        }
        QTableView::mousePressEvent(e);
        grid->operator_moved(index.column(), grid->grid_row(index.row()), false);
        pressed_ = true;
    }
    // The second press of a double click counts as a press of its own, so its release raises
    // OnClick again.
    void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (e->buttons() != Qt::NoButton) {
            e->accept();  // no selecting by dragging
            return;
        }
        QTableView::mouseMoveEvent(e);
    }
    // Reports the grid's current cell, not the one under the mouse, so letting go elsewhere still
    // counts as a click on the cell pressed.
    void mouseReleaseEvent(QMouseEvent* e) override {
        QTableView::mouseReleaseEvent(e);
        if (grid && pressed_ && e->button() == Qt::LeftButton) {
            pressed_ = false;
            grid->operator_moved(grid->col, grid->row, true);
        }
    }
    // Lets QTableView work out where a key leads, then compares the current index before and
    // after. OnClick is raised only if the cell changed, so an arrow key at the edge of the table
    // raises nothing.
    void keyPressEvent(QKeyEvent* e) override {
        if (!grid) return;
        grid->flush();
        const QModelIndex before = currentIndex();
        QTableView::keyPressEvent(e);
        const QModelIndex after = currentIndex();
        if (!after.isValid() || after == before) return;
        const int r = grid->grid_row(after.row());
        if (r < grid->fixed) {
            // A fixed row never becomes current: stay where the cell was.
            selectionModel()->setCurrentIndex(before, QItemSelectionModel::ClearAndSelect);
            return;
        }
        grid->operator_moved(after.column(), r, true);
    }

private:
    bool pressed_ = false;
};

TStringGrid::Impl::Impl(TStringGrid* owner_, GridView* view_, int cols_, int rows_, int fixed_,
                        std::vector<int> widths_)
    : owner(owner_), view(view_), model(new GridModel(this)) {
    view->grid = this;
    view->setModel(model);
    // The view does not own a delegate set this way; making the view its parent gets it deleted.
    view->setItemDelegate(new GridDelegate(this, view));
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectItems);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab is left to move the focus between controls instead of between cells.
    view->setTabKeyNavigation(false);
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideNone);
    view->setCornerButtonEnabled(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Without this the style's own minimum would apply, and narrower sizes could not be set; the
    // column header gets the same below.
    view->verticalHeader()->setMinimumSectionSize(1);
    view->verticalHeader()->setDefaultSectionSize(default_row_height);
    QHeaderView* header = view->horizontalHeader();
    // The operator widens and narrows a column by dragging its header's
    // edge; the grid's widths follow, until a view sets its own again.
    header->setSectionResizeMode(QHeaderView::Interactive);
    QObject::connect(header, &QHeaderView::sectionResized, model,
                     [this](int c, int /*old_size*/, int new_size) {
                         // flush sets widths through the same header, and `flushing` keeps those
                         // changes from being reported as the operator's. The range test covers a
                         // header still showing columns the grid has lost.
                         if (flushing || c < 0 || c >= cols()) return;
                         widths[static_cast<std::size_t>(c)] = new_size;
                         if (owner->OnColumnResized) {
                             TStringGrid* grid = owner;
                             Application->Dispatch(
                                 [grid, c, new_size] { grid->OnColumnResized(grid, c, new_size); });
                         }
                     });
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(1);
    header->setDefaultSectionSize(default_col_width);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setFixedHeight(default_row_height);
    header->setStretchLastSection(false);

    // A grid has at least one column and one row. This comes before the widths and fixed rows,
    // which are fitted to cols() and rows().
    resize(std::max(cols_, 1), std::max(rows_, 1));
    widths = std::move(widths_);
    // Missing widths get the default and surplus ones are dropped: 100 and 50 for four columns
    // become 100, 50, 64, 64.
    widths.resize(static_cast<std::size_t>(cols()), default_col_width);
    // At least one row stays unfixed, so there is a row that can be current, and the current cell
    // starts on the first such row.
    fixed = std::clamp(fixed_, 0, rows() - 1);
    row = fixed;
    col = 0;
    shape_dirty = true;
    // Called directly, not queued, so the view has its shape as soon as the grid exists.
    flush();
}

TStringGrid::Impl::~Impl() {
    // The view is cut off from the grid and from the model before the model is deleted, since it
    // may still receive events afterwards.
    view->grid = nullptr;
    view->setModel(nullptr);
    delete model;
}

// Queues one flush however many changes are made before the event loop runs. The model is the
// call's context object, so deleting it also cancels a call still waiting.
void TStringGrid::Impl::schedule() {
    if (flush_queued) return;
    flush_queued = true;
    QMetaObject::invokeMethod(
        model,
        [this] {
            // Cleared before flushing, so a change made during the flush can queue another one.
            flush_queued = false;
            flush();
        },
        Qt::QueuedConnection);
}

// Brings the view up to date, shape first, since a reset makes the later steps necessary. It may
// be called directly ahead of the queued call, which then finds nothing left to do.
void TStringGrid::Impl::flush() {
    flushing = true;
    // Clears `flushing` on leaving by any path, an exception included; otherwise the operator's
    // column changes would be ignored from then on.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{flushing};
    if (shape_dirty) {
        shape_dirty = false;
        model->reset([this] {
            // With a fixed row, grid row 0 is drawn by the header and left out of the model. Ten
            // rows with two fixed give nine model rows, and model row 0 is grid row 1.
            shown_offset = fixed >= 1 ? 1 : 0;
            shown_rows = rows() - shown_offset;
            shown_cols = cols();
        });
        view->horizontalHeader()->setVisible(shown_offset == 1);
        // A reset makes the view forget its current cell and lay its columns out anew, so both are
        // set again below.
        widths_dirty = true;
        current_dirty = true;
        text_dirty = header_dirty = false;  // the reset shows every text anew
    }
    if (widths_dirty) {
        widths_dirty = false;
        QHeaderView* header = view->horizontalHeader();
        for (int c = 0; c < shown_cols; ++c) {
            header->resizeSection(c, widths[static_cast<std::size_t>(c)]);
        }
    }
    if (header_dirty) {
        header_dirty = false;
        // The header is a widget of its own, and repainting the viewport would not refresh it.
        if (shown_cols > 0) Q_EMIT model->headerDataChanged(Qt::Horizontal, 0, shown_cols - 1);
    }
    if (text_dirty) {
        text_dirty = false;
        view->viewport()->update();
    }
    if (current_dirty) {
        current_dirty = false;
        // The current row is kept at or below the first unfixed row, so taking off the header row
        // does not make it negative.
        const QModelIndex index = model->index(row - shown_offset, col);
        if (index.isValid()) {
            view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        }
    }
}

void TStringGrid::Impl::resize(int new_cols, int new_rows) {
    // Everything that may need memory first, so that a grid that cannot grow
    // stays as it was.
    const auto keep = static_cast<std::size_t>(std::max(new_rows, 0));
    marks.reserve(keep);
    widths.reserve(static_cast<std::size_t>(std::max(new_cols, 0)));
    cells.resize(new_cols, new_rows);
    widths.resize(static_cast<std::size_t>(new_cols), default_col_width);
    // The source's range shrinks with the grid but does not grow back. If it ends at 100 and the
    // grid goes to 50 rows and back to 100, rows 50 to 99 no longer come from the source.
    source_end = std::min(source_end, new_rows);
    source_cols = std::min(source_cols, new_cols);
    if (source_end <= source_first || source_cols <= 0) source.reset();
    if (keep < marks.size()) {
        // The marks about to be cut off must be counted while they still exist, or marked_count
        // would include rows that are gone.
        marked_count -= static_cast<std::size_t>(
            std::count(marks.begin() + static_cast<std::ptrdiff_t>(keep), marks.end(), 1));
    }
    marks.resize(keep, 0);
    // Rows of the bar column may have gone, so the value kept for them is discarded.
    bar_max = -1;
}

// Gives the tip for a cell, or an empty text when the cell already shows everything. A tip
// supplied by the row source comes first and is returned whether or not the text fits.
QString TStringGrid::Impl::tip_of(int c, int r) const {
    if (c < 0 || c >= cols() || r < 0 || r >= rows()) return {};
    if (source && r >= source_first && r < source_end && c < source_cols) {
        const std::string own = source->Tip(c, r);
        if (!own.empty()) return QString::fromStdString(own);
    }
    QString text = shown_text(drawn(c, r));
    if (text.isEmpty()) return {};
    const bool header_row = r == 0 && fixed >= 1;
    const QWidget* drawn_in =
        header_row ? static_cast<QWidget*>(view->horizontalHeader()) : static_cast<QWidget*>(view);
    const QStyle* style = view->style();
    const int width = widths[static_cast<std::size_t>(c)];
    int room = 0;
    if (header_row) {
        room = width - 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, drawn_in);
    } else {
        // As the view draws a cell: the grid line off its width, and the
        // text margin at either side.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        // With a width of 64, grid lines shown and a focus margin of 2, margin is 3 and 64 - 1 - 6
        // = 57 pixels are left for the text.
        room = width - (view->showGrid() ? 1 : 0) - 2 * margin;
    }
    // A text of several lines shows its first one only.
    const bool lines = text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
                       text.contains(QChar::LineSeparator);
    if (!lines && QFontMetrics(drawn_in->font()).horizontalAdvance(text) <= room) return {};
    return text;
}

// Records where the operator went before raising OnClick, so a handler reading Row and Col gets
// the new cell. No dirty flag is set, because the view already stands there.
void TStringGrid::Impl::operator_moved(int c, int r, bool raise) {
    row = r;
    col = c;
    if (raise && owner->OnClick) {
        TStringGrid* grid = owner;
        Application->Dispatch([grid] { grid->OnClick(grid); });
    }
}

// ---------------------------------------------------------------------------

TStringGrid::TStringGrid(TWinControl* parent, std::string name, TRect bounds, int tab_order,
                         int col_count, int row_count, int fixed_rows, std::vector<int> col_widths)
    : TControl(parent, std::move(name), new GridView(parent ? parent->ClientWidget() : nullptr),
               bounds, tab_order),
      impl_(std::make_unique<Impl>(this, static_cast<GridView*>(Widget()), col_count, row_count,
                                   fixed_rows, std::move(col_widths))) {}

TStringGrid::~TStringGrid() = default;

int TStringGrid::RowCount() const { return impl_->rows(); }

void TStringGrid::SetRowCount(int rows) { SetShape(ColCount(), rows); }

// Sets both counts in one step, so a change of both costs one reset. Values below 1 are raised to
// 1.
void TStringGrid::SetShape(int cols, int rows) {
    Impl& g = *impl_;
    cols = std::max(cols, 1);
    rows = std::max(rows, 1);
    if (cols == g.cols() && rows == g.rows()) return;
    g.resize(cols, rows);  // first: without memory, nothing changes
    // A grid needs fewer fixed rows than rows.
    if (g.fixed >= rows) g.fixed = rows - 1;
    // The fixed rows are corrected before this, since the current row depends on them. Going from
    // 10 rows with 2 fixed and row 8 current to 2 rows gives 1 fixed row and current row 1.
    if (g.row >= rows) g.row = rows - 1;
    if (g.row < g.fixed) g.row = g.fixed;
    if (g.col >= cols) g.col = cols - 1;
    g.current_dirty = true;
    g.touch(g.shape_dirty);
}

int TStringGrid::FixedRows() const { return impl_->fixed; }

void TStringGrid::SetFixedRows(int rows) {
    Impl& g = *impl_;
    // The count must stay below the number of rows, leaving at least one row that can be current.
    if (rows < 0 || rows >= g.rows()) {
        throw Exception("в таблице из " + std::to_string(g.rows()) + " строк не может быть " +
                        std::to_string(rows) + " закреплённых");
    }
    if (rows == g.fixed) return;
    g.fixed = rows;
    g.bar_max = -1;
    if (g.row < rows) g.row = rows;
    g.current_dirty = true;
    // Going from no fixed rows to one moves row 0 out of the model into the header, so this is a
    // change of shape and not just of colours.
    g.touch(g.shape_dirty);
}

int TStringGrid::ColCount() const { return impl_->cols(); }

void TStringGrid::SetColCount(int cols) { SetShape(cols, RowCount()); }

int TStringGrid::ColWidths(int col) const {
    const Impl& g = *impl_;
    return col >= 0 && col < g.cols() ? g.widths[static_cast<std::size_t>(col)] : 0;
}

void TStringGrid::SetColWidths(int col, int width) {
    Impl& g = *impl_;
    if (col < 0 || col >= g.cols()) return;
    width = std::max(width, 0);
    if (g.widths[static_cast<std::size_t>(col)] == width) return;
    g.widths[static_cast<std::size_t>(col)] = width;
    g.touch(g.widths_dirty);
}

// Returns the whole text, unlike ShownText, which cuts it as the view does. A cell outside the
// grid gives an empty text.
std::string TStringGrid::Cells(int col, int row) const {
    const Impl& g = *impl_;
    if (col < 0 || col >= g.cols() || row < 0 || row >= g.rows()) return {};
    return std::string(g.text(col, row));
}

std::string TStringGrid::ShownText(int col, int row) const {
    const Impl& g = *impl_;
    if (col < 0 || col >= g.cols() || row < 0 || row >= g.rows()) return {};
    const std::string_view text = g.drawn(col, row);
    // A text of no more bytes than shown_chars is shown whole, as it stands.
    if (text.size() <= static_cast<std::size_t>(shown_chars)) return std::string(text);
    return shown_text(text).toStdString();
}

void TStringGrid::SetCells(int col, int row, std::string_view text) {
    Impl& g = *impl_;
    if (col < 0 || col >= g.cols() || row < 0 || row >= g.rows()) return;
    // Notes that this row now holds a text written over those of the source.
    if (g.source && row >= g.source_first && row < g.source_end) g.own_rows.insert(row);
    g.cells.set(col, row, text);
    if (col == g.bar_col) g.bar_max = -1;
    if (g.shape_dirty) return;  // the coming reset shows it
    // Row 0 may be drawn by the header, which is refreshed separately from the cells.
    g.touch(row < g.shown_offset ? g.header_dirty : g.text_dirty);
}

// Takes ownership of the source and lets it supply the rows from first_row to the present end, in
// the present columns. Texts stored there before are erased. With first_row 1 in a grid of 100
// rows it covers rows 1 to 99.
void TStringGrid::SetRowSource(int first_row, std::unique_ptr<const GridRowSource> source) {
    Impl& g = *impl_;
    first_row = std::clamp(first_row, 0, g.rows());
    g.cells.clear_rows_from(first_row);
    g.own_rows.clear();
    g.source = std::move(source);
    g.source_first = first_row;
    g.source_end = g.rows();
    g.source_cols = g.cols();
    // An empty range counts as no source, so HasRowSource is true only if some row is covered.
    if (!g.source || g.source_end <= g.source_first) g.source.reset();
    g.bar_max = -1;
    if (g.shape_dirty) return;
    if (first_row < g.shown_offset) g.touch(g.header_dirty);
    g.touch(g.text_dirty);
}

bool TStringGrid::HasRowSource() const { return impl_->source != nullptr; }

// The grid keeps ownership; the pointer is good only until the source is replaced or dropped.
const GridRowSource* TStringGrid::RowSource() const { return impl_->source.get(); }

// Makes the grid independent of its source unless Keep() returns true, in which case the source
// stays in use. The source is released last, so it is still in place if copying fails midway.
// Nothing is repainted, since the texts stay the same.
void TStringGrid::KeepRowSourceTexts() {
    Impl& g = *impl_;
    if (!g.source || g.source->Keep()) return;
    std::string text;
    for (int r = g.source_first; r < g.source_end; ++r) {
        for (int c = 0; c < g.source_cols; ++c) {
            // A text set by SetCells wins over the one from the source and must not be
            // overwritten.
            if (g.cells.has_own(c, r)) continue;
            text.clear();
            // The largest size_t stands for no limit, so texts are copied whole and not as far as
            // they are drawn.
            g.source->Text(c, r, text, static_cast<std::size_t>(-1));
            g.cells.set(c, r, text);
        }
    }
    for (int r = g.source_first; r < g.source_end; ++r) {
        unsigned char& mark = g.marks[static_cast<std::size_t>(r)];
        // Rows already marked are skipped, so marked_count rises once for each newly marked row.
        if (mark == 0 && g.source->Marked(r)) {
            mark = 1;
            ++g.marked_count;
        }
    }
    g.source.reset();
}

// Unlike KeepRowSourceTexts this copies nothing, so the texts the source supplied disappear from
// the grid.
void TStringGrid::DropRowSource() {
    Impl& g = *impl_;
    if (!g.source) return;
    g.source.reset();
    g.bar_max = -1;
    if (!g.shape_dirty) {
        g.touch(g.header_dirty);
        g.touch(g.text_dirty);
    }
}

int TStringGrid::Row() const { return impl_->row; }
int TStringGrid::Col() const { return impl_->col; }

// Moves the current cell without raising OnClick. The view follows at the next flush, but Row and
// Col give the new cell at once.
void TStringGrid::SetCurrent(int col, int row) {
    Impl& g = *impl_;
    if (col < 0 || col >= g.cols() || row < g.fixed || row >= g.rows()) {
        throw Exception("ячейки (" + std::to_string(col) + ", " + std::to_string(row) +
                        ") нет в таблице");
    }
    g.col = col;
    g.row = row;
    g.touch(g.current_dirty);
}

// Does what a click by the operator would: moves, scrolls the cell into view and raises OnClick.
// The flush comes first because the index must be taken from a model that already has the present
// shape.
void TStringGrid::GoToCell(int col, int row) {
    SetCurrent(col, row);
    Impl& g = *impl_;
    g.flush();
    const QModelIndex index = g.model->index(row - g.shown_offset, col);
    if (index.isValid()) g.view->scrollTo(index);
    g.operator_moved(col, row, true);
}

std::string TStringGrid::TipText(int col, int row) const {
    return impl_->tip_of(col, row).toStdString();
}

// Scrolls the cell into view and gives the widget it is drawn in, with its rectangle in that
// widget's coordinates. Either output pointer may be null.
bool TStringGrid::CellTarget(int col, int row, QWidget** target, TRect* rect) {
    Impl& g = *impl_;
    g.flush();
    if (col < 0 || col >= g.cols() || row < 0 || row >= g.rows()) return false;
    QRect r;
    QWidget* receiver = nullptr;
    if (row < g.shown_offset) {
        // The header row: bring its column into view, then its section.
        QHeaderView* header = g.view->horizontalHeader();
        if (g.shown_rows > 0) {
            const QModelIndex any =
                g.model->index(g.view->rowAt(0) < 0 ? 0 : g.view->rowAt(0), col);
            g.view->scrollTo(any);
        }
        r = QRect(header->sectionViewportPosition(col), 0, header->sectionSize(col),
                  header->height());
        receiver = header->viewport();
    } else {
        const QModelIndex index = g.model->index(row - g.shown_offset, col);
        g.view->scrollTo(index);
        r = g.view->visualRect(index);
        receiver = g.view->viewport();
    }
    // A cell larger than the visible area is cut to the part in view. A column of width 0 leaves
    // nothing, and the result is false.
    r = r.intersected(receiver->rect());
    if (r.isEmpty()) return false;
    if (target) *target = receiver;
    if (rect) *rect = TRect{r.left(), r.top(), r.width(), r.height()};
    return true;
}

}  // namespace ui
