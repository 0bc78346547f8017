// The widget layer's conversions, error box, forms and plain controls, driven
// by real mouse and key events where the operator would act.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <climits>
#include <stdexcept>

#include "tests/platform/support.h"

using layer_test::click;
using layer_test::key;
using layer_test::LayerTest;
using layer_test::settle;
using layer_test::sink;
using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Conversions

TEST(StrToInt, AcceptsBlanksSignAndDecimalDigitsOnly) {
    // The accepted texts include both ends of the 32-bit range, blanks and tabs on either side,
    // and leading zeros: "007" is 7, read as decimal.
    const struct {
        const char* text;
        std::int32_t value;
    } good[] = {
        {"0", 0},          {"42", 42},           {"  42  ", 42},
        {"\t-5\t", -5},    {"+7", 7},            {"007", 7},
        {"-0", 0},         {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
    };
    for (const auto& c : good) EXPECT_EQ(ui::StrToInt(c.text), c.value) << c.text;

    // Rejected are empty or blank texts, a sign without digits, two signs, a blank between digits,
    // prefixes, fractions, exponents and a digit outside ASCII. 2147483648 and -2147483649 lie one
    // past each end of the range. The last text does not fit in 64 bits either, so a parser that
    // collects digits in a wider type must still notice the overflow.
    const char* bad[] = {"",    "   ",  "-",     "+",          "abc", "12a", "1 2",
                         "0x10", "$10", "1.5",  "--1",        "+-1", "٣",   "1e3",
                         "2147483648", "-2147483649", "99999999999999999999"};
    for (const char* text : bad) EXPECT_THROW(ui::StrToInt(text), ui::EConvertError) << text;
}

TEST(StrToInt, MessageNamesTheText) {
    // Returns the exception's text, or "no error" when nothing was thrown, so a text accepted by
    // mistake fails the comparison instead of passing unseen.
    const auto message = [](const std::string& text) {
        try {
            ui::StrToInt(text);
        } catch (const ui::EConvertError& e) {
            return e.Message();
        }
        return std::string("no error");
    };
    EXPECT_EQ(message("abc"), "\"abc\" — не целое число");
    EXPECT_EQ(message(""), "\"\" — не целое число");
    // A well-formed number that is too large gets its own message with the limits, not the one for
    // texts that are no number.
    EXPECT_EQ(message("2147483648"),
              "\"2147483648\" — число вне пределов от -2147483648 до 2147483647");
    // A long text is named by its first 40 characters, never cut inside one.
    EXPECT_EQ(message(std::string(50, 'x')), "\"" + std::string(40, 'x') + "…\" — не целое число");
    std::string cyrillic;
    // Each of these letters takes two bytes in UTF-8, so the text is 45 characters but 90 bytes.
    // Cutting at 40 bytes would leave only 20 letters; the expected message holds 40, followed by
    // the ellipsis.
    for (int i = 0; i < 45; ++i) cyrillic += "ж";
    std::string first40;
    for (int i = 0; i < 40; ++i) first40 += "ж";
    EXPECT_EQ(message(cyrillic), "\"" + first40 + "…\" — не целое число");
}

TEST(IntToStr, PlainDecimal) {
    EXPECT_EQ(ui::IntToStr(-5), "-5");
    // INT_MIN has no positive counterpart in 32 bits, so a conversion that first drops the sign by
    // negating would overflow here.
    EXPECT_EQ(ui::IntToStr(INT_MIN), "-2147483648");
    EXPECT_EQ(ui::UIntToStr(4294967295u), "4294967295");
    // The cast wraps -1 to the largest unsigned value, which must be printed as such and not as a
    // negative number.
    EXPECT_EQ(ui::UIntToStr(static_cast<std::uint32_t>(-1)), "4294967295");
}

// ---------------------------------------------------------------------------
// The error box

TEST_F(LayerTest, DispatchShowsWhatEscapesAHandler) {
    ui::Application->Dispatch([] { throw ui::Exception("сообщение"); });
    ui::Application->Dispatch([] { throw ui::EConvertError("не число"); });
    ui::Application->Dispatch([] { throw std::runtime_error("недостаточно памяти"); });
    // An int is not derived from std::exception, so it needs a catch-all; with no text to take
    // from it, the line shown is "error: " and nothing more.
    ui::Application->Dispatch([] { throw 42; });
    ui::Application->Dispatch([] {});
    EXPECT_EQ(sink().lines, (Lines{"error: сообщение", "error: не число",
                                   "error: недостаточно памяти", "error: "}));
}

TEST_F(LayerTest, AnExceptionInAClickIsShownAndTheNextClickRuns) {
    auto* failing = new ui::TButton(form, "failB", "ошибка", {8, 8, 75, 25}, 0);
    auto* working = new ui::TButton(form, "workB", "работа", {8, 40, 75, 25}, 1);
    failing->OnClick = [](ui::TObject*) { throw ui::Exception("сбой"); };
    working->OnClick = [](ui::TObject*) { ui::ShowMessage("дальше"); };
    show();
    click(failing->Widget());
    click(working->Widget());
    // The second line proves that the failed handler did not stop event processing: the click on
    // the other button still ran its handler.
    EXPECT_EQ(sink().lines, (Lines{"error: сбой", "message: дальше"}));
}

// ---------------------------------------------------------------------------
// Buttons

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
    // The simulated mouse click goes to the disabled widget and must be swallowed, while the
    // direct Click() call after it gets through.
    click(b->Widget());
    EXPECT_EQ(clicks, 0);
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
    // Both handlers write into this one list, so a key that reaches the wrong control shows up as
    // an unexpected entry.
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
    ASSERT_TRUE(b->Focused());
    key(b->Widget(), Qt::Key_Return);
    key(b->Widget(), Qt::Key_Enter, Qt::KeypadModifier);
    key(b->Widget(), Qt::Key_Space);
    key(b->Widget(), Qt::Key_Return, Qt::ControlModifier);  // not a plain Enter
    // Return, keypad Enter and Space each click once. Ctrl+Return adds nothing, because the
    // modifier makes it a different key stroke.
    EXPECT_EQ(events, (Lines{"click", "click", "click"}));

    // Enter in the edit box goes to its key-press handler and clicks nothing.
    events.clear();
    e->SetFocus();
    settle();
    ASSERT_TRUE(e->Focused());
    key(e->Widget(), Qt::Key_Return);
    key(e->Widget(), Qt::Key_Enter, Qt::KeypadModifier);
    // Main and keypad Enter are both reported as 13, the carriage return character, so a handler
    // needs just one comparison.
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
    // A click caused by a key must take the same route to the error box as one caused by the
    // mouse; otherwise the exception would escape into Qt's event loop.
    EXPECT_EQ(sink().lines, (Lines{"error: сбой"}));
}

