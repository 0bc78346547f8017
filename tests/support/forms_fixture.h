// Support for tests that drive the windows directly: one QApplication and the
// three windows for the whole test run, messages captured instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui.h"
#include "tests/support/capturing_sink.h"

namespace testing_support {

// Empties the six tables, fixes the clock at `minute` and hides the order
// window and the goods editor. The main window stays as the last test left
// it; call mainF's handlers to bring it where a test needs it.
void reset_world(int minute = 12 * 60);

// The lines of a list box or a combo box, in order.
std::vector<std::string> lines_of(const ui::TStrings& items);

// Selects a radio button of the main window and fills its view, as a click
// on it does (every view handler is called; only the selected one acts).
void show(ui::TRadioButton* rb);

// A fixture that calls reset_world before each test and clears the captured
// messages.
class FormsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace testing_support
