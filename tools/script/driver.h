// Plays the lines of an operator script on the program's windows.
#pragma once

#include <string>
#include <vector>

#include "platform/ui.h"

namespace script {

// Prints message boxes and error boxes on standard output.
class PrintSink : public ui::MessageSink {
public:
    void message(const std::string& text) override;
    void error(const std::string& text) override;
};

// Writes one line to standard output, flushed, so that it keeps its place
// among everything else printed.
void print_line(const std::string& text);

// Runs the lines once the main window is shown. Returns the exit status: 0
// when every line ran, 2 after a line that could not run (reported on
// standard error as "script error: N: REASON").
int run_lines(const std::vector<std::string>& lines);

// Reports the first line that is not blank or a comment as one that cannot
// run, for when the program ended before the lines could start. Returns the
// exit status.
int report_program_ended(const std::vector<std::string>& lines);

}  // namespace script
