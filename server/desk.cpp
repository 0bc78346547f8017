#include "server/desk.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "server/columns.h"
#include "server/connection.h"
#include "server/plan_p.h"
#include "server/replica.h"
#include "server/schema.h"

namespace server {

// ---- Plan -----------------------------------------------------------------

Plan::Plan() = default;
Plan::~Plan() = default;
Plan::Plan(Plan&&) noexcept = default;
Plan& Plan::operator=(Plan&&) noexcept = default;

const std::vector<Plan::Step>& Plan::steps() const { return steps_; }

void Plan::append(store::TableId table, std::string record) {
    Step s;
    s.kind = Step::Kind::append;
    s.table = table;
    s.record = std::move(record);
    steps_.push_back(std::move(s));
}

void Plan::edit(store::TableId table, std::int32_t position, std::string record) {
    Step s;
    s.kind = Step::Kind::edit;
    s.table = table;
    s.position = position;
    s.record = std::move(record);
    steps_.push_back(std::move(s));
}

void Plan::remove(store::TableId table, std::int32_t position) {
    Step s;
    s.kind = Step::Kind::remove;
    s.table = table;
    s.position = position;
    steps_.push_back(std::move(s));
}

void Plan::order(const store::zakaz& order, std::vector<store::zakaz_tovar> lines,
                 const store::dostavka& details, const store::CustomerChange& customer) {
    Step s;
    s.kind = Step::Kind::order;
    s.table = store::TableId::zakaz;
    s.order = order;
    s.lines = std::move(lines);
    s.details = details;
    s.customer = customer;
    steps_.push_back(std::move(s));
}

void Plan::change_order(std::int32_t k, const store::zakaz& order,
                        std::vector<store::zakaz_tovar> lines, const store::dostavka& details,
                        const store::CustomerChange& customer) {
    Step s;
    s.kind = Step::Kind::change;
    s.table = store::TableId::zakaz;
    s.position = k;
    s.order = order;
    s.lines = std::move(lines);
    s.details = details;
    s.customer = customer;
    steps_.push_back(std::move(s));
}

void Plan::refuse(std::string message) {
    refusal_ = message.empty() ? std::string("отказано") : std::move(message);
}

// ---- Desk -----------------------------------------------------------------

namespace {

std::unique_ptr<Desk>& current_desk() {
    static std::unique_ptr<Desk> desk;
    return desk;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

struct Desk::State {
    std::string server, name;
    std::unique_ptr<Connection> c;
    std::unique_ptr<Replica> r;
    // The entries other desks announced, with the tables they changed.
    struct Heard {
        std::int64_t seq;
        unsigned tables;
    };
    std::vector<Heard> heard;
    std::string last_error;
    // A change whose commit went unanswered and could not be looked up yet.
    std::string pending_token, pending_operation;
    std::string late;  // the operation of one that turned out to be taken
    std::chrono::milliseconds resolve_wait{10000};
    std::string snapshot;  // the file of the desk's snapshot, "" for none

    bool up() const { return c && !c->lost(); }

    void listen() { listen(*c, r->channel()); }
    static void listen(Connection& on, const std::string& channel) {
        char* id = PQescapeIdentifier(on.raw(), channel.c_str(), channel.size());
        if (!id) throw Error(trimmed(PQerrorMessage(on.raw())));
        const std::string sql = std::string("LISTEN ") + id;
        PQfreemem(id);
        on.exec(sql.c_str());
    }

    // A new connection for the replica, without catching up.
    bool connect_again() {
        try {
            auto fresh = std::make_unique<Connection>(server);
            check_schema(*fresh);
            r->use(*fresh);
            c = std::move(fresh);
            listen();
            return true;
        } catch (const Error& e) {
            last_error = e.what();
            return false;
        }
    }

    // Looks the unanswered change up, once connected again.
    bool settle() {
        if (pending_token.empty()) return false;
        const bool taken = r->resolve(pending_token);
        if (taken) late = pending_operation;
        pending_token.clear();
        return taken;
    }

    // Reads the notifications that have come in; false when the connection
    // turned out to be lost.
    bool hear() {
        if (!c) return false;
        if (PQconsumeInput(c->raw()) != 1) return false;
        const int own = PQbackendPID(c->raw());
        while (PGnotify* n = PQnotifies(c->raw())) {
            if (n->be_pid != own) {
                const std::string_view extra(n->extra);
                std::int64_t seq = 0;
                const auto [end, ec] =
                    std::from_chars(extra.data(), extra.data() + extra.size(), seq);
                unsigned mask = 0;
                if (ec == std::errc()) {
                    std::string_view names(end, extra.data() + extra.size() - end);
                    if (!names.empty() && names.front() == ' ') names.remove_prefix(1);
                    while (!names.empty()) {
                        const std::size_t comma = names.find(',');
                        const std::string_view table = names.substr(0, comma);
                        for (std::size_t k = 0; k < tables().size(); ++k)
                            if (table == tables()[k].name) mask |= 1u << k;
                        if (comma == std::string_view::npos) break;
                        names.remove_prefix(comma + 1);
                    }
                    // An entry that names no table (another program's)
                    // may have changed any of them.
                    if (mask == 0) mask = (1u << tables().size()) - 1;
                    heard.push_back({seq, mask});
                }
            }
            PQfreemem(n);
        }
        return true;
    }
};

Desk* Desk::current() { return current_desk().get(); }

void Desk::set_current(std::unique_ptr<Desk> desk) {
    current_desk() = std::move(desk);
    store::set_memory_only(current_desk() != nullptr);
}

Desk::Desk(std::string server, std::string name) : s_(std::make_unique<State>()) {
    s_->server = std::move(server);
    s_->name = std::move(name);
}

Desk::~Desk() {
    if (!s_->r) return;
    if (!s_->snapshot.empty() && s_->up()) s_->r->save_snapshot(s_->snapshot);
    store::set_memory_only(false);
}

void Desk::set_snapshot(std::string path) { s_->snapshot = std::move(path); }

void Desk::start() {
    // The snapshot's rows are read while the connection is made and its
    // head is checked against the log.
    std::optional<Replica::SnapshotHead> head;
    std::future<Replica::SnapshotPtr> snapshot;
    if (!s_->snapshot.empty()) {
        head = Replica::read_snapshot_head(s_->snapshot);
        if (head) {
            try {
                snapshot = std::async(std::launch::async, &Replica::read_snapshot, s_->snapshot);
            } catch (const std::system_error&) {
                snapshot = std::async(std::launch::deferred, &Replica::read_snapshot, s_->snapshot);
            }
        }
    }
    auto c = std::make_unique<Connection>(s_->server);
    check_schema(*c);
    auto r = std::make_unique<Replica>(*c, s_->name);
    store::set_memory_only(true);
    s_->heard.clear();
    bool listening = false;
    bool current = false;
    if (head && r->snapshot_is_current(*head)) {
        // Listening before the entries since the snapshot are asked for,
        // so that none committed after them goes unannounced.
        current = true;
        s_->listen(*c, r->channel());
        listening = true;
        r->prefetch_entries(static_cast<std::int64_t>(head->seq));
    }
    bool warm = false;
    if (snapshot.valid()) {
        Replica::SnapshotPtr rows = snapshot.get();
        warm = current && r->take_snapshot(std::move(rows), &*head);
    }
    if (!warm) {
        r->start();
        if (!s_->snapshot.empty()) r->save_snapshot(s_->snapshot);
    }
    s_->c = std::move(c);
    s_->r = std::move(r);
    if (!listening) s_->listen(*s_->c, s_->r->channel());
    // What was committed between the load and LISTEN.
    s_->r->catch_up();
}

std::int64_t Desk::id_of(store::TableId table, std::int32_t position) const {
    if (!s_->r || position < 0) return 0;
    const auto& ids = s_->r->ids(static_cast<std::size_t>(table));
    return static_cast<std::size_t>(position) < ids.size() ? ids[static_cast<std::size_t>(position)]
                                                           : 0;
}

std::int32_t Desk::position_of(store::TableId table, std::int64_t id) const {
    if (!s_->r || id <= 0) return -1;
    const auto& ids = s_->r->ids(static_cast<std::size_t>(table));
    // The ids grow with the positions (rows are appended with new ids and
    // removals keep the order); a table read anew after changes beside the
    // log need not be so, and is searched through.
    const auto it = std::lower_bound(ids.begin(), ids.end(), id);
    if (it != ids.end() && *it == id) return static_cast<std::int32_t>(it - ids.begin());
    const auto found = std::find(ids.begin(), ids.end(), id);
    return found == ids.end() ? -1 : static_cast<std::int32_t>(found - ids.begin());
}

Desk::Result Desk::commit(const std::string& operation, const std::function<void(Plan&)>& act) {
    if (!s_->r) return {Outcome::offline, "the desk is not started"};
    if (!s_->up() && !reconnect()) return {Outcome::offline, s_->last_error};
    if (!s_->late.empty() && s_->late == operation) {
        // The retry of the change that went offline at its commit, which
        // the server turned out to have taken.
        s_->late.clear();
        return {Outcome::committed, {}};
    }
    for (int attempt = 0;; ++attempt) {
        try {
            const Replica::Outcome o = s_->r->change(operation, act);
            if (!o.committed) return {Outcome::refused, o.refusal};
            return {Outcome::committed, {}};
        } catch (const Replica::Unknown& u) {
            // The connection went with the commit under way: the server is
            // asked again, for as long as resolve_wait allows, whether it
            // took the change.
            s_->pending_token = u.token;
            s_->pending_operation = operation;
            s_->last_error = u.what();
            const auto deadline = std::chrono::steady_clock::now() + s_->resolve_wait;
            while (!s_->connect_again()) {
                if (std::chrono::steady_clock::now() >= deadline)
                    return {Outcome::offline, s_->last_error};
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            try {
                const bool taken = s_->settle();
                if (taken) s_->late.clear();
                s_->r->catch_up();
                if (taken) return {Outcome::committed, {}};
            } catch (const Error& e) {
                s_->last_error = e.what();
                if (!s_->up()) return {Outcome::offline, e.what()};
                return {Outcome::refused, e.what()};
            }
            // Not taken: the change is worked out once more.
            if (attempt > 0) return {Outcome::offline, s_->last_error};
        } catch (const Error& e) {
            if (s_->up()) return {Outcome::refused, e.what()};  // the replica read the tables anew
            s_->last_error = e.what();
            // Lost before the commit, so nothing of it is on the server. A
            // connection that had gone stale (the server restarted) is
            // made again once, and the change tried once more.
            if (attempt == 0 && reconnect()) continue;
            return {Outcome::offline, e.what()};
        } catch (const store::StoreError& e) {
            return {Outcome::refused, e.what()};
        } catch (const std::logic_error& e) {
            // A plan that names no record, or a table it may not change.
            return {Outcome::refused, e.what()};
        }
    }
}

Desk::Result Desk::catch_up(int* applied) {
    if (applied) *applied = 0;
    if (!s_->up() && !reconnect()) return {Outcome::offline, s_->last_error};
    try {
        const int n = s_->r->catch_up();
        if (applied) *applied = n;
        s_->hear();
        return {Outcome::committed, {}};
    } catch (const Error& e) {
        s_->last_error = e.what();
        return {s_->up() ? Outcome::refused : Outcome::offline, e.what()};
    }
}

std::vector<int> Desk::unseen_changes() {
    std::vector<int> counts(tables().size(), 0);
    if (!s_->r) return counts;
    s_->hear();
    const std::int64_t seen = s_->r->seen();
    std::erase_if(s_->heard, [seen](const State::Heard& h) { return h.seq <= seen; });
    for (const State::Heard& h : s_->heard)
        for (std::size_t k = 0; k < counts.size(); ++k)
            if (h.tables & (1u << k)) ++counts[k];
    return counts;
}

bool Desk::connected() const { return s_->up(); }

bool Desk::reconnect() {
    if (!s_->r) {
        try {
            start();
            return true;
        } catch (const Error& e) {
            s_->last_error = e.what();
            return false;
        }
    }
    if (!s_->connect_again()) return false;
    try {
        s_->settle();
        s_->r->catch_up();
        return true;
    } catch (const Error& e) {
        s_->last_error = e.what();
        return false;
    }
}

std::string Desk::late_commit() { return std::exchange(s_->late, {}); }

void Desk::set_resolve_wait(std::chrono::milliseconds wait) { s_->resolve_wait = wait; }

int Desk::socket() const { return s_->c ? PQsocket(s_->c->raw()) : -1; }

}  // namespace server