// ---------------------------------------------------------------------------
// Radio buttons

class RadioTest : public LayerTest {
protected:
    // Puts a, b, c on the form and x, y in a group box, with a and x selected at the start.
    // Handlers are attached after construction, so tests begin with an empty event list.
    void SetUp() override {
        LayerTest::SetUp();
        a = new ui::TRadioButton(form, "aRB", "первый", {8, 8, 73, 17}, 0, true);
        b = new ui::TRadioButton(form, "bRB", "второй", {8, 32, 73, 17}, 1);
        c = new ui::TRadioButton(form, "cRB", "третий", {8, 56, 73, 17}, 2);
        box = new ui::TGroupBox(form, "GroupBox1", "группа", {200, 8, 150, 80}, 3);
        x = new ui::TRadioButton(box, "xRB", "икс", {8, 20, 73, 17}, 0, true);
        y = new ui::TRadioButton(box, "yRB", "игрек", {8, 44, 73, 17}, 1);
        for (ui::TRadioButton* r : {a, b, c, x, y}) {
            // Captures r by value, since the loop variable no longer exists when the event
            // arrives, and this to reach the shared list.
            r->OnClick = [this, r](ui::TObject*) { events.push_back(r->Name() + " click"); };
            r->OnMouseDown = [this, r](ui::TObject*, ui::TMouseButton button, ui::TShiftState,
                                       int, int) {
                events.push_back(r->Name() + (button == ui::TMouseButton::mbLeft ? " down" : " ?"));
            };
        }
        show();
    }
    // Reads the state in the fixed order a, b, c, x, y, on which the expected vectors of the radio
    // tests depend.
    std::vector<bool> checked() const {
        return {a->Checked(), b->Checked(), c->Checked(), x->Checked(), y->Checked()};
    }
    ui::TRadioButton *a, *b, *c, *x, *y;
    ui::TGroupBox* box;
    Lines events;
};

