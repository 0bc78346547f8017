// Shared pieces of the widget-layer tests: a captured message sink, a small
// window, and real input events.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "tests/support/capturing_sink.h"

namespace layer_test {

using testing_support::sink;

inline void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// A left click in the middle of a widget, or at a point of it.
inline void click(QWidget* w, QPoint p = QPoint()) {
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, p.isNull() ? w->rect().center() : p);
    settle();
}

inline void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(w, k, mods);
    settle();
}

struct TestForm : ui::TForm {
    TestForm() : ui::TForm("testF", ui::TFormStyle{"проверка", {40, 40, 608, 431}, -11}) {}
};

// A shown test window, deleted after each test; captured messages cleared.
class LayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        sink().lines.clear();
        form = new TestForm;
    }
    void TearDown() override {
        delete form;
        sink().lines.clear();
    }
    void show() {
        form->Show();
        settle();
    }
    TestForm* form = nullptr;
};

}  // namespace layer_test
