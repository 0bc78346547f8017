// The application object: Qt's application, the forms, the message loop and
// the error box.
#include "platform/application.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include "platform/messages.h"
#include "platform/style_p.h"

namespace ui {

TApplication* Application = new TApplication;  // lives to the end of the process

void TApplication::Initialize(int& argc, char** argv) {
    if (QApplication::instance()) return;
    argc_ = argc;
    argv_ = argv;
    qt_ = std::make_unique<QApplication>(argc_, argv_);
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
    }
    QApplication::setFont(form_font(-11));
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, button_face);
    palette.setColor(QPalette::Button, button_face);
    QApplication::setPalette(palette);
    // The program ends when the main window closes, whatever else is open.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TApplication::AddForm(TForm* form) {
    forms_.push_back(form);
    form->ApplyTabOrder();
}

TForm* TApplication::MainForm() const { return forms_.empty() ? nullptr : forms_.front(); }

TForm* TApplication::FindForm(const std::string& name) const {
    for (TForm* f : forms_) {
        if (f->Name() == name) return f;
    }
    return nullptr;
}

void TApplication::Run() {
    TForm* main = MainForm();
    if (main && !terminated_) {
        // An exception from the first showing ends the program: it leaves
        // Run for the start-up code to show.
        main->Show();
        if (runner_) {
            run_result_ = runner_();
        } else if (!terminated_ && QApplication::instance()) {
            run_result_ = QApplication::exec();
        }
    }
    Shutdown();
}

void TApplication::Terminate() {
    terminated_ = true;
    for (TForm* f : forms_) f->Widget()->hide();
    if (QApplication::instance()) QApplication::exit(0);
}

void TApplication::Shutdown() {
    while (!forms_.empty()) {
        TForm* f = forms_.back();
        forms_.pop_back();
        delete f;
    }
    qt_.reset();
}

TApplication::~TApplication() { Shutdown(); }

void TApplication::ShowException(const std::exception* e) {
    try {
        CurrentMessageSink().error(e ? e->what() : std::string());
    } catch (...) {
        // Nothing may leave the error box; a failure to show it is dropped.
    }
}

void TApplication::Dispatch(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowException(&e);
    } catch (...) {
        ShowException(nullptr);
    }
}

}  // namespace ui
