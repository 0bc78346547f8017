// Push buttons and radio buttons, driven by real mouse and key events.
#include "tests/platform/support.h"

using layer_test::click;
using layer_test::key;
using layer_test::LayerTest;
using layer_test::settle;
using layer_test::sink;
using Lines = std::vector<std::string>;

// Drives buttons with simulated mouse clicks and key strokes and compares what their handlers
// recorded with the expected order. The push button tests set focus and let events settle before
// sending keys. The radio tests share a fixture with two groups, a, b, c on the form and x, y in a
// group box, whose handlers write into one event list, while checked() reads the state of all five
// buttons at once.
TEST_F(LayerTest, ButtonClickRunsEvenWhenDisabledButTheMouseDoesNot) {
    auto* b = new ui::TButton(form, "okB", "ОК", {8, 8, 75, 25}, 0);
    int clicks = 0;
    b->OnClick = [&](ui::TObject* s) {
        EXPECT_EQ(s, b);
        ++clicks;
    };
    show();
    b->SetEnabled(false);
    EXPECT_FALSE(b->Enabled());
    click(b->Widget());
    EXPECT_EQ(clicks, 0);
    // Click() called from code runs the handler although the button is still disabled; only user
    // input is blocked, so the count goes from 0 to 1.
    b->Click();
    EXPECT_EQ(clicks, 1);
    b->SetEnabled(true);
    click(b->Widget());
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(b->Caption(), "ОК");
}

TEST_F(LayerTest, EnterClicksTheFocusedButtonOnlyAndNoButtonIsADefault) {
    auto* e = new ui::TLabeledEdit(form, "editLE", "значение", "", {8, 40, 153, 21}, 0);
    auto* b = new ui::TButton(form, "submitB", "ОК", {8, 64, 153, 25}, 1);
    Lines events;
    e->OnKeyPress = [&](ui::TObject*, char& k) {
        events.push_back("key " + std::to_string(static_cast<unsigned char>(k)));
    };
    b->OnClick = [&](ui::TObject* s) {
        EXPECT_EQ(s, b);
        events.push_back("click");
    };
    show();
    b->SetFocus();
    settle();
    // Without focus on the button the key checks below would say nothing about a focused button,
    // so the test ends here.
    ASSERT_TRUE(b->Focused());
    key(b->Widget(), Qt::Key_Return);
    key(b->Widget(), Qt::Key_Enter, Qt::KeypadModifier);
    key(b->Widget(), Qt::Key_Space);
    key(b->Widget(), Qt::Key_Return, Qt::ControlModifier);  // not a plain Enter
    // Four key strokes give three clicks: Return, keypad Enter and Space count, Ctrl+Return does
    // not.
    EXPECT_EQ(events, (Lines{"click", "click", "click"}));

    // Enter in the edit box goes to its key-press handler and clicks nothing.
    events.clear();
    e->SetFocus();
    settle();
    ASSERT_TRUE(e->Focused());
    key(e->Widget(), Qt::Key_Return);
    key(e->Widget(), Qt::Key_Enter, Qt::KeypadModifier);
    // Both Enter keys arrive as character 13, and the absence of "click" shows that the button did
    // not react from a distance.
    EXPECT_EQ(events, (Lines{"key 13", "key 13"}));

    // A disabled button takes no keys.
    events.clear();
    b->SetEnabled(false);
    key(b->Widget(), Qt::Key_Return);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(sink().lines.empty());
}

TEST_F(LayerTest, AFailingClickByEnterIsShownInTheErrorBox) {
    auto* b = new ui::TButton(form, "okB", "ок", {8, 8, 75, 25}, 0);
    b->OnClick = [](ui::TObject*) { throw ui::Exception("сбой"); };
    show();
    b->SetFocus();
    settle();
    key(b->Widget(), Qt::Key_Return);
    EXPECT_EQ(sink().lines, (Lines{"error: сбой"}));
}

// ---------------------------------------------------------------------------
// Radio buttons

class RadioTest : public LayerTest {
protected:
    // The handlers are attached after the buttons are built with a and x selected, so the event
    // list does not record the construction.
    void SetUp() override {
        LayerTest::SetUp();
        a = new ui::TRadioButton(form, "aRB", "первый", {8, 8, 73, 17}, 0, true);
        b = new ui::TRadioButton(form, "bRB", "второй", {8, 32, 73, 17}, 1);
        c = new ui::TRadioButton(form, "cRB", "третий", {8, 56, 73, 17}, 2);
        box = new ui::TGroupBox(form, "GroupBox1", "группа", {200, 8, 150, 80}, 3);
        x = new ui::TRadioButton(box, "xRB", "икс", {8, 20, 73, 17}, 0, true);
        y = new ui::TRadioButton(box, "yRB", "игрек", {8, 44, 73, 17}, 1);
        for (ui::TRadioButton* r : {a, b, c, x, y}) {
            // r is captured by value because the loop variable is gone by the time a click comes;
            // the name tells which button raised the event.
            r->OnClick = [this, r](ui::TObject*) { events.push_back(r->Name() + " click"); };
            r->OnMouseDown = [this, r](ui::TObject*, ui::TMouseButton button, ui::TShiftState, int,
                                       int) {
                events.push_back(r->Name() + (button == ui::TMouseButton::mbLeft ? " down" : " ?"));
            };
        }
        show();
    }
    // The order a, b, c, x, y is the one the expected vectors in the tests rely on; a new button
    // must be added here and there.
    std::vector<bool> checked() const {
        return {a->Checked(), b->Checked(), c->Checked(), x->Checked(), y->Checked()};
    }
    ui::TRadioButton *a, *b, *c, *x, *y;
    ui::TGroupBox* box;
    Lines events;
};

