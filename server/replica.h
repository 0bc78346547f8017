// A desk's copy of the shop: the store's tables, loaded from the server and
// kept current by applying the server's log in the order of its entries.
//
// Every change is one transaction on the server:
//   1. the shop's advisory lock, held to the transaction's end, so that the
//      changes of all desks are made one after another;
//   2. every log entry this desk has not seen yet, applied to its tables;
//   3. the action, checked and worked out on the now current tables;
//   4. its rows written, with one log entry naming them;
//   5. commit, which also wakes the other desks (NOTIFY).
// Only after the commit does the change reach this desk's tables: a change
// that the server did not take leaves them as the log says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/connection.h"
#include "server/shop.h"

namespace server {

class Replica {
public:
    // `desk` names this desk in the log entries it writes.
    Replica(Connection& c, std::string desk);

    // Loads the whole shop into the store's tables (see load_shop).
    void start();

    // Applies the log entries written since the last one this desk saw; an
    // entry this program cannot apply entry by entry (push, or one of a
    // later version) makes it load the whole shop anew. Returns how many
    // entries were applied.
    int catch_up();

    // The last log entry the tables include.
    std::int64_t seen() const { return seen_; }
    // The hidden ids of a table's rows, by position (tables() order).
    const std::vector<std::int64_t>& ids(std::size_t table) const { return ids_[table]; }

    // One record to be appended to a table (by its index in tables()).
    struct Append {
        std::size_t table;
        std::string record;  // the table's record size of bytes
    };
    // The operator's action, called inside the transaction on the current
    // tables: the records it appends, in order, or nothing to refuse (the
    // transaction then ends without a change).
    using Action = std::function<std::optional<std::vector<Append>>()>;

    // Runs one change as described above. True when it was committed (and
    // is then in this desk's tables), false when the action refused. Where
    // the server's rows were changed beside the log (a position taken), the
    // desk loads the shop anew and runs the action once more. Throws Error
    // when the server could not be reached or refused the change; nothing
    // of the action is then in the tables.
    bool change(const std::string& operation, const Action& act);

    // The channel on which the shop's desks are woken.
    std::string channel() const { return "molvaran:" + schema_; }

private:
    bool change_once(const std::string& operation, const Action& act);
    void apply_append(std::size_t table, std::int64_t id, std::int64_t pos,
                      const std::string& record);

    Connection& c_;
    std::string desk_;
    std::string schema_;
    std::int64_t seen_ = 0;
    std::vector<std::vector<std::int64_t>> ids_;
    // The tables that the store does not hold yet (the order desk's), as
    // bytes, so that their positions stay right.
    std::vector<std::string> extra_;
};

}  // namespace server
