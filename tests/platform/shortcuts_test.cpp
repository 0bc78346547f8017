// Window shortcuts: they run from whichever control has the focus, and never
// while a message box is open.
#include <QMessageBox>

#include "tests/platform/support.h"

using layer_test::key;
using layer_test::LayerTest;
using layer_test::settle;

namespace {

// What has the focus when the keys are pressed.
enum class Focus { Edit, Combo, List, Button, Grid };

// The combination is given twice: as the text handed to SetShortcut and as the key and modifiers
// of the event sent. Both must name the same keys, or the handler never runs and the case fails.
struct ShortcutCase {
    const char* name;
    Focus focus;
    const char* keys;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

// LayerTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class ShortcutTest : public LayerTest, public ::testing::WithParamInterface<ShortcutCase> {};

TEST_P(ShortcutTest, RunsWhicheverControlHasTheFocus) {
    const ShortcutCase& c = GetParam();
    auto* edit = new ui::TLabeledEdit(form, "editLE", "поле", "текст", {8, 40, 153, 21}, 0);
    auto* combo = new ui::TComboBox(form, "typeCB", "тип", {8, 80, 153, 21}, 1);
    auto* list = new ui::TListBox(form, "showLB", {8, 120, 153, 80}, 2);
    list->Items().Add("строка");
    auto* button = new ui::TButton(form, "okB", "ок", {8, 220, 75, 25}, 3);
    auto* grid = new ui::TStringGrid(form, "SG", {200, 8, 300, 200}, 4, 2, 3, 1, {64, 64});
    int runs = 0;
    char typed = 0;
    // Stays 0 unless the edit field is offered a character. Only the edit has this hook, so the
    // check on it tells something just in the cases that focus the edit.
    edit->OnKeyPress = [&](ui::TObject*, char& k) { typed = k; };
    form->SetShortcut(c.keys, [&](ui::TObject* sender) {
        // The sender is the window that owns the shortcut, not the control that had the focus.
        EXPECT_EQ(sender, form);
        ++runs;
    });
    show();
    QWidget* target = nullptr;
    switch (c.focus) {
        case Focus::Edit:
            target = edit->Widget();
            break;
        case Focus::Combo:
            target = combo->Widget();
            break;
        case Focus::List:
            target = list->Widget();
            break;
        case Focus::Button:
            target = button->Widget();
            break;
        case Focus::Grid:
            target = grid->Widget();
            break;
    }
    // A widget gets the keyboard focus only in the active window, so activation comes first, and
    // the events of both are handled before the focus is read.
    form->Widget()->activateWindow();
    target->setFocus();
    settle();
    // The key goes to the widget that really holds the focus, which need not be the target, since
    // a Qt widget can pass its focus on to another.
    QWidget* receiver = QApplication::focusWidget();
    ASSERT_NE(receiver, nullptr);
    key(receiver, c.key, c.modifiers);
    // Exactly one run: a key handled both by the window and again on its way through the control
    // would count twice.
    EXPECT_EQ(runs, 1);
    // The control itself never sees the keys.
    EXPECT_EQ(typed, 0);
    EXPECT_EQ(edit->Text(), "текст");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ShortcutTest,
    ::testing::Values(
        ShortcutCase{"CtrlSInTheEdit", Focus::Edit, "Ctrl+S", Qt::Key_S, Qt::ControlModifier},
        ShortcutCase{"EscapeInTheEdit", Focus::Edit, "Esc", Qt::Key_Escape, Qt::NoModifier},
        ShortcutCase{"EscapeInTheCombo", Focus::Combo, "Esc", Qt::Key_Escape, Qt::NoModifier},
        ShortcutCase{"EscapeInTheList", Focus::List, "Esc", Qt::Key_Escape, Qt::NoModifier},
        ShortcutCase{"F5OnTheButton", Focus::Button, "F5", Qt::Key_F5, Qt::NoModifier},
        ShortcutCase{"CtrlFInTheGrid", Focus::Grid, "Ctrl+F", Qt::Key_F, Qt::ControlModifier},
        ShortcutCase{"F3InTheGrid", Focus::Grid, "F3", Qt::Key_F3, Qt::NoModifier}),
    [](const ::testing::TestParamInfo<ShortcutCase>& p) { return std::string(p.param.name); });

}  // namespace

TEST_F(LayerTest, NoShortcutRunsWhileAMessageBoxIsOpen) {
    auto* edit = new ui::TLabeledEdit(form, "editLE", "поле", "", {8, 40, 153, 21}, 0);
    int runs = 0;
    form->SetShortcut("Ctrl+S", [&](ui::TObject*) { ++runs; });
    show();
    edit->SetFocus();
    settle();

    // The box lives on the stack but has the form's widget as parent. It is destroyed at the end
    // of the test body, before TearDown deletes the form; the other order would have the parent
    // delete a stack object.
    QMessageBox box(QMessageBox::Information, "Molvaran", "сообщение", QMessageBox::Ok,
                    form->Widget());
    // Shown with show() and not exec(), which would block in a loop of its own and leave the test
    // no chance to send keys.
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    box.activateWindow();
    settle();
    // Without a modal box really in place, the zero below would prove nothing.
    ASSERT_EQ(QApplication::activeModalWidget(), &box);
    // The keys are sent straight to each widget, including those the box blocks, so the shortcut
    // must hold back wherever the event arrives.
    for (QWidget* w : {static_cast<QWidget*>(&box), edit->Widget(), form->Widget()}) {
        key(w, Qt::Key_S, Qt::ControlModifier);
    }
    EXPECT_EQ(runs, 0);

    box.close();
    form->Widget()->activateWindow();
    edit->SetFocus();
    settle();
    // The same key now runs the handler, which shows that the box was what stopped it and not a
    // shortcut that never worked.
    key(edit->Widget(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(runs, 1);
}

TEST_F(LayerTest, ShortcutOfAnotherWindowDoesNotRun) {
    int runs = 0;
    form->SetShortcut("F5", [&](ui::TObject*) { ++runs; });
    // Both windows stay visible, so only the active window decides whether the shortcut runs.
    ui::TForm other("otherF", ui::TFormStyle{"другое", {60, 60, 300, 200}, -11});
    auto* b = new ui::TButton(&other, "okB", "ок", {8, 8, 75, 25}, 0);
    show();
    other.Show();
    other.Widget()->activateWindow();
    b->SetFocus();
    settle();
    key(b->Widget(), Qt::Key_F5);
    EXPECT_EQ(runs, 0);
}

TEST_F(LayerTest, FailingShortcutIsShownInTheErrorBox) {
    // Exceptions must not travel through Qt's event handling, so the layer has to catch this one
    // around the handler and turn it into a message.
    form->SetShortcut("F5", [](ui::TObject*) { throw ui::Exception("не вышло"); });
    show();
    form->Widget()->activateWindow();
    settle();
    key(form->Widget(), Qt::Key_F5);
    EXPECT_EQ(layer_test::sink().lines, (std::vector<std::string>{"error: не вышло"}));
}
