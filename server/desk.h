// The shared mode of a running program: this desk's tables kept on one
// PostgreSQL server together with the other desks of the shop.
//
// Every change the operator makes is worked out and committed as one
// transaction (see server/replica.h): the shop's lock, the log entries of the
// other desks applied to the store's tables, the action checked and worked
// out on those now current tables, its rows and one log entry written,
// commit. Only a committed change is in the tables; a refused one, or one the
// server could not take, leaves them as the log says. There is no queue of
// changes kept back for later.
//
// The windows use the store's tables as in file mode; they call commit()
// where file mode would write the files, catch_up() when they want the
// other desks' changes (F5, the order window shown) and unseen_changes()
// for the status line. While a desk is started the store is in memory-only
// mode (store::set_memory_only): the store's operations change the tables
// in memory and write no data file, so the windows must not save the files
// either ("сохранить" has nothing to write: every change is on the server),
// nor change the tables other than through commit(); "загрузить" is
// catch_up(), or a new start().
//
// What the windows do for one change: inside `act`, find each record the
// operator picked by the id taken when it was picked (position_of; -1:
// refuse with removed_elsewhere_text), check the action on the current
// tables as file mode checks it, and put its steps into the plan. The
// outcome says what happened; on offline the operator's input stays for a
// retry (the desk reconnects on the next commit or catch_up, or at once with
// reconnect()).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/records.h"
#include "store/tables.h"

namespace server {

// What an action does, worked out inside the transaction on the current
// tables. The steps are done in their order; a step's positions are those
// of the tables after the steps before it (for the first, the tables as the
// action found them, after the other desks' entries). A plan without steps
// changes nothing and is committed as such. A step that names no record
// (a position outside its table) is a fault of the caller: commit() then
// refuses the whole plan with nothing changed.
class Plan {
public:
    // A record appended as the new last record of its table (its size the
    // table's record size). Not for orders and their details, which come
    // with order().
    void append(store::TableId table, std::string record);
    // The record at `position` replaced in place (a cell edited).
    void edit(store::TableId table, std::int32_t position, std::string record);
    // The record at `position` removed as store::remove_record removes it,
    // references following (an order's lines and details go with it; the
    // details of an order are never removed alone).
    void remove(store::TableId table, std::int32_t position);
    // An accepted order: as store::append_order.
    void order(const store::zakaz& order, std::vector<store::zakaz_tovar> lines,
               const store::dostavka& details, const store::CustomerChange& customer);
    // An accepted order changed in place: as store::change_order.
    void change_order(std::int32_t k, const store::zakaz& order,
                      std::vector<store::zakaz_tovar> lines, const store::dostavka& details,
                      const store::CustomerChange& customer);
    // Refuses the action with a message for the operator; nothing changes.
    void refuse(std::string message);

    struct Step;
    const std::vector<Step>& steps() const;
    bool refused() const { return !refusal_.empty(); }
    const std::string& refusal() const { return refusal_; }

    Plan();
    ~Plan();
    Plan(Plan&&) noexcept;
    Plan& operator=(Plan&&) noexcept;

private:
    std::vector<Step> steps_;
    std::string refusal_;
};

// The message of an action whose record another desk has removed.
inline constexpr const char* removed_elsewhere_text =
    "запись удалена на другом рабочем месте, обновите";

class Desk {
public:
    // The desk of the running program, or null in file mode.
    static Desk* current();
    // Makes `desk` the current one (null ends the shared mode).
    static void set_current(std::unique_ptr<Desk> desk);

    // `server`: a libpq connection string, URI or service name; `name`
    // names this desk in the log (host and process by default).
    Desk(std::string server, std::string name);
    ~Desk();

    // A file of the desk's own (not shared with other desks) where it keeps
    // a snapshot of the tables: a start then reads the snapshot and the
    // log's entries since, instead of the whole shop, where the snapshot
    // is of this shop's history. Written at the first start and when the
    // desk ends. None unless set (before start()).
    void set_snapshot(std::string path);

    // Connects, checks the schema's version, loads the whole shop into the
    // store's tables (or the snapshot and the entries since) and turns the
    // store's memory-only mode on (until the desk is destroyed). Throws Error when the server
    // cannot be reached or holds no shop of a version this program knows.
    void start();

    // The hidden id of the row at a position of a table, 0 when there is
    // none. An action names its records by id: it takes the id when the
    // operator picks a record, and inside the transaction finds it again
    // with position_of (-1: removed meanwhile, refuse with
    // removed_elsewhere_text).
    std::int64_t id_of(store::TableId table, std::int32_t position) const;
    std::int32_t position_of(store::TableId table, std::int64_t id) const;

    enum class Outcome {
        committed,  // on the server and in the tables
        refused,    // the action refused, or the server its rows (message: the
                    // reason); nothing changed
        offline,    // no connection (message: libpq's reason); nothing changed
    };
    struct Result {
        Outcome outcome;
        std::string message;
    };
    // Runs one change: `act` is called inside the transaction, on the
    // current tables, and fills the plan; it may be called twice (once more
    // after the tables were read anew), and must change nothing itself.
    // `operation` names the change in the log ("order", "edit", ...; not
    // "push" or "close-day", which are the tools'). A commit whose outcome the
    // connection lost before it was told is looked up by its token after
    // reconnecting, so that it is neither lost nor done twice.
    Result commit(const std::string& operation, const std::function<void(Plan&)>& act);

    // Applies every log entry not yet applied (the F5 of a view, the order
    // window shown). Returns how many entries were applied; Result offline
    // when the server cannot be reached.
    Result catch_up(int* applied = nullptr);

    // The log entries of other desks not yet applied, per table (tables()
    // order), from the notifications received; cheap, never blocks.
    std::vector<int> unseen_changes();

    // Whether the connection is up; reconnect() tries once to make it again
    // and catches up, returning true on success. commit() and catch_up()
    // reconnect by themselves.
    bool connected() const;
    bool reconnect();

    // When the connection goes while a commit is under way, commit() asks
    // the server again, for up to this long (10 s unless set), whether it
    // took the change, and says committed or runs the change once more, so
    // that it is neither lost nor made twice. When the server stays away,
    // commit() says offline and the question waits for the next reconnect.
    // Should the server turn out to have taken the change after all, the
    // next commit() of the same operation is taken for the operator's retry
    // of it and says committed without calling its act; late_commit() gives
    // the operation of such a change (and "" from then on), for a window
    // that has to tell, say, before offering a dropped change again.
    void set_resolve_wait(std::chrono::milliseconds wait);
    std::string late_commit();

    // The socket to watch for the server's notifications, -1 when none.
    int socket() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace server
