// List boxes and combo boxes, driven by real mouse and key events.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QWindow>
#include <string>
#include <vector>

#include "platform/combo_p.h"
#include "tests/platform/support.h"

using layer_test::click;
using layer_test::key;
using layer_test::LayerTest;
using layer_test::settle;
using Lines = std::vector<std::string>;

class ListTest : public LayerTest {
protected:
    void SetUp() override {
        LayerTest::SetUp();
        list = new ui::TListBox(form, "showLB", {8, 8, 209, 200}, 0);
        list->OnClick = [this](ui::TObject*) { clicks.push_back(list->ItemIndex()); };
        for (const char* t : {"пицца Маргарита 350", "д.бл. Фри 85", "нд Соус 10"})
            list->Items().Add(t);
        show();
    }
    QListWidget* widget() const { return static_cast<QListWidget*>(list->Widget()); }
    void click_line(int n) {
        click(widget()->viewport(), widget()->visualItemRect(widget()->item(n)).center());
    }
    ui::TListBox* list;
    std::vector<int> clicks;
};

TEST_F(ListTest, FillingAndSettingSelectRaiseNothing) {
    EXPECT_EQ(list->ItemIndex(), -1);
    EXPECT_EQ(list->Items().Count(), 3);
    EXPECT_EQ(list->Items()[1], "д.бл. Фри 85");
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
    EXPECT_EQ(clicks, (std::vector<int>{1, 2}));
}

// A double click as the window system delivers it (press, release, press
// that is a double click, release) is one click.
TEST_F(ListTest, ADoubleClickIsOneClick) {
    QWindow* window = form->Widget()->windowHandle();
    ASSERT_NE(window, nullptr);
    QWidget* viewport = widget()->viewport();
    const QPoint at =
        viewport->mapTo(form->Widget(), widget()->visualItemRect(widget()->item(2)).center());
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, at);
    settle();
    EXPECT_EQ(clicks, (std::vector<int>{2}));
    EXPECT_EQ(list->ItemIndex(), 2);
}

// With Enter and Space as its keys, the arrows only move the selection, and
// Enter or Space on a line selects it and clicks it.
TEST_F(ListTest, EnterAndSpaceClickWhileArrowsOnlyMove) {
    list->SetClickKeys(ui::TListKeys::enter_space);
    key(widget(), Qt::Key_Down);
    key(widget(), Qt::Key_Down);
    key(widget(), Qt::Key_Up);
    key(widget(), Qt::Key_End);
    EXPECT_TRUE(clicks.empty());
    EXPECT_EQ(list->ItemIndex(), 2);
    key(widget(), Qt::Key_Return);
    key(widget(), Qt::Key_Up);
    key(widget(), Qt::Key_Space);
    key(widget(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(clicks, (std::vector<int>{2, 1, 1}));
    // With a modifier held, or on a list with no line under the cursor,
    // nothing.
    key(widget(), Qt::Key_Return, Qt::ControlModifier);
    list->Items().Clear();
    key(widget(), Qt::Key_Return);
    EXPECT_EQ(clicks, (std::vector<int>{2, 1, 1}));
}

TEST_F(ListTest, AReadOnlyListSelectsNoLine) {
    list->SetItemIndex(1);
    list->SetReadOnly(true);
    EXPECT_EQ(list->ItemIndex(), -1);
    click_line(0);
    key(widget(), Qt::Key_Down);
    EXPECT_EQ(list->ItemIndex(), -1);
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
        int after;  // ItemIndex afterwards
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
        list->SetItemIndex(c.selected);
        list->Items().Delete(c.deleted);
        EXPECT_EQ(list->ItemIndex(), c.after) << c.selected << " " << c.deleted;
        EXPECT_EQ(list->Items().Count(), 2);
    }
    settle();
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
        ASSERT_TRUE(view->isVisible());
        click(view->viewport(), view->visualRect(view->model()->index(k, 0)).center());
        EXPECT_FALSE(view->isVisible());
    }
    void type(const QString& text) {
        widget()->setFocus();
        key(widget(), Qt::Key_Home);
        key(widget(), Qt::Key_End, Qt::ShiftModifier);
        for (const QChar ch : text) {
            QTest::sendKeyEvent(QTest::Click, widget(), Qt::Key_unknown, QString(ch),
                                Qt::NoModifier);
        }
        settle();
    }
    ui::TComboBox* combo;
    ui::TLabeledEdit* other;
    Lines changes;
};