TEST_F(RadioTest, ClickOnTheSelectedButtonRaisesOnlyMouseDown) {
    click(a->Widget());
    EXPECT_EQ(events, (Lines{"aRB down"}));
    EXPECT_EQ(checked(), (std::vector<bool>{true, false, false, true, false}));
}

TEST_F(RadioTest, SelectingAnotherButtonRaisesMouseDownThenClick) {
    click(b->Widget());
    // Anywhere in the control counts, not only on the caption.
    click(c->Widget(), QPoint(70, 8));
    // Mouse-down comes before the click each time, so a handler for OnMouseDown runs ahead of the
    // one for OnClick.
    EXPECT_EQ(events, (Lines{"bRB down", "bRB click", "cRB down", "cRB click"}));
    EXPECT_EQ(checked(), (std::vector<bool>{false, false, true, true, false}));
}

TEST_F(RadioTest, AGroupBoxHoldsAGroupOfItsOwn) {
    click(y->Widget());
    EXPECT_EQ(events, (Lines{"yRB down", "yRB click"}));
    // Selecting y turns x off but leaves a on: the parent decides which buttons exclude one
    // another.
    EXPECT_EQ(checked(), (std::vector<bool>{true, false, false, false, true}));
}

TEST_F(RadioTest, KeyboardSelectionRaisesClick) {
    a->Widget()->setFocus();
    key(a->Widget(), Qt::Key_Down);
    // No "down" entry appears, because the selection came from the keyboard.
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
        // Focus is checked apart from the selection: in the rows where nothing moves, the focused
        // button keeps the focus although a is the selected one.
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
        // Each row starts from the same state. Selecting a clears b and c; where a row wants an
        // empty group, a is then cleared as well, and x is selected again in the box.
        a->SetChecked(true);
        if (t.none_selected) a->SetChecked(false);
        x->SetChecked(true);
        t.focused->Widget()->setFocus();
        settle();
        // Must come after settle(), so that anything raised by the preparation is dropped and only
        // the key stroke is measured.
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
    // Clearing the selected button from code does not select a neighbour, so the form's group is
    // left with none, while x in the box is untouched.
    b->SetChecked(false);
    EXPECT_EQ(checked(), (std::vector<bool>{false, false, false, true, false}));
    settle();
    EXPECT_TRUE(events.empty());
    // With none selected, a click selects and raises the click.
    click(a->Widget());
    EXPECT_EQ(events, (Lines{"aRB down", "aRB click"}));
}

// ---------------------------------------------------------------------------
// Labelled edits

TEST_F(LayerTest, LabelStandsAboveTheBoxAtTheSpacing) {
    auto* box = new ui::TGroupBox(form, "GroupBox1", "рамка", {16, 16, 300, 120}, 0);
    auto* e = new ui::TLabeledEdit(box, "editLE", "нужное значение", "нет", {8, 40, 153, 21}, 0, 3);
    const QRect label = e->LabelWidget()->geometry();
    // The label is a sibling of the edit box, not its child, so both positions are measured in the
    // group box and can be compared directly.
    EXPECT_EQ(e->LabelWidget()->parentWidget(), e->Widget()->parentWidget());
    EXPECT_EQ(label.left(), 8);
    // Top plus height is the first row below the label; QRect::bottom() would be one less. With
    // the box at 40 and a spacing of 3, the label must end at 37.
    EXPECT_EQ(label.top() + label.height(), 40 - 3);
    EXPECT_EQ(e->Widget()->geometry(), QRect(8, 40, 153, 21));
    EXPECT_EQ(e->LabelCaption(), "нужное значение");
    EXPECT_EQ(e->Text(), "нет");
}

