// Forms: showing and closing, the tab order, finding controls by name.
#include "tests/platform/support.h"

using layer_test::LayerTest;
using layer_test::settle;

TEST_F(LayerTest, ShowRunsOnShowEachTimeTheWindowBecomesVisible) {
    int shows = 0;
    form->OnShow = [&](ui::TObject*) { ++shows; };
    EXPECT_FALSE(form->Visible());
    form->Show();
    form->Show();  // already visible: only to the front
    // The second Show must not count, as the window was already visible.
    EXPECT_EQ(shows, 1);
    EXPECT_TRUE(form->Visible());
    form->Close();  // not the main window: hidden only
    EXPECT_FALSE(form->Visible());
    form->Show();
    // Closing only hid the form, so the same object can be shown again, and OnShow runs a second
    // time.
    EXPECT_EQ(shows, 2);
    // The title-bar close does the same as Close.
    form->Widget()->close();
    settle();
    EXPECT_FALSE(form->Visible());
    // Closing from the title bar leaves the count as it was.
    EXPECT_EQ(shows, 2);
    EXPECT_EQ(form->Caption(), "проверка");
}

TEST_F(LayerTest, TabOrderFollowsTheDesignedOrderWithGroupBoxesInPlace) {
    // The controls are created out of tab order on purpose. The last argument gives the place
    // within the parent: firstB 0, GroupBox1 1, lastB 2, and inside the box editLE 0, submitB 1.
    // The box's controls therefore come between the two buttons.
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
        // Qt's focus chain is a ring that also holds widgets that take no focus, so those are
        // skipped. The step comes before the test, or the walk would stay on the current control.
        do {
            w = w->nextInFocusChain();
        } while (w->focusPolicy() == Qt::NoFocus);
    }
    EXPECT_EQ(chain, (std::vector<QWidget*>{first->Widget(), inner1->Widget(), inner2->Widget(),
                                            last->Widget()}));
    // The search from the form also finds a control nested in a group box, and an unknown name
    // gives null.
    EXPECT_EQ(form->FindControl("submitB"), inner2);
    EXPECT_EQ(form->FindControl("nothing"), nullptr);
    // Form gives the form even for a nested control, while Parent gives the box directly around
    // it.
    EXPECT_EQ(inner2->Form(), form);
    EXPECT_EQ(inner2->Parent(), box);
}
