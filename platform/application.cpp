// The application object: Qt's application, the forms, the message loop and
// the error box.
#include "platform/application.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QSemaphore>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QStyle>
#include <QStyleFactory>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <iterator>
#include <memory>
#include <new>

#include "platform/icon_p.h"
#include "platform/messages.h"
#include "platform/style_p.h"

namespace ui {

TApplication* Application = new TApplication;  // lives to the end of the process

namespace {

// The self-pipe that carries a signal from its handler to the message loop.
int termination_pipe[2] = {-1, -1};
constexpr int termination_signals[] = {SIGTERM, SIGINT, SIGHUP};
// Whether the handler was set for each of termination_signals.
bool handled[std::size(termination_signals)] = {};

void on_termination_signal(int signal_number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal_number);
    (void)!::write(termination_pipe[1], &byte, 1);
    errno = saved;
}

const char* const out_of_memory_text =
    "недостаточно памяти: действие не выполнено, таблицы остались прежними";

void default_termination_signals() {
    if (termination_pipe[0] < 0) return;
    for (std::size_t i = 0; i < std::size(termination_signals); ++i) {
        if (handled[i]) ::signal(termination_signals[i], SIG_DFL);
        handled[i] = false;
    }
}

// Qt paints large areas with the help of its global thread pool and waits
// for the pieces it handed out. A piece handed to a thread that could not be
// made (memory short, as under an address-space limit) is never done, and
// the program would wait for good. So the pool's threads are made here, once,
// while memory is still to be had; they are kept for the whole run and the
// pool makes no others. Waiting for them is bounded: threads that cannot be
// made at all leave the pool as Qt made it.
void make_paint_threads() {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = std::clamp(QThread::idealThreadCount(), 1, 2);
    pool->setStackSize(1 << 20);
    pool->setExpiryTimeout(-1);
    pool->setMaxThreadCount(threads);
    // Each task holds its thread until every one has started, so that each
    // gets a thread of its own.
    auto started = std::make_shared<QSemaphore>();
    auto go = std::make_shared<QSemaphore>();
    for (int i = 0; i < threads; ++i) {
        pool->start([started, go] {
            started->release();
            go->acquire();
        });
    }
    (void)started->tryAcquire(threads, 5000);
    go->release(threads);
}

}  // namespace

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
    make_paint_threads();
}

void TApplication::SetIdentity(const std::string& desktop_id, const std::string& name) {
    if (!qt_) return;
    QGuiApplication::setDesktopFileName(QString::fromStdString(desktop_id));
    QCoreApplication::setApplicationName(QString::fromStdString(name));
    QApplication::setWindowIcon(QIcon::fromTheme(QString::fromStdString(name), builtin_icon()));
}

void TApplication::CloseOnTermination() {
    if (!qt_ || termination_pipe[0] >= 0) return;
    if (::pipe2(termination_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(termination_pipe[0], QSocketNotifier::Read, qt_.get());
    QObject::connect(notifier, &QSocketNotifier::activated, qt_.get(), [this] {
        unsigned char bytes[64];
        while (::read(termination_pipe[0], bytes, sizeof bytes) > 0) {
        }
        RequestTermination();
    });
    QObject::connect(qt_.get(), &QGuiApplication::commitDataRequest, qt_.get(),
                     [this](QSessionManager&) { RequestTermination(); });
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(termination_signals); ++i) {
        const int s = termination_signals[i];
        // A hang-up that was ignored when the program started (nohup) stays
        // ignored: whoever started it asked for a program that outlives its
        // terminal.
        struct sigaction old {};
        if (s == SIGHUP && ::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
            continue;
        }
        handled[i] = ::sigaction(s, &action, nullptr) == 0;
    }
}

void TApplication::RequestTermination() {
    termination_requested_ = true;
    if (terminated_ || termination_closing_) return;
    TForm* main = MainForm();
    if (!main || !qt_) return;
    // Before the main window is first shown nothing has been loaded, so
    // there is nothing to save: the start-up ends without showing it. A box
    // open then, such as the refusal of a second copy, is dismissed as if
    // answered.
    if (!main->Visible()) {
        terminated_ = true;
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        return;
    }
    // A modal box runs a loop of its own inside a handler; closing under it
    // would pull the tables from under that handler. The box is dismissed
    // (nobody is there to answer it, and from now on messages go to standard
    // error), its handler runs to its end, and the close follows from the
    // message loop.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        QTimer::singleShot(0, qt_.get(), [this] { RequestTermination(); });
        return;
    }
    termination_closing_ = true;
    Dispatch([main] { main->Close(); });
    termination_closing_ = false;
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
    default_termination_signals();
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
        // Memory that cannot be had is said in words, never as the bare name
        // of the exception; the tables change only through the store, which
        // gives them back as they were.
        if (dynamic_cast<const std::bad_alloc*>(e) != nullptr) {
            CurrentMessageSink().error(out_of_memory_text);
            return;
        }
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
