// The message sink of every test that drives widgets: message boxes and error
// boxes are captured instead of shown.
#pragma once

#include <string>
#include <vector>

#include "platform/ui.h"

namespace testing_support {

// Collects the texts of message boxes and error boxes, in order, as
// "message: TEXT" and "error: TEXT".
class CapturingSink : public ui::MessageSink {
public:
    void message(const std::string& text) override { lines.push_back("message: " + text); }
    void error(const std::string& text) override { lines.push_back("error: " + text); }
    // The lines so far, leaving none.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    std::vector<std::string> lines;
};

// The one sink of the test program, installed by its set-up.
inline CapturingSink& sink() {
    static CapturingSink s;
    return s;
}

}  // namespace testing_support
