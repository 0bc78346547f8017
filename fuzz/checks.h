// What the fuzz target checks whatever the input, and how a broken check is
// reported: the message boxes (recorded, never shown), the data files against
// the tables after a save or a load, the main window's grid against the view
// it shows, and the windows' state after every action.
//
// A broken check prints the actions of the input and aborts, which libFuzzer
// reports as a crash.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "forms/mainUnit.h"
#include "fuzz/input_layout.h"
#include "platform/ui.h"

namespace fuzz {

// MOLVARAN_FUZZ_TRACE is set: every action and message is printed as it
// happens.
extern bool trace;

// The fuzzer's own working directory, where a failure goes back to so that
// the fuzzer writes the input where it was told.
extern std::filesystem::path home_dir;

// ---------------------------------------------------------------------------
// The steps of the current input, printed when a check breaks

void clear_steps();
// A step that is done as it is noted (printed at once when tracing).
void note(std::string step);
// An action about to run, and the same action once it has run, its operands
// added to its name.
void begin_step(const std::string& step);
void end_step(const std::string& step);

[[noreturn]] void fail(const std::string& what);
void expect(bool ok, const std::string& what);

// The text in quotes, control characters, quotes and backslashes as \xNN.
std::string quoted(const std::string& s);

// ---------------------------------------------------------------------------
// Message boxes

// Makes every message and error box of the program go to the recording sink,
// which checks that the operator can read it.
void record_message_boxes();

// Messages and errors shown since it was made.
class Boxes {
public:
    Boxes();
    bool none() const;
    bool no_error() const;

private:
    std::size_t count_;
    std::size_t errors_;
};

// ---------------------------------------------------------------------------
// The tables and their files

// The data file of each table, in the store's fixed order (the order of the
// files in an input).
const std::array<const char*, data_file_count>& data_files();

// The records of each table as bytes, in the same order.
std::array<std::string, data_file_count> table_bytes();

// After a save that reported nothing: every file holds its table, the
// store's journal is empty, and no temporary file is left beside them.
void expect_files_hold_tables(const char* after);

// After a load that reported nothing: every table holds the whole records of
// its file.
void expect_tables_hold_files(const char* after);

// After an edit in the pizzerias view that reported nothing: the pizzerias
// were saved at once.
void expect_pizzerias_saved(const Boxes& boxes, const std::string& step);

// ---------------------------------------------------------------------------
// The main window's grid

// A view of the main window: its radio button, the count of its records and
// the columns of its grid.
struct View {
    ui::TRadioButton* TmainF::*radio;
    std::uint32_t (*count)();
    int columns;
};

// The view of the selected radio button, or nullptr when none is selected.
const View* shown_view();

// Every cell of the grid is UTF-8.
void expect_grid_is_text();

// The grid was just filled by the view of the selected radio button.
void expect_view_filled(const char* after);

// ---------------------------------------------------------------------------
// What holds after every action: the chosen lists show exactly their entries.
void expect_invariants(const char* after);

}  // namespace fuzz