TEST_F(RadioTest, ClickOnTheSelectedButtonRaisesOnlyMouseDown) {
    click(a->Widget());
    // Pressing the mouse is reported even when the selection stays as it was, but no click
    // follows.
    EXPECT_EQ(events, (Lines{"aRB down"}));
    EXPECT_EQ(checked(), (std::vector<bool>{true, false, false, true, false}));
}

TEST_F(RadioTest, SelectingAnotherButtonRaisesMouseDownThenClick) {
    click(b->Widget());
    // Anywhere in the control counts, not only on the caption.
    click(c->Widget(), QPoint(70, 8));
    EXPECT_EQ(events, (Lines{"bRB down", "bRB click", "cRB down", "cRB click"}));
    EXPECT_EQ(checked(), (std::vector<bool>{false, false, true, true, false}));
}

TEST_F(RadioTest, AGroupBoxHoldsAGroupOfItsOwn) {
    click(y->Widget());
    EXPECT_EQ(events, (Lines{"yRB down", "yRB click"}));
    // Selecting y clears x and leaves a selected, so the two parents do not share one group.
    EXPECT_EQ(checked(), (std::vector<bool>{true, false, false, false, true}));
}

TEST_F(RadioTest, KeyboardSelectionRaisesClick) {
    a->Widget()->setFocus();
    key(a->Widget(), Qt::Key_Down);
    // A selection by key raises the click without a mouse-down, so handlers that need both kinds
    // of input must use OnClick.
    EXPECT_EQ(events, (Lines{"bRB click"}));
    EXPECT_TRUE(b->Checked());
}

TEST_F(RadioTest, AnArrowKeySelectsTheButtonItMovesTo) {
    struct Case {
        ui::TRadioButton* focused;
        bool none_selected;  // the form's group starts with no button selected
        Qt::Key key;
        Lines events;
        std::vector<bool> checked;  // a, b, c, x, y afterwards
        ui::TRadioButton* focus_after;
    };
    const Case cases[] = {
        // From the selected button.
        {a, false, Qt::Key_Down, {"bRB click"}, {false, true, false, true, false}, b},
        // From a button that is not selected: the one reached is selected too.
        {b, false, Qt::Key_Down, {"cRB click"}, {false, false, true, true, false}, c},
        {c, false, Qt::Key_Up, {"bRB click"}, {false, true, false, true, false}, b},
        {a, true, Qt::Key_Down, {"bRB click"}, {false, true, false, true, false}, b},
        // Reaching the selected button raises nothing.
        {b, false, Qt::Key_Up, {}, {true, false, false, true, false}, a},
        // No button in that direction: nothing moves.
        {c, false, Qt::Key_Down, {}, {true, false, false, true, false}, c},
        {a, false, Qt::Key_Right, {}, {true, false, false, true, false}, a},
        // The group box's buttons are a group of their own.
        {x, false, Qt::Key_Down, {"yRB click"}, {true, false, false, false, true}, y},
    };
    for (const Case& t : cases) {
        // Selecting a clears b and c, which undoes the previous row; clearing a afterwards then
        // leaves the whole group empty.
        a->SetChecked(true);
        if (t.none_selected) a->SetChecked(false);
        x->SetChecked(true);
        t.focused->Widget()->setFocus();
        settle();
        // Clears the list only after the focus change has settled, so just the events of the key
        // under test are compared.
        events.clear();
        key(t.focused->Widget(), t.key);
        EXPECT_EQ(events, t.events) << t.focused->Name() << " " << t.key;
        EXPECT_EQ(checked(), t.checked) << t.focused->Name() << " " << t.key;
        EXPECT_TRUE(t.focus_after->Focused()) << t.focused->Name() << " " << t.key;
    }
}

TEST_F(RadioTest, SetCheckedRaisesNothingAndCanLeaveNoneSelected) {
    b->SetChecked(true);
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false, true, false}));
    b->SetChecked(false);
    EXPECT_EQ(checked(), (std::vector<bool>{false, false, false, true, false}));
    // Lets pending events run first, so a click raised late would still be caught by the check
    // below.
    settle();
    EXPECT_TRUE(events.empty());
    // With none selected, a click selects and raises the click.
    click(a->Widget());
    EXPECT_EQ(events, (Lines{"aRB down", "aRB click"}));
}
