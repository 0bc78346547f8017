// Message boxes, and where they and the error box go.
#pragma once

#include <string>

namespace ui {

// A simple modal message box with one OK button.
void ShowMessage(const std::string& text);

// Where message boxes and the error box go. The program's default shows modal
// Qt message boxes; the operator-script driver and tests install their own.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void message(const std::string& text) = 0;  // ShowMessage
    virtual void error(const std::string& text) = 0;    // an exception's box
};
// The sink stays owned by the caller; nullptr restores the default.
void SetMessageSink(MessageSink* sink);
MessageSink& CurrentMessageSink();

}  // namespace ui
