// The windows on a shop kept on a PostgreSQL server (several desks at once):
// the server the program starts on, one change committed at once through the
// desk, the operator told when it is refused or the server cannot be
// reached, and the timer that watches the other desks' changes and
// reconnects. In file mode (no server) the desk is null and nothing here is
// used.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "server/desk.h"
#include "store/records.h"

namespace server_link {

// The desk of the running program, or null in file mode.
inline server::Desk* desk() { return server::Desk::current(); }

// The server named by the desk's settings (setupF), "" for none.
std::string setting();
void save_setting(const std::string& server);

// How this desk names itself in the log: the host and the process.
std::string desk_name();

// The file where this desk keeps its snapshot of the shop on `server`, so
// that the next start reads only the log's entries since: in the user's
// cache folder (XDG_CACHE_HOME), one per server named, never in the data
// folder. "" when that folder cannot be made. The snapshot is the desk's own
// copy; the desk checks it against the shop's history before it uses it.
std::string snapshot_path(const std::string& server);

// The server's reason as one line, without libpq's trailing line break.
std::string reason_text(const std::string& reason);

// What the operator is told when the start cannot reach the server or finds
// no shop there; the program then ends.
std::string start_failed_text(const std::string& reason);

// "заказ не принят: нет связи с сервером (REASON)" and its kin: `what` names
// the action that was not taken.
std::string offline_text(const std::string& what, const std::string& reason);
inline constexpr const char* order_not_taken = "заказ не принят";
inline constexpr const char* change_not_written = "изменение не записано";

// The main window's status line after "сохранить" in shared mode: every
// change is committed when it is made.
inline constexpr const char* all_on_server_text = "всё сохранено на сервере";
// After the desk has reconnected and caught up by itself.
inline constexpr const char* reconnected_text =
    "связь с сервером восстановлена, изменения других мест получены";
// The status line when other desks have changed the shown table.
std::string unseen_text(int count);
inline constexpr const char* unseen_prefix = "новые изменения с других мест: ";

// Runs one change through the desk (`act` works it out inside the
// transaction on the current tables). A refusal is shown as it stands; a
// lost connection as offline_text(`what`, reason). True when the change was
// committed.
bool commit(const std::string& operation, const std::function<void(server::Plan&)>& act,
            const char* what = change_not_written);
// The outcome of the last commit() (for a caller that handles refusals
// itself).
server::Desk::Outcome last_outcome();

// Applies the other desks' entries not yet applied. False when the server
// could not be reached (told on the main window's status line when `tell`).
bool catch_up(bool tell = true);

// The bytes of a record, as the plan takes them.
template <class R>
std::string bytes_of(const R& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// Starts the timer that calls `tick` a few times a second, from the message
// loop, while the application lives.
void start_watch(std::function<void()> tick);

}  // namespace server_link
