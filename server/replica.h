// A desk's copy of the shop: the store's tables, loaded from the server and
// kept current by applying the server's log in the order of its entries.
//
// Every change is one transaction on the server:
//   1. the shop's advisory lock, held to the transaction's end, so that the
//      changes of all desks are made one after another;
//   2. every log entry this desk has not seen yet, applied to its tables;
//   3. the action, checked and worked out on the now current tables (a
//      Plan, see server/desk.h);
//   4. its rows written, with one log entry naming them;
//   5. commit, which also wakes the other desks (NOTIFY).
// Each step of the plan is written to the server and then applied to the
// store's tables by the same code that applies another desk's entry, so
// that every desk's tables come out the same byte for byte. A change that
// the server did not take leaves the tables as the log says: the desk loads
// the shop anew before its next change.
//
// The log entries a desk writes carry a token of the change (see Unknown)
// and hold a JSON array of elements, one or more
// per step of the plan, each with "step" (its index), "op", "table", "pos",
// "id" and, where it carries a record, "rec" (its bytes in hex; the typed
// tables show the same record to the log's reader):
//   append   a record appended at pos;
//   edit     the record at pos replaced (id: the row's, unchanged);
//   remove   the record at pos removed as store::remove_record removes it;
//            the server's rows follow by the reference graph;
//   order    the parts of an accepted order (its lines, its details, its
//            customer's record where that changes, the order, in that
//            order), applied as store::append_order applies them;
//   change   an accepted order changed in place: the order first (pos: its
//            position), its new lines, its details, its customer's record,
//            applied as store::change_order;
//   details  the delivery-details rows the server lacked, made from pos on
//            ("ids": theirs, in order), or, without ids, the rows from pos on
//            dropped: the one record per order that store::sync_details
//            keeps in memory, on the server too (step 0, before the plan's);
//   shift    the shift begun by the first order into empty order tables:
//            "day", its date as YYYY-MM-DD (step 0; table zakaz, pos 0).
// The shift's date is the server's (table shift): a desk counts its clock
// from it (store::set_shift), whatever day its own clock says; a desk that
// finds orders and no date records today's as it starts.
// Any other entry (push, close-day, an array with an op this program does
// not know, anything not an array) makes the desk load the whole shop anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/connection.h"
#include "server/desk.h"
#include "server/lock.h"
#include "server/shop.h"
#include "store/clock.h"

namespace server {

class Replica {
public:
    // `desk` names this desk in the log entries it writes.
    Replica(Connection& c, std::string desk);

    // The connection to use from now on (a new one after the old was lost).
    void use(Connection& c) { c_ = &c; }

    // Loads the whole shop into the store's tables (see load_shop), the
    // delivery details made one per order in memory as a load from the
    // files makes them, and turns the store's memory-only mode on: the
    // tables are the server's now, not the data files'.
    void start();

    // The desk's snapshot: the tables, their ids and the last entry they
    // include, in a file of the desk's own, so that a start need not read
    // the whole shop from the server. save_snapshot writes it (replaced
    // whole); start_from_snapshot loads it into the store's tables when it
    // is of this shop and its entry is still in the log as it was (the
    // first entry and the snapshot's last, with their times), and returns
    // false, changing nothing, otherwise. A catch_up then brings the tables
    // up to date. Rows changed beside the log since the snapshot are not
    // seen, as a running desk does not see them either.
    // read_snapshot (which needs no connection: it may run while the desk
    // connects) gives the file's snapshot, null when there is none or it
    // cannot be read whole; take_snapshot checks it against the log and
    // loads it. read_snapshot_head reads only the file's head (its entry
    // and history marks), so that snapshot_is_current can ask the log
    // while the rest is still being read; take_snapshot given the head found
    // current then takes the snapshot only if its own head is that one.
    bool save_snapshot(const std::string& path) const;
    struct SnapshotHead {
        std::uint64_t seq = 0;
        std::string marks;
    };
    struct Snapshot;
    struct SnapshotDeleter {
        void operator()(Snapshot* s) const;
    };
    using SnapshotPtr = std::unique_ptr<Snapshot, SnapshotDeleter>;
    static SnapshotPtr read_snapshot(const std::string& path);
    static std::optional<SnapshotHead> read_snapshot_head(const std::string& path);
    bool snapshot_is_current(const SnapshotHead& head);
    bool take_snapshot(SnapshotPtr snapshot, const SnapshotHead* current = nullptr);
    bool start_from_snapshot(const std::string& path) { return take_snapshot(read_snapshot(path)); }

