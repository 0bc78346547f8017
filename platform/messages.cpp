// Message boxes and the message sink.
#include "platform/messages.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "platform/application.h"
#include "platform/qt_util.h"

namespace ui {

namespace {

// While a signal or the end of the desktop session closes the program, no
// one is there to answer a box, and the close cannot wait: what would have
// been shown goes to standard error.
bool nobody_to_answer() { return !QApplication::instance() || Application->TerminationRequested(); }

class BoxSink : public MessageSink {
public:
    void message(const std::string& text) override {
        if (nobody_to_answer()) {
            std::fprintf(stderr, "molvaran: %s\n", text.c_str());
            return;
        }
        QMessageBox::information(QApplication::activeWindow(), QStringLiteral("Molvaran"),
                                 to_qstring(text));
    }
    void error(const std::string& text) override {
        if (nobody_to_answer()) {
            std::fprintf(stderr, "molvaran: error: %s\n", text.c_str());
            return;
        }
        QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Molvaran"),
                              to_qstring(text));
    }
};

MessageSink* installed_sink = nullptr;

}  // namespace

void SetMessageSink(MessageSink* sink) { installed_sink = sink; }

MessageSink& CurrentMessageSink() {
    static BoxSink box_sink;
    return installed_sink ? *installed_sink : box_sink;
}

void ShowMessage(const std::string& text) { CurrentMessageSink().message(text); }

}  // namespace ui
