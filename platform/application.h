// The application object: the forms, the message loop, and the error box
// every event handler runs behind.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/form.h"

class QApplication;

namespace ui {

// The application object. Forms are created in order; the first is the main
// window. Run shows the main window and handles events until it has closed.
class TApplication {
public:
    void Initialize(int& argc, char** argv);
    template <class F>
    void CreateForm(F*& ref) {
        ref = new F();
        AddForm(ref);
    }
    // The application's identity on the desktop, after Initialize: the id
    // of its desktop entry (the entry's file name less ".desktop"), by which
    // task bars match its windows to the entry, and the name of its icon,
    // which is also its name and so the class of its windows on X11
    // (WM_CLASS "name", "name"). Its windows take the icon of that name from the icon
    // theme, or the layer's own drawing of it where the theme has none.
    void SetIdentity(const std::string& desktop_id, const std::string& name);
    void Run();
    void ShowException(const std::exception* e);  // nullptr: a foreign exception
    // Runs a handler, showing whatever it throws in the error box.
    void Dispatch(const std::function<void()>& handler);

    TForm* MainForm() const;
    const std::vector<TForm*>& Forms() const { return forms_; }
    TForm* FindForm(const std::string& name) const;
    bool Terminated() const { return terminated_; }

    // Replaces the message loop of Run (after the main window is shown), for
    // the operator-script driver. The runner's result is kept in RunResult.
    void SetLoopRunner(std::function<int()> runner) { runner_ = std::move(runner); }
    int RunResult() const { return run_result_; }

    // From now on SIGTERM, SIGINT and SIGHUP, and the end of the desktop
    // session, close the main window as its title-bar close button does,
    // from the message loop: the signal handler only writes a byte to a pipe.
    // A modal box open then is dismissed first, and its handler ends.
    // Before the main window has first been shown, the close is not needed:
    // a box open then is dismissed, and Run will not show the window. A
    // SIGHUP that the process was started with ignored (nohup) stays
    // ignored. Call after Initialize; Shutdown gives the signals it handled
    // their default back.
    void CloseOnTermination();
    // Asks for that close now, as a signal does.
    void RequestTermination();
    // Whether the close was asked for by a signal or the session's end: the
    // program cannot wait for the operator then.
    bool TerminationRequested() const { return termination_requested_; }

    void AddForm(TForm* form);
    void Terminate();  // called when the main window has closed
    // Deletes the forms, last created first, and the QApplication that
    // Initialize created. Run does it when its loop has ended; start-up calls
    // it after showing an exception that ended the program. No close event
    // runs, so nothing is saved.
    void Shutdown();
    ~TApplication();

private:
    std::vector<TForm*> forms_;
    int argc_ = 0;  // QApplication keeps a reference to the count
    char** argv_ = nullptr;
    std::unique_ptr<QApplication> qt_;
    std::function<int()> runner_;
    int run_result_ = 0;
    bool terminated_ = false;
    bool termination_requested_ = false;
    bool termination_closing_ = false;
};

extern TApplication* Application;

}  // namespace ui