    // Applies the log entries written since the last one this desk saw; an
    // entry this program cannot apply entry by entry (push, close-day, one
    // of a later version) makes it load the whole shop anew. Returns how
    // many entries were applied.
    int catch_up();

    // Asks the server now for the entries after `after`, which the next
    // catch_up applies when its tables are then of that entry (a desk's
    // start asks while its snapshot's rows are still being read), and
    // otherwise asks anew.
    void prefetch_entries(std::int64_t after);

    // The last log entry the tables include.
    std::int64_t seen() const { return seen_; }
    // The hidden ids of a table's rows, by position (tables() order). The
    // delivery details may hold fewer than the store until the next change
    // writes the missing ones.
    const std::vector<std::int64_t>& ids(std::size_t table) const { return ids_[table]; }

    // Thrown by change() when the connection was lost while the commit was
    // under way: the server may or may not have taken the change. Once
    // connected again, resolve(token) tells which.
    struct Unknown : Error {
        Unknown(const std::string& why, std::string t) : Error(why), token(std::move(t)) {}
        std::string token;
    };
    // Whether the change of a token (Unknown) is on the server; the tables
    // then hold it, else they are read anew at the next catch_up.
    bool resolve(const std::string& token);

    struct Outcome {
        bool committed = false;
        std::string refusal;   // the plan's message when refused
        std::int64_t seq = 0;  // the log entry written, 0 for none
        unsigned tables = 0;   // bit k: table k changed
    };
    // Runs one change as described above: `act` fills the plan on the
    // current tables. A plan without steps commits nothing and writes no
    // entry. Where the server's rows were changed beside the log (a position
    // taken), the desk loads the shop anew and runs the action once more.
    // Throws Error when the server could not be reached or refused the
    // change, std::invalid_argument for a plan that names no record or a
    // table it may not change; nothing of the action is then in the tables.
    Outcome change(const std::string& operation, const std::function<void(Plan&)>& act);

    // The channel on which the shop's desks are woken. Its payload is the
    // entry's seq and the names of the tables it changed:
    // "42 zakaz_tovar,dostavka,zakaz".
    std::string channel() const { return shop_channel(schema_); }

    // Whether the store's tables may differ from what the log says (a change
    // that failed half way); the next change or catch_up loads the shop anew.
    bool stale() const { return stale_; }

private:
    struct Element;
    Outcome change_once(const std::string& operation, const std::function<void(Plan&)>& act,
                        const std::string& token);
    // The steps on the server; each gives the elements of its log entry.
    void write_details(std::vector<Element>& out);
    void write_step(const Plan::Step& step, std::vector<Element>& out);
    void write_remove(std::size_t table, std::int32_t k, std::vector<Element>& out);
    // The elements of one step applied to the store's tables and the ids.
    void apply(const Element* first, std::size_t count);
    void apply_append(const Element& e);
    void apply_edit(const Element& e);
    void apply_remove(const Element& e);
    void apply_order(const Element* first, std::size_t count);
    void apply_change(const Element* first, std::size_t count);
    // What the last change applied did to the lines' rows, for its writer:
    // the ids of the rows that went, and the moved rows' ids with their new
    // places.
    struct LineChange {
        std::vector<std::int64_t> freed;
        std::vector<std::pair<std::int64_t, std::size_t>> moved;
    };
    LineChange last_change_;
    void apply_details(const Element& e);
    void apply_shift(const Element& e);
    // Reads the shop's shift into the store, recording today's first where
    // orders are held and no date is (under the shop's lock).
    void take_shift();
    std::optional<store::CivilDate> shift_;  // the server's, as last read
    // The positions of rows that go with the removal of k of a table: the
    // rows of every table removed with it, by table.
    std::vector<std::vector<std::int32_t>> going_with(std::size_t table, std::int32_t k) const;

    Connection* c_;
    std::string desk_;
    std::string schema_;
    std::int64_t seen_ = 0;
    bool stale_ = false;
    std::int64_t pending_seq_ = 0;  // the entry of an Unknown commit
    Result entries_after(std::int64_t seq);
    std::optional<Result> prefetched_;
    std::int64_t prefetched_after_ = 0;
    std::vector<std::vector<std::int64_t>> ids_;
};

}  // namespace server
