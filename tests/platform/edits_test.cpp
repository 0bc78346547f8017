// Labelled edit boxes: the label's place, and the key-press event that sees
// every typed character first.
#include "tests/platform/support.h"

using layer_test::key;
using layer_test::LayerTest;
using layer_test::sink;
using Lines = std::vector<std::string>;

TEST_F(LayerTest, LabelStandsAboveTheBoxAtTheSpacing) {
    auto* box = new ui::TGroupBox(form, "GroupBox1", "рамка", {16, 16, 300, 120}, 0);
    auto* e = new ui::TLabeledEdit(box, "editLE", "нужное значение", "нет", {8, 40, 153, 21}, 0, 3);
    const QRect label = e->LabelWidget()->geometry();
    // Both positions are relative to the parent widget, so they can be compared only if the label
    // and the box share one.
    EXPECT_EQ(e->LabelWidget()->parentWidget(), e->Widget()->parentWidget());
    EXPECT_EQ(label.left(), 8);
    // Top plus height is used because QRect::bottom() is one less. Here the label ends at 40 - 3 =
    // 37.
    EXPECT_EQ(label.top() + label.height(), 40 - 3);
    EXPECT_EQ(e->Widget()->geometry(), QRect(8, 40, 153, 21));
    EXPECT_EQ(e->LabelCaption(), "нужное значение");
    EXPECT_EQ(e->Text(), "нет");
}

TEST_F(LayerTest, KeyPressSeesEachTypedCharacterBeforeTheBox) {
    auto* e = new ui::TLabeledEdit(form, "editLE", "поле", "", {8, 40, 153, 21}, 0);
    std::vector<int> keys;
    std::vector<std::string> text_seen;
    // The character comes by reference, so the handler can change it. Setting it to 0 drops the
    // '#', while the text read here is still the one before the key takes effect.
    e->OnKeyPress = [&](ui::TObject*, char& k) {
        // Plain char may be signed, and 0xC6 would then be stored as -58 and miss the expected
        // value.
        keys.push_back(static_cast<unsigned char>(k));
        text_seen.push_back(e->Text());
        if (k == '#') k = 0;  // kept out of the box
    };
    show();
    QWidget* w = e->Widget();
    w->setFocus();
    QTest::keyClicks(w, "a#");
    // These events carry their text themselves, so characters outside ASCII reach the box whole.
    for (const char* c : {"Ж", "é", "☃"}) {
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString::fromUtf8(c), Qt::NoModifier);
    }
    key(w, Qt::Key_Backspace);
    key(w, Qt::Key_Return);
    key(w, Qt::Key_Right);   // types nothing
    key(w, Qt::Key_Delete);  // types nothing
    // Ж is 0xC6 in Windows-1251; é and the snowman have no byte there: '?'.
    EXPECT_EQ(keys, (std::vector<int>{'a', '#', 0xC6, '?', '?', 8, 13}));
    EXPECT_EQ(text_seen.front(), "");
    // Return is the last key reported, after Backspace took out the snowman. The é stays é in the
    // box although the handler was given '?'.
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
    // Only the x is lost: the exception does not stop the b that follows from being typed.
    EXPECT_EQ(e->Text(), "ab");
    // The whole list is compared, so the error must be reported exactly once.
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
    // Both keys reach the handler though neither changes the text.
    EXPECT_EQ(presses, 2);
    // Read-only holds back typing, not the program: SetText still replaces the text.
    e->SetText("370");
    EXPECT_EQ(e->Text(), "370");
}
