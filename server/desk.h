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
// where file mode would write the files, and read_changes() when they want
// to know what other desks have done since.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/records.h"
#include "store/tables.h"

namespace server {

// What an action does, worked out inside the transaction on the current
// tables. Positions are those of the tables as they stand when the action
// runs, after the other desks' entries; the steps are done in their order.
class Plan {
public:
    // A record appended as the new last record of its table.
    void append(store::TableId table, std::string record);
    // The record at `position` replaced in place (a cell edited).
    void edit(store::TableId table, std::int32_t position, std::string record);
    // The record at `position` removed as store::remove_record removes it,
    // references following.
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

    // Connects, checks the schema's version and loads the whole shop into
    // the store's tables. Throws Error when the server cannot be reached or
    // holds no shop of a version this program knows.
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
        refused,    // the action refused (message: its reason)
        offline,    // no connection (message: libpq's reason); nothing changed
    };
    struct Result {
        Outcome outcome;
        std::string message;
    };
    // Runs one change: `act` is called inside the transaction, on the
    // current tables, and fills the plan. A commit whose outcome the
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
    // and catches up, returning true on success.
    bool connected() const;
    bool reconnect();

    // The socket to watch for the server's notifications, -1 when none.
    int socket() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace server
