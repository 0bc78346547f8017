// The windows' way to the shop's server: the setting, one change at a time
// through the desk, and the watch timer.
#include "forms/serverLink.h"

#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QSysInfo>
#include <QTimer>
#include <utility>

#include "forms/mainUnit.h"
#include "platform/ui.h"

namespace server_link {

namespace {

// The same file as the printing settings (molvaran/molvaran.conf).
class SettingsFile : public QSettings {
public:
    SettingsFile()
        : QSettings(QSettings::NativeFormat, QSettings::UserScope, "molvaran", "molvaran") {}
};

server::Desk::Outcome last = server::Desk::Outcome::committed;

}  // namespace

std::string setting() {
    SettingsFile s;
    return s.value("server/address", QString()).toString().trimmed().toStdString();
}

void save_setting(const std::string& server) {
    SettingsFile s;
    s.setValue("server/address", QString::fromStdString(server).trimmed());
    s.sync();
}

std::string desk_name() {
    return QSysInfo::machineHostName().toStdString() + "/" + std::to_string(::getpid());
}

std::string snapshot_path(const std::string& server) {
    const QString dir =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/molvaran";
    if (!dir.startsWith('/') || !QDir().mkpath(dir)) return {};
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(server), QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    return (dir + "/shop-" + QString::fromLatin1(hash) + ".snapshot").toStdString();
}

std::string reason_text(const std::string& reason) {
    std::string text = reason;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

std::string start_failed_text(const std::string& reason) {
    return "нет связи с сервером магазина (" + reason_text(reason) + "), программа закрывается";
}

std::string offline_text(const std::string& what, const std::string& reason) {
    return what + ": нет связи с сервером (" + reason_text(reason) + ")";
}

std::string unseen_text(int count) {
    return std::string(unseen_prefix) + std::to_string(count) + ", F5";
}

bool commit(const std::string& operation, const std::function<void(server::Plan&)>& act,
            const char* what) {
    bool act_refused = false;
    server::Desk::Result r = desk()->commit(operation, [&](server::Plan& plan) {
        act(plan);
        act_refused = plan.refused();
    });
    // A connection the server dropped may still look up until something is
    // read from it: a failure that is not the action's own refusal is looked
    // at once more, by reading what has come in.
    if (r.outcome == server::Desk::Outcome::refused && !act_refused) {
        desk()->unseen_changes();
        if (!desk()->connected()) r.outcome = server::Desk::Outcome::offline;
    }
    last = r.outcome;
    switch (r.outcome) {
        case server::Desk::Outcome::committed:
            return true;
        case server::Desk::Outcome::refused:
            ui::ShowMessage(r.message);
            return false;
        case server::Desk::Outcome::offline:
            ui::ShowMessage(offline_text(what, r.message));
            return false;
    }
    return false;
}

server::Desk::Outcome last_outcome() { return last; }

bool catch_up(bool tell) {
    const server::Desk::Result r = desk()->catch_up();
    if (r.outcome != server::Desk::Outcome::offline) return true;
    if (tell && mainF) {
        mainF->statusL->SetCaption("нет связи с сервером (" + reason_text(r.message) + ")");
    }
    return false;
}

void start_watch(std::function<void()> tick) {
    // The application owns the timer: it goes with it.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(250);
    QObject::connect(timer, &QTimer::timeout, [tick = std::move(tick)] {
        // A box open is a handler waiting for the operator: the tables stay
        // as that handler found them until it has ended.
        if (QApplication::activeModalWidget() != nullptr) return;
        ui::Application->Dispatch(tick);
    });
    timer->start();
}

}  // namespace server_link