TEST_F(LayerTest, KeyPressSeesEachTypedCharacterBeforeTheBox) {
    auto* e = new ui::TLabeledEdit(form, "editLE", "поле", "", {8, 40, 153, 21}, 0);
    std::vector<int> keys;
    std::vector<std::string> text_seen;
    e->OnKeyPress = [&](ui::TObject*, char& k) {
        keys.push_back(static_cast<unsigned char>(k));
        // Records the text before the key takes effect: it is still empty when 'a' is reported.
        text_seen.push_back(e->Text());
        // The character is passed by reference, and setting it to 0 is how a handler rejects it.
        if (k == '#') k = 0;  // kept out of the box
    };
    show();
    QWidget* w = e->Widget();
    w->setFocus();
    QTest::keyClicks(w, "a#");
    for (const char* c : {"Ж", "é", "☃"}) {
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString::fromUtf8(c), Qt::NoModifier);
    }
    // Removes the snowman. It was reported as '?' but entered the box unchanged, as é did, so the
    // one-byte form is only what the handler sees.
    key(w, Qt::Key_Backspace);
    key(w, Qt::Key_Return);
    key(w, Qt::Key_Right);  // types nothing
    key(w, Qt::Key_Delete);  // types nothing
    // Ж is 0xC6 in Windows-1251; é and the snowman have no byte there: '?'.
    EXPECT_EQ(keys, (std::vector<int>{'a', '#', 0xC6, '?', '?', 8, 13}));
    EXPECT_EQ(text_seen.front(), "");
    // The last recorded text belongs to Return, which follows Backspace, so the snowman is already
    // gone.
    EXPECT_EQ(text_seen.back(), "aЖé");
    EXPECT_EQ(e->Text(), "aЖé");
}

TEST_F(LayerTest, FailingKeyPressIsShownAndKeepsTheCharacterOut) {
    auto* e = new ui::TLabeledEdit(form, "editLE", "поле", "", {8, 40, 153, 21}, 0);
    e->OnKeyPress = [](ui::TObject*, char& k) {
        if (k == 'x') throw ui::Exception("нельзя");
    };
    show();
    QTest::keyClicks(e->Widget(), "axb");
    // The handler throws for 'x' alone: that letter is dropped, and 'b' after it is typed as
    // usual.
    EXPECT_EQ(e->Text(), "ab");
    EXPECT_EQ(sink().lines, (Lines{"error: нельзя"}));
}

TEST_F(LayerTest, ReadOnlyBoxKeepsItsTextButStillReportsKeys) {
    auto* e = new ui::TLabeledEdit(form, "LEsumma", "сумма", "", {8, 40, 153, 21}, 0);
    int presses = 0;
    e->OnKeyPress = [&](ui::TObject*, char&) { ++presses; };
    e->SetReadOnly(true);
    show();
    QTest::keyClicks(e->Widget(), "12");
    EXPECT_TRUE(e->ReadOnly());
    EXPECT_EQ(e->Text(), "");
    // Both digits reach the handler although neither enters the box, so a handler cannot take a
    // key press as proof that the text changed.
    EXPECT_EQ(presses, 2);
    // Read-only stops typing, not the program: SetText still replaces the text.
    e->SetText("370");
    EXPECT_EQ(e->Text(), "370");
}

// ---------------------------------------------------------------------------
// List boxes