TEST_F(ComboTest, FillingKeepsTheTextAndMakesNoItemCurrent) {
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
    EXPECT_EQ(changes.size(), 7u);
    EXPECT_EQ(changes.back(), "-1 Тоскана");
    // Leaving the field with an item's text picks nothing either.
    other->Widget()->setFocus();
    settle();
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(changes.size(), 7u);
    // An empty text is a change too.
    type("");
    QTest::keyClick(widget(), Qt::Key_Delete);
    settle();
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
    combo->Items().Add("Везувий");
    EXPECT_EQ(combo->Text(), "Тоскана");
    EXPECT_EQ(combo->ItemIndex(), -1);
    combo->SetText("пиццерия");
    EXPECT_EQ(combo->Text(), "пиццерия");
    settle();
    EXPECT_EQ(changes, (Lines{"1 Тоскана"}));
}

TEST_F(ComboTest, ATextLongerThanTheBoxShowsItsBeginning) {
    const std::string prompt = "пиццерия, где будет товар и ещё немного текста";
    auto* narrow = new ui::TComboBox(form, "narrowCB", prompt, {8, 140, 120, 21}, 2);
    settle();
    QLineEdit* field = static_cast<QComboBox*>(narrow->Widget())->lineEdit();
    EXPECT_EQ(field->cursorPosition(), 0);
    narrow->SetText("x");
    narrow->SetText(prompt);
    EXPECT_EQ(field->cursorPosition(), 0);
    EXPECT_EQ(narrow->Text(), prompt);
}

TEST_F(ComboTest, DeletingItemsFollowsTheCurrentOne) {
    pick(2);
    combo->Items().Delete(0);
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

// The drop-down list reports a picked item by a signal Qt knows by name only.
// A name the list does not have is refused with the layer's exception, which
// ends the program at start-up; the real name carries the pick to the combo.
TEST(ComboItemPicked, AWrongSignalIsRefusedAndTheRealOneIsConnected) {
    QComboBox combo;
    combo.addItems({QStringLiteral("Везувий"), QStringLiteral("Тоскана")});
    QObject* list = combo.view()->parentWidget();
    ASSERT_NE(list, nullptr);
    ui::PopupRelay relay;
    std::vector<int> picked;
    relay.picked = [&](int k) { picked.push_back(k); };

    for (const char* wrong :
         {SIGNAL(itemPicked(QModelIndex)), SIGNAL(itemSelected(int)), SIGNAL(itemSelected())}) {
        const std::string signature = wrong + 1;  // past SIGNAL()'s code digit
        try {
            ui::connect_item_picked(list, wrong, &relay);
            ADD_FAILURE() << signature << " was taken";
        } catch (const ui::Exception& e) {
            EXPECT_NE(e.Message().find(signature), std::string::npos) << e.Message();
        }
    }
    EXPECT_THROW(ui::connect_item_picked(nullptr, ui::item_picked_signal(), &relay), ui::Exception);

    ASSERT_NO_THROW(ui::connect_item_picked(list, ui::item_picked_signal(), &relay));
    ASSERT_TRUE(QMetaObject::invokeMethod(list, "itemSelected",
                                          Q_ARG(QModelIndex, combo.model()->index(1, 0))));
    EXPECT_EQ(picked, (std::vector<int>{1}));
}

// Qt's line edits stop at 32767 characters; the layer's boxes do not.
TEST_F(ComboTest, EditFieldsHoldTextsOfAnyLength) {
    std::string long_text;
    for (int i = 0; i < 20000; ++i) long_text += i % 2 ? "ж" : "x";
    long_text += std::string(20000, 'y');  // 40000 characters
    auto* e = new ui::TLabeledEdit(form, "editLE", "поле", long_text, {8, 140, 153, 21}, 2);
    auto* c = new ui::TComboBox(form, "longCB", long_text, {8, 180, 153, 21}, 3);
    settle();
    EXPECT_EQ(e->Text(), long_text);
    EXPECT_EQ(c->Text(), long_text);
    e->SetText("");
    c->SetText("");
    e->SetText(long_text);
    c->SetText(long_text);
    EXPECT_EQ(e->Text(), long_text);
    EXPECT_EQ(c->Text(), long_text);
    // Typing goes on past the length.
    for (QWidget* w : {e->Widget(), c->Widget()}) {
        w->setFocus();
        key(w, Qt::Key_End);
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QStringLiteral("я"), Qt::NoModifier);
        settle();
    }
    EXPECT_EQ(e->Text(), long_text + "я");
    EXPECT_EQ(c->Text(), long_text + "я");
}
