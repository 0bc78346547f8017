// One order with 2 * 10^5 order lines: its composition cell holds millions of
// characters. The orders view keeps the whole text (the handlers and
// molvaran-script see it), but the grid draws only its beginning, so showing,
// drawing and scrolling the view stay cheap and safe; a click on the cell
// gives the editor box only that beginning.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QTableView>
#include <string>

#include "forms/mainUnit.h"
#include "store/tables.h"
#include "tests/support/forms_fixture.h"
#include "tests/support/records.h"

namespace {

using testing_support::make_goods;
using testing_support::make_line;
using testing_support::make_order;

constexpr int lines = 200000;
// The cell: " [пицца]Марг:1" for every line, all of it.
const std::string piece = " [пицца]Марг:1";

class HugeCell : public testing_support::FormsTest {
protected:
    // Two orders, the first of `lines` order lines, the second of none, in
    // the orders view.
    void SetUp() override {
        FormsTest::SetUp();
        store::append(store::tovars, make_goods({.type = 1, .short_name = "Марг"}));
        store::append(store::zakazs, make_order({.customer = "Много"}));
        store::append(store::zakazs, make_order({.customer = "Мало"}));
        for (int i = 0; i < lines; ++i) {
            store::append(
                store::zakaz_tovars,
                make_line({.item = make_goods({.type = 1}), .count = 1, .zakaz = 0, .tovar = 0}));
        }
        testing_support::show(mainF->zakazRB);
    }
};

TEST_F(HugeCell, OrdersViewDrawsABoundedPrefixAndKeepsTheWholeText) {
    const std::string whole = mainF->SG->Cells(4, 1);
    ASSERT_EQ(whole.size(), piece.size() * lines);
    EXPECT_EQ(whole.substr(whole.size() - piece.size()), piece);

    auto* view = qobject_cast<QTableView*>(mainF->SG->Widget());
    ASSERT_NE(view, nullptr);
    QApplication::processEvents();
    // The fixed row is the view's header: grid row r is the model's row r - 1.
    const QString shown =
        view->model()->data(view->model()->index(0, 4), Qt::DisplayRole).toString();
    EXPECT_LE(shown.size(), 4097);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.right(20).toStdString();
    EXPECT_TRUE(shown.startsWith(QString::fromUtf8(piece.c_str()))) << shown.left(20).toStdString();
    // A short cell beside it is not cut.
    EXPECT_EQ(view->model()->data(view->model()->index(1, 1), Qt::DisplayRole).toString(),
              QString::fromUtf8("Мало"));

    // Drawn, then scrolled to the far right and bottom and drawn again.
    mainF->Widget()->show();
    const QPixmap first = mainF->Widget()->grab();
    EXPECT_FALSE(first.isNull());
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    const QPixmap scrolled = mainF->Widget()->grab();
    EXPECT_FALSE(scrolled.isNull());
    EXPECT_EQ(mainF->SG->Cells(4, 1).size(), whole.size());
}

// A left click in the middle of a grid cell, as the mouse makes it.
void click_cell(int col, int row) {
    QWidget* target = nullptr;
    ui::TRect r;
    ASSERT_TRUE(mainF->SG->CellTarget(col, row, &target, &r));
    const QPointF at(r.left + r.width / 2.0, r.top + r.height / 2.0);
    const QPointF global = target->mapToGlobal(at);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, at, global, Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    }
    QApplication::processEvents();
}

TEST_F(HugeCell, AClickGivesTheEditorBoxTheDrawnPrefix) {
    mainF->Widget()->show();
    click_cell(4, 1);
    ASSERT_EQ(mainF->SG->Col(), 4);
    ASSERT_EQ(mainF->SG->Row(), 1);
    const QString box = static_cast<QLineEdit*>(mainF->editLE->Widget())->text();
    EXPECT_EQ(box.size(), 4097);
    EXPECT_TRUE(box.endsWith(QChar(0x2026))) << box.right(20).toStdString();
    EXPECT_TRUE(box.startsWith(QString::fromUtf8(piece.c_str()))) << box.left(20).toStdString();
    // The box draws with its prefix, and the cell keeps its whole text.
    EXPECT_FALSE(mainF->Widget()->grab().isNull());
    EXPECT_EQ(mainF->SG->Cells(4, 1).size(), piece.size() * lines);

    // A short cell goes into the box as it stands.
    click_cell(1, 2);
    EXPECT_EQ(mainF->editLE->Text(), "Мало");
}

}  // namespace
