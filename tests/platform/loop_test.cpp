// The application's own message loop: Run shows the main window, runs its
// show handler, and returns once the main window has been closed by its
// title bar; the close handler runs once and the other windows close too.
#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>
#include <cstdlib>

#include "platform/ui.h"

namespace {

struct MainForm : ui::TForm {
    MainForm() : ui::TForm("mainF", ui::TFormStyle{"главное", {10, 10, 300, 200}, -11}) {}
};
struct OtherForm : ui::TForm {
    OtherForm() : ui::TForm("otherF", ui::TFormStyle{"другое", {50, 50, 200, 100}, -11}) {}
};

MainForm* main_form = nullptr;
OtherForm* other_form = nullptr;

}  // namespace

TEST(MessageLoop, ClosingTheMainWindowEndsRun) {
    int argc = 1;
    char name[] = "loop_test";
    char* argv[] = {name, nullptr};
    ui::Application->Initialize(argc, argv);
    ui::Application->CreateForm(main_form);
    ui::Application->CreateForm(other_form);
    int shows = 0, closes = 0;
    bool other_visible_at_close = false, other_visible_after = true;
    main_form->OnShow = [&](ui::TObject*) {
        ++shows;
        other_form->Show();
        // Once the loop runs: the title-bar close of the main window.
        QTimer::singleShot(0, main_form->Widget(), [&] {
            main_form->Widget()->close();
            other_visible_after = other_form->Visible() || main_form->Visible();
        });
    };
    main_form->OnClose = [&](ui::TObject*, ui::TCloseAction&) {
        ++closes;
        other_visible_at_close = other_form->Visible();
    };
    // A loop that did not end would be stopped by the test's timeout.
    ui::Application->Run();
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(other_visible_at_close);
    EXPECT_FALSE(other_visible_after);
    EXPECT_TRUE(ui::Application->Terminated());
    EXPECT_EQ(ui::Application->RunResult(), 0);
    EXPECT_TRUE(ui::Application->Forms().empty());  // deleted when the loop ended
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return RUN_ALL_TESTS();
}