class ListTest : public LayerTest {
protected:
    // OnClick is attached before the lines are added, so a click raised by filling the list would
    // be recorded and noticed.
    void SetUp() override {
        LayerTest::SetUp();
        list = new ui::TListBox(form, "showLB", {8, 8, 209, 200}, 0);
        // Stores the index as the handler sees it, which shows that the selection has already
        // moved when OnClick runs.
        list->OnClick = [this](ui::TObject*) { clicks.push_back(list->ItemIndex()); };
        for (const char* t : {"пицца Маргарита 350", "д.бл. Фри 85", "нд Соус 10"}) list->Items().Add(t);
        show();
    }
    // The cast is unchecked and holds only as long as the layer builds its list box on a
    // QListWidget.
    QListWidget* widget() const { return static_cast<QListWidget*>(list->Widget()); }
    void click_line(int n) {
        // visualItemRect() gives viewport coordinates, so the click is sent to the viewport and
        // not to the list widget around it.
        click(widget()->viewport(), widget()->visualItemRect(widget()->item(n)).center());
    }
    ui::TListBox* list;
    std::vector<int> clicks;
};

TEST_F(ListTest, FillingAndSettingSelectRaiseNothing) {
    EXPECT_EQ(list->ItemIndex(), -1);
    EXPECT_EQ(list->Items().Count(), 3);
    EXPECT_EQ(list->Items()[1], "д.бл. Фри 85");
    // Get() answers an index outside the list, past the end or negative, with an empty text
    // instead of failing.
    EXPECT_EQ(list->Items().Get(3), "");
    EXPECT_EQ(list->Items().Get(-1), "");
    list->SetItemIndex(2);
    EXPECT_EQ(list->ItemIndex(), 2);
    list->SetItemIndex(-1);
    EXPECT_EQ(list->ItemIndex(), -1);
    settle();
    EXPECT_TRUE(clicks.empty());
}

