// Top-level windows.
#pragma once

#include <functional>
#include <string>

#include "platform/control.h"

namespace ui {

enum class TCloseAction { caNone, caHide, caFree };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

struct TFormStyle {
    std::string caption;
    TRect bounds;            // left, top, width, height on the screen
    int font_height = -11;   // negative: pixels, as the designer gives it
};

// A top-level window. Show is non-modal: it runs OnShow each time the window
// becomes visible, and only brings it to the front when it already is.
// Closing a secondary window only hides it; closing the main window runs
// OnClose and ends the application.
class TForm : public TWinControl {
public:
    TForm(std::string name, const TFormStyle& style);
    ~TForm() override;
    std::string Caption() const;
    void Show();
    void Close();
    bool Visible() const;
    // Every control of the form, group boxes' children included, by name.
    TControl* FindControl(const std::string& name) const;
    TNotifyEvent OnShow;
    TCloseEvent OnClose;

    class Window;

private:
    Window* window_;
};

}  // namespace ui
