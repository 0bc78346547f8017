// The error box: whatever escapes an event handler is shown, and the program
// goes on.
#include <stdexcept>

#include "tests/platform/support.h"

using layer_test::click;
using layer_test::LayerTest;
using layer_test::sink;
using Lines = std::vector<std::string>;

// Throws exceptions out of handlers, first straight through Dispatch and then from a real mouse
// click, and reads what was shown as text lines collected by sink(). Errors and ordinary messages
// land in the same list, so their order can be checked too.
TEST_F(LayerTest, DispatchShowsWhatEscapesAHandler) {
    ui::Application->Dispatch([] { throw ui::Exception("сообщение"); });
    ui::Application->Dispatch([] { throw ui::EConvertError("не число"); });
    ui::Application->Dispatch([] { throw std::runtime_error("недостаточно памяти"); });
    ui::Application->Dispatch([] { throw 42; });
    ui::Application->Dispatch([] {});
    // Five calls leave four lines: the handler that returns normally adds none, and the thrown int
    // has no message to show.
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
    EXPECT_EQ(sink().lines, (Lines{"error: сбой", "message: дальше"}));
}
