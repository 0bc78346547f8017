// The names the controls give assistive technology: the caption or the label
// they show, else what the window sets, else their own name.
#include <QAccessible>
#include <QWidget>

#include "tests/platform/support.h"

using layer_test::LayerTest;

// Builds controls of several kinds on the fixture's form and reads each one's name twice, from the
// layer's AccessibleName() and from the Qt widget's accessibleName property, so the two cannot
// drift apart. One button is also asked through QAccessible, the interface a screen reader uses.
// The second test changes names after construction, by hand and through a caption.
TEST_F(LayerTest, EveryControlIsNamedByWhatItShows) {
    // Made before the table because two rows need it: one checks the box itself, the other uses it
    // as the parent of a list.
    auto* box = new ui::TGroupBox(form, "GroupBox1", "выбранные товары", {300, 8, 200, 200}, 0);
    struct Case {
        ui::TControl* control;
        const char* name;
    };
    const Case cases[] = {
        {new ui::TButton(form, "addB", "добавить", {8, 8, 75, 25}, 1), "добавить"},
        {new ui::TRadioButton(form, "zakazRB", "заказы", {8, 40, 73, 17}, 2), "заказы"},
        {box, "выбранные товары"},
        {new ui::TLabeledEdit(form, "editLE", "нужное значение", "x", {8, 80, 153, 21}, 3),
         "нужное значение"},
        {new ui::TComboBox(form, "pizzeriaCB", "пиццерия", {8, 120, 153, 21}, 4), "пиццерия"},
        // A list is named by the group box it stands in.
        {new ui::TListBox(box, "selectedLB", {8, 16, 180, 100}, 0), "выбранные товары"},
        {new ui::TListBox(form, "showLB", {8, 160, 153, 60}, 5), "showLB"},
        {new ui::TStringGrid(form, "SG", {8, 230, 200, 100}, 6, 2, 2, 1, {64, 64}), "SG"},
        {new ui::TLabel(form, "findL", "не найдено", {8, 340, 100, 17}), "не найдено"},
        {new ui::TPanel(form, "findP", {8, 360, 100, 25}, 7), "findP"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.control->AccessibleName(), c.name) << c.control->Name();
        EXPECT_EQ(c.control->Widget()->accessibleName().toStdString(), c.name) << c.control->Name();
    }
    // What reaches assistive technology is that name.
    QAccessibleInterface* button =
        QAccessible::queryAccessibleInterface(cases[0].control->Widget());
    // Stops the test here, since the next line dereferences the pointer.
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(QAccessible::Name).toStdString(), "добавить");
}

TEST_F(LayerTest, WindowNamesWhatShowsNoCaption) {
    auto* grid = new ui::TStringGrid(form, "SG", {8, 8, 200, 100}, 0, 2, 2, 1, {64, 64});
    grid->SetAccessibleName("таблица");
    EXPECT_EQ(grid->AccessibleName(), "таблица");
    auto* label = new ui::TLabel(form, "findL", "", {8, 120, 100, 17});
    // An empty caption gives no name, so the control's own name steps in; emptying the caption
    // again later must bring "findL" back.
    EXPECT_EQ(label->AccessibleName(), "findL");
    label->SetCaption("не найдено");
    EXPECT_EQ(label->AccessibleName(), "не найдено");
    label->SetCaption("");
    EXPECT_EQ(label->AccessibleName(), "findL");
}
