// Top-level windows.
#pragma once

#include <functional>
#include <string>

#include "platform/control.h"

class QPoint;
class QSize;

namespace ui {

enum class TCloseAction { caNone, caHide, caFree };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

struct TFormStyle {
    std::string caption;
    TRect bounds;           // left, top, width, height on the screen
    int font_height = -11;  // negative: pixels, as the designer gives it
};

// A top-level window. Show is non-modal: it runs OnShow each time the window
// becomes visible, and only brings it to the front when it already is.
// Closing a secondary window only hides it; closing the main window runs
// OnClose and ends the application.
//
// A window opens where it was designed to stand, unless part of it would then
// lie off the screen: then it moves onto the screen that holds most of it,
// and where it is longer than that screen it is shortened to fit it, frame
// included, as far as its smallest size allows (see fitted_frame in
// placement_p.h). Its smallest size is the smallest at which every control
// can be reached (TWinControl::SmallestClientSize), or the constraints when
// they are larger.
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

    // The smallest outer size the operator can give the window, frame and
    // title bar included, as the designer gives its size; the window never
    // goes below the size at which all its controls can be reached either.
    void SetConstraints(int min_width, int min_height);

    // Runs `handler` when the keys (in Qt's portable form: "Ctrl+S", "F5",
    // "Esc") are pressed while this window is the active one, whichever of
    // its controls has the focus. While a message box is open the box is
    // the active window, so no shortcut of a form runs.
    void SetShortcut(const std::string& keys, TNotifyEvent handler);

    TNotifyEvent OnShow;
    TCloseEvent OnClose;
    // Raised after each change of the client area's size, once the anchored
    // controls have followed it.
    TNotifyEvent OnResize;

    class Window;

private:
    // Moves the window to `wanted` (its frame's top left corner) with its
    // client area `wanted_size`, or as near it and as large as it takes to
    // lie on a screen.
    void fit_on_screen(QPoint wanted, QSize wanted_size);
    // Sets the smallest client area: what the controls need, or the
    // constraints.
    void apply_smallest_size();
    Window* window_;
    TSize least_client_{1, 1};
};

}  // namespace ui
