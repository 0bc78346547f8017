// Message boxes and the message sink.
#include "platform/messages.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "platform/qt_util.h"

namespace ui {

namespace {

class BoxSink : public MessageSink {
public:
    void message(const std::string& text) override {
        if (!QApplication::instance()) {
            std::fprintf(stderr, "%s\n", text.c_str());
            return;
        }
        QMessageBox::information(QApplication::activeWindow(), QStringLiteral("Molvaran"),
                                 to_qstring(text));
    }
    void error(const std::string& text) override {
        if (!QApplication::instance()) {
            std::fprintf(stderr, "error: %s\n", text.c_str());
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