TEST_F(ListTest, EveryClickOnALineRaisesClickWithTheLineSelected) {
    click_line(1);
    click_line(1);
    click_line(0);
    // Below the last line: nothing.
    click(widget()->viewport(), QPoint(20, widget()->viewport()->height() - 5));
    EXPECT_EQ(clicks, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(list->ItemIndex(), 0);
}

TEST_F(ListTest, KeyboardMovesRaiseClick) {
    click_line(1);
    key(widget(), Qt::Key_Down);
    key(widget(), Qt::Key_Down);  // already on the last line
    // The second Down finds no further line, so the selection stays and no click is raised, unlike
    // a repeated mouse click.
    EXPECT_EQ(clicks, (std::vector<int>{1, 2}));
}

TEST_F(ListTest, DeleteAndClearKeepTheListConsistent) {
    list->Items().Delete(7);
    list->Items().Delete(0);
    EXPECT_EQ(list->Items().Count(), 2);
    EXPECT_EQ(list->Items()[0], "д.бл. Фри 85");
    list->SetItemIndex(1);
    list->Items().Clear();
    EXPECT_EQ(list->Items().Count(), 0);
    EXPECT_EQ(list->ItemIndex(), -1);
}

TEST_F(ListTest, DeletingTheSelectedLineLeavesNoLineSelected) {
    struct Case {
        int selected;  // before the delete, -1 for none
        int deleted;
        int after;     // ItemIndex afterwards
    };
    const Case cases[] = {
        {1, 1, -1},  // the selected line: Qt would select the next one
        {2, 2, -1},  // the selected last line: Qt would select the one above
        {2, 0, 1},   // a line above the selected one: the selection moves up
        {0, 2, 0},   // a line below it: the selection stays
        {-1, 1, -1},
    };
    for (const Case& c : cases) {
        list->Items().Clear();
        for (const char* t : {"пицца Маргарита 350", "д.бл. Фри 85", "нд Соус 10"}) {
            list->Items().Add(t);
        }
        // The line that is to go is the current one of the view in every case.
        list->SetItemIndex(c.deleted);
        // Moves the selection away from the line to be deleted, so the view's earlier current line
        // cannot be mistaken for the selected one.
        list->SetItemIndex(c.selected);
        list->Items().Delete(c.deleted);
        EXPECT_EQ(list->ItemIndex(), c.after) << c.selected << " " << c.deleted;
        EXPECT_EQ(list->Items().Count(), 2);
    }
    settle();
    // Covers the whole loop: clearing, filling, selecting and deleting from code raise no click.
    EXPECT_TRUE(clicks.empty());
    // With no line selected, a click selects the line clicked.
    click_line(1);
    EXPECT_EQ(clicks, (std::vector<int>{1}));
}

// ---------------------------------------------------------------------------
// Combo boxes

class ComboTest : public LayerTest {
protected:
    void SetUp() override {
        LayerTest::SetUp();
        combo = new ui::TComboBox(form, "pizzeriaCB", "пиццерия", {8, 24, 209, 21}, 0);
        other = new ui::TLabeledEdit(form, "countLE", "количество", "1", {8, 80, 81, 21}, 1);
        // Records index and text together, for example "1 Тоскана", so a test sees whether both
        // agree at the moment of the change.
        combo->OnChange = [this](ui::TObject*) {
            changes.push_back(std::to_string(combo->ItemIndex()) + " " + combo->Text());
        };
        for (const char* t : {"Везувий", "Тоскана", "Неаполь"}) combo->Items().Add(t);
        show();
    }
    QComboBox* widget() const { return static_cast<QComboBox*>(combo->Widget()); }
    void pick(int k) {
        widget()->showPopup();
        settle();
        QAbstractItemView* view = widget()->view();
        // An ASSERT leaves only this helper, not the test that called it; the caller goes on and
        // fails at its own checks.
        ASSERT_TRUE(view->isVisible());
        click(view->viewport(), view->visualRect(view->model()->index(k, 0)).center());
        EXPECT_FALSE(view->isVisible());
    }
    void type(const QString& text) {
        widget()->setFocus();
        // Home followed by Shift+End selects the whole text, so the first character typed replaces
        // it. With an empty argument the text is just left selected, ready for a Delete key.
        key(widget(), Qt::Key_Home);
        key(widget(), Qt::Key_End, Qt::ShiftModifier);
        for (const QChar ch : text) {
            QTest::sendKeyEvent(QTest::Click, widget(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
        settle();
    }
    ui::TComboBox* combo;
    ui::TLabeledEdit* other;
    Lines changes;
};

TEST_F(ComboTest, FillingKeepsTheTextAndMakesNoItemCurrent) {
    // The text given at construction is not one of the items, and adding items must not replace
    // it.
    EXPECT_EQ(combo->Text(), "пиццерия");
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(combo->Items().Count(), 3);
    EXPECT_TRUE(changes.empty());
}

TEST_F(ComboTest, PickingFromTheDropDownMakesTheItemCurrent) {
    pick(1);
    pick(2);
    EXPECT_EQ(changes, (Lines{"1 Тоскана", "2 Неаполь"}));
    EXPECT_EQ(combo->ItemIndex(), 2);
}

TEST_F(ComboTest, TypingLeavesNoItemCurrentEvenWhenTheTextMatchesOne) {
    pick(0);
    changes.clear();
    type("Тоскана");
    // Seven letters give seven changes: replacing the old selected text with the first letter
    // counts once, not as a removal and an insertion.
    EXPECT_EQ(changes.size(), 7u);
    EXPECT_EQ(changes.back(), "-1 Тоскана");
    // Leaving the field with an item's text picks nothing either.
    other->Widget()->setFocus();
    settle();
    // An editable QComboBox may look up the typed text when editing ends; here the index must stay
    // -1 after the focus has gone.
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(changes.size(), 7u);
    // An empty text is a change too.
    type("");
    QTest::keyClick(widget(), Qt::Key_Delete);
    settle();
    // type("") only selected the text, and Delete then removed it, so the entry ends after the
    // index and a space.
    EXPECT_EQ(changes.back(), "-1 ");
}

TEST_F(ComboTest, EnterAfterTypingAnItemsTextPicksNothingAndAddsNothing) {
    combo->Items().Add("Этна");
    for (const bool keypad : {false, true}) {
        changes.clear();
        type("Этна");
        key(widget(), keypad ? Qt::Key_Enter : Qt::Key_Return,
            keypad ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_EQ(combo->ItemIndex(), -1) << keypad;
        // One entry per letter and none for Enter. In the second round the old text is overwritten
        // from its first letter, so the same four entries come again.
        EXPECT_EQ(changes, (Lines{"-1 Э", "-1 Эт", "-1 Этн", "-1 Этна"})) << keypad;
        EXPECT_EQ(combo->Text(), "Этна");
        EXPECT_EQ(combo->Items().Count(), 4);
    }
    // Enter with a new text adds no item either.
    type("Рим");
    key(widget(), Qt::Key_Return);
    EXPECT_EQ(combo->Items().Count(), 4);
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(combo->Text(), "Рим");
}

TEST_F(ComboTest, ClearKeepsTheTextAndSetTextRaisesNothing) {
    pick(1);
    combo->Items().Clear();
    EXPECT_EQ(combo->Text(), "Тоскана");
    EXPECT_EQ(combo->ItemIndex(), -1);
    // QComboBox by itself makes the first item added to an empty box current; the checks below
    // make sure that neither index nor text follows it.
    combo->Items().Add("Везувий");
    EXPECT_EQ(combo->Text(), "Тоскана");
    EXPECT_EQ(combo->ItemIndex(), -1);
    combo->SetText("пиццерия");
    EXPECT_EQ(combo->Text(), "пиццерия");
    settle();
    // Only the pick is recorded; Clear, Add and SetText from code add nothing.
    EXPECT_EQ(changes, (Lines{"1 Тоскана"}));
}

TEST_F(ComboTest, ATextLongerThanTheBoxShowsItsBeginning) {
    const std::string prompt = "пиццерия, где будет товар и ещё немного текста";
    auto* narrow = new ui::TComboBox(form, "narrowCB", prompt, {8, 140, 120, 21}, 2);
    settle();
    QLineEdit* field = static_cast<QComboBox*>(narrow->Widget())->lineEdit();
    // With the cursor at 0 the field is scrolled to its start; at the end it would show the tail
    // of the prompt.
    EXPECT_EQ(field->cursorPosition(), 0);
    // A short text in between makes the next call a real change, so the cursor position is tested
    // for SetText and not just for the constructor.
    narrow->SetText("x");
    narrow->SetText(prompt);
    EXPECT_EQ(field->cursorPosition(), 0);
    EXPECT_EQ(narrow->Text(), prompt);
}

TEST_F(ComboTest, DeletingItemsFollowsTheCurrentOne) {
    pick(2);
    combo->Items().Delete(0);
    // Item 2 was current, and removing item 0 moves it to index 1. Deleting it there leaves no
    // current item, yet its text stays in the field.
    EXPECT_EQ(combo->ItemIndex(), 1);
    combo->Items().Delete(1);
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(combo->Text(), "Неаполь");
}

TEST_F(ComboTest, ArrowKeysPickTheNextItem) {
    pick(0);
    widget()->setFocus();
    key(widget(), Qt::Key_Down);
    EXPECT_EQ(changes, (Lines{"0 Везувий", "1 Тоскана"}));
}

// Qt's line edits stop at 32767 characters; the layer's boxes do not.
TEST_F(ComboTest, EditFieldsHoldTextsOfAnyLength) {
    std::string long_text;
    // Mixes one-byte and two-byte letters, so a limit counted in bytes or in characters would both
    // show up as a shortened text.
    for (int i = 0; i < 20000; ++i) long_text += i % 2 ? "ж" : "x";
    long_text += std::string(20000, 'y');  // 40000 characters
    auto* e = new ui::TLabeledEdit(form, "editLE", "поле", long_text, {8, 140, 153, 21}, 2);
    auto* c = new ui::TComboBox(form, "longCB", long_text, {8, 180, 153, 21}, 3);
    settle();
    EXPECT_EQ(e->Text(), long_text);
    EXPECT_EQ(c->Text(), long_text);
    // Emptied first, so the comparison after the next SetText cannot pass on the text left by the
    // constructor.
    e->SetText("");
    c->SetText("");
    e->SetText(long_text);
    c->SetText(long_text);
    EXPECT_EQ(e->Text(), long_text);
    EXPECT_EQ(c->Text(), long_text);
    // Typing goes on past the length.
    for (QWidget* w : {e->Widget(), c->Widget()}) {
        w->setFocus();
        // End moves the cursor behind the last character; a combo box keeps it at the start after
        // SetText, and the letter would otherwise land there.
        key(w, Qt::Key_End);
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QStringLiteral("я"), Qt::NoModifier);
        settle();
    }
    EXPECT_EQ(e->Text(), long_text + "я");
    EXPECT_EQ(c->Text(), long_text + "я");
}

// ---------------------------------------------------------------------------
// Forms

TEST_F(LayerTest, ShowRunsOnShowEachTimeTheWindowBecomesVisible) {
    int shows = 0;
    form->OnShow = [&](ui::TObject*) { ++shows; };
    EXPECT_FALSE(form->Visible());
    form->Show();
    form->Show();  // already visible: only to the front
    // The second Show() finds the window visible and does not run OnShow again, so code there runs
    // once per appearance.
    EXPECT_EQ(shows, 1);
    EXPECT_TRUE(form->Visible());
    form->Close();  // not the main window: hidden only
    EXPECT_FALSE(form->Visible());
    form->Show();
    EXPECT_EQ(shows, 2);
    // The title-bar close does the same as Close.
    form->Widget()->close();
    settle();
    EXPECT_FALSE(form->Visible());
    // Hiding the window, by either way of closing, leaves the count alone.
    EXPECT_EQ(shows, 2);
    EXPECT_EQ(form->Caption(), "проверка");
}

TEST_F(LayerTest, TabOrderFollowsTheDesignedOrderWithGroupBoxesInPlace) {
    // The controls are created nearly in reverse, so creation order alone cannot give the expected
    // chain; the last argument is the position within the parent.
    auto* last = new ui::TButton(form, "lastB", "последняя", {8, 200, 75, 25}, 2);
    auto* box = new ui::TGroupBox(form, "GroupBox1", "рамка", {100, 8, 200, 100}, 1);
    auto* inner2 = new ui::TButton(box, "submitB", "ОК", {8, 64, 75, 25}, 1);
    auto* inner1 = new ui::TLabeledEdit(box, "editLE", "значение", "", {8, 40, 153, 21}, 0);
    auto* first = new ui::TButton(form, "firstB", "первая", {8, 8, 75, 25}, 0);
    form->ApplyTabOrder();
    std::vector<QWidget*> chain;
    QWidget* w = first->Widget();
    for (int i = 0; i < 4; ++i) {
        chain.push_back(w);
        // Steps at least once, then skips widgets that take no focus, such as labels. The focus
        // chain is a ring, so the walk ends at the latest at the starting button.
        do {
            w = w->nextInFocusChain();
        } while (w->focusPolicy() == Qt::NoFocus);
    }
    // first is 0 on the form, the box is 1 and is replaced by its own controls in their order, 0
    // then 1, and last is 2.
    EXPECT_EQ(chain, (std::vector<QWidget*>{first->Widget(), inner1->Widget(), inner2->Widget(),
                                            last->Widget()}));
    // The search reaches into the group box, and Form() likewise leads from the nested button past
    // its parent to the window.
    EXPECT_EQ(form->FindControl("submitB"), inner2);
    EXPECT_EQ(form->FindControl("nothing"), nullptr);
    EXPECT_EQ(inner2->Form(), form);
    EXPECT_EQ(inner2->Parent(), box);
}
