// The string grid of the widget layer with 10^5 rows of 8 columns, in a shown
// window on the offscreen platform, every pending Qt event processed (the one
// model reset, the repaint of the visible rows):
//
//   BM_GridFill      a new shape (rows, fixed row, columns, widths) and every
//                    cell written, as a view fills the grid; budget 150 ms.
//   BM_GridRewrite   every cell written again in the same shape; budget 100 ms.
//   BM_GridClickLast a mouse click on a cell of the last row, scrolled into
//                    view first, with its click event; budget 25 ms.
//   BM_GridShrinkGrow  from 10^5 rows of 8 filled columns to 101 rows of 4
//                    and back, as switching views does, without the texts;
//                    budget 12 ms.
//   BM_GridFirstFill a new grid filled with texts such as the orders view's,
//                    most of them longer than a string keeps without a heap
//                    block of its own, and then deleted, as at the start and
//                    the end of the program; budget 80 ms.
//   BM_GridHugeCell  the grid drawn (grabbed into a pixmap) with a cell of
//                    10^7 characters in view; budget 15 ms.
//
// A benchmark over its budget ends with an error.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QPoint>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/shop.h"
#include "platform/ui.h"

namespace {

using bench_support::median_ms;
using bench_support::timed_ms;

constexpr int rows = 100000;
constexpr int cols = 8;

struct GridForm : ui::TForm {
    GridForm() : ui::TForm("benchF", ui::TFormStyle{"grid", {0, 0, 1292, 374}, -11}) {
        SG = new ui::TStringGrid(this, "SG", {0, 8, 1097, 321}, 0, 8, 10, 1,
                                 {64, 88, 64, 64, 299, 64, 64, 64});
    }
    ui::TStringGrid* SG;
};

GridForm* form = nullptr;

void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

void check_budget(benchmark::State& state, double value, double limit) {
    state.counters["median_ms"] = value;
    if (value <= limit) return;
    const std::string why = "median " + std::to_string(value) + " ms is over the budget of " +
                            std::to_string(limit) + " ms";
    state.SkipWithError(why.c_str());
}

void fill(ui::TStringGrid* g, int round) {
    g->SetRowCount(1);
    g->SetRowCount(rows + 1);
    g->SetFixedRows(1);
    g->SetColCount(cols);
    for (int c = 0; c < cols; ++c) {
        g->SetCells(c, 0, "заголовок " + std::to_string(c));
        g->SetColWidths(c, 80 + c);
    }
    const std::string text = "ячейка " + std::to_string(round);
    for (int r = 1; r <= rows; ++r) {
        g->SetCells(0, r, std::to_string(r));
        for (int c = 1; c < cols; ++c) g->SetCells(c, r, text);
    }
}

void BM_GridFill(benchmark::State& state) {
    std::vector<double> times;
    int round = 0;
    for (auto _ : state) {
        times.push_back(timed_ms([&] {
            fill(form->SG, ++round);
            settle();
        }));
    }
    if (form->SG->RowCount() != rows + 1) state.SkipWithError("wrong row count");
    check_budget(state, median_ms(times), 150);
}
BENCHMARK(BM_GridFill)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_GridRewrite(benchmark::State& state) {
    fill(form->SG, 0);
    settle();
    std::vector<double> times;
    int round = 0;
    for (auto _ : state) {
        const std::string text = "текст " + std::to_string(++round);
        times.push_back(timed_ms([&] {
            for (int r = 1; r <= rows; ++r) {
                for (int c = 1; c < cols; ++c) form->SG->SetCells(c, r, text);
            }
            settle();
        }));
    }
    check_budget(state, median_ms(times), 100);
}
BENCHMARK(BM_GridRewrite)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_GridClickLast(benchmark::State& state) {
    fill(form->SG, 0);
    settle();
    int clicks = 0;
    form->SG->OnClick = [&](ui::TObject*) { ++clicks; };
    std::vector<double> times;
    for (auto _ : state) {
        times.push_back(timed_ms([&] {
            QWidget* target = nullptr;
            ui::TRect r;
            form->SG->CellTarget(3, rows, &target, &r);
            const QPointF at(QPoint(r.left + r.width / 2, r.top + r.height / 2));
            const QPointF global = target->mapToGlobal(at);
            QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
            QApplication::sendEvent(target, &release);
            settle();
            form->SG->SetCurrent(0, 1);
            settle();
        }));
    }
    form->SG->OnClick = nullptr;
    if (clicks != static_cast<int>(times.size())) state.SkipWithError("clicks were lost");
    check_budget(state, median_ms(times), 25);
}
BENCHMARK(BM_GridClickLast)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_GridShrinkGrow(benchmark::State& state) {
    std::vector<double> times;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fill(form->SG, ++round);
        settle();
        state.ResumeTiming();
        times.push_back(timed_ms([&] {
            form->SG->SetRowCount(101);
            form->SG->SetColCount(4);
            settle();
            form->SG->SetRowCount(rows + 1);
            form->SG->SetColCount(cols);
            settle();
        }));
    }
    if (form->SG->RowCount() != rows + 1 || !form->SG->Cells(1, rows).empty()) {
        state.SkipWithError("wrong shape or an old text came back");
    }
    check_budget(state, median_ms(times), 12);
}
BENCHMARK(BM_GridShrinkGrow)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_GridFirstFill(benchmark::State& state) {
    std::vector<double> times;
    const std::string composition = " [пицца]Маргарита:2 [пицца]Пепперони:1 [доп. блюда]Кола:3";
    for (auto _ : state) {
        state.PauseTiming();
        auto* g = new ui::TStringGrid(form, "SG2", {0, 8, 1097, 321}, 1, 8, 10, 1,
                                      {40, 140, 100, 100, 400, 100, 100, 80});
        g->Widget()->show();
        settle();
        state.ResumeTiming();
        times.push_back(timed_ms([&] {
            g->SetRowCount(rows + 1);
            for (int c = 0; c < cols; ++c) g->SetCells(c, 0, "заголовок " + std::to_string(c));
            std::string text;
            for (int r = 1; r <= rows; ++r) {
                const std::string n = std::to_string(r);
                g->SetCells(0, r, n);
                g->SetCells(1, r, "Иванов Пётр " + n);
                g->SetCells(2, r, "Газ" + std::to_string(r % 100));
                g->SetCells(3, r, "осталось" + std::to_string(r % 240) + "min.");
                g->SetCells(4, r, composition);
                g->SetCells(5, r, "Пиц" + std::to_string(r % 10));
                g->SetCells(6, r, "+7 900 " + std::to_string(1000000 + r));
                g->SetCells(7, r, std::to_string(100 + r % 5000));
            }
            settle();
            delete g;
        }));
    }
    check_budget(state, median_ms(times), 80);
}
BENCHMARK(BM_GridFirstFill)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_GridHugeCell(benchmark::State& state) {
    ui::TStringGrid* g = form->SG;
    g->SetRowCount(3);
    g->SetColCount(cols);
    std::string huge;
    huge.reserve(20000000);
    while (huge.size() < 20000000) huge += "Пицца:" + std::to_string(huge.size() % 10) + " ";
    g->SetCells(4, 1, huge);
    g->SetCurrent(4, 1);
    settle();
    std::vector<double> times;
    bool drawn = true;
    for (auto _ : state) {
        times.push_back(timed_ms([&] { drawn = drawn && !g->Widget()->grab().isNull(); }));
    }
    if (!drawn) state.SkipWithError("the grid was not drawn");
    if (g->Cells(4, 1) != huge) state.SkipWithError("the cell lost its text");
    check_budget(state, median_ms(times), 15);
}
BENCHMARK(BM_GridHugeCell)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    ui::Application->Initialize(argc, argv);
    form = new GridForm;
    form->Show();
    settle();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete form;
    ui::Application->Shutdown();
    return 0;
}
