/*
 * Wraps a libpq connection so that results free themselves and failures arrive as Error
 * exceptions. Statements go through check, which either hands the result to a Result or throws
 * with the server's message and SQLSTATE; copy_out adds a loop of its own for streamed rows. check
 * and copy_out also set lost_, which lost() reports together with libpq's own status. Transaction
 * sends its opening statement when made and rolls back when destroyed unless commit succeeded.
 */
#include "server/connection.h"

#include <libpq-fe.h>

#include <charconv>

namespace server {

bool is_conninfo(std::string_view server) {
    return server.find('=') != std::string_view::npos || server.rfind("postgresql://", 0) == 0 ||
           server.rfind("postgres://", 0) == 0;
}

// Takes over the result, which PQclear frees together with this object.
Result::Result(pg_result* r) : r_(r, &PQclear) {}
int Result::rows() const { return PQntuples(r_.get()); }
int Result::columns() const { return PQnfields(r_.get()); }
bool Result::is_null(int row, int column) const { return PQgetisnull(r_.get(), row, column); }
// The view points into the result's memory and must not outlive it. A null reads as an empty text,
// so only is_null tells the two apart, and number() throws for it.
std::string_view Result::value(int row, int column) const {
    return {PQgetvalue(r_.get(), row, column),
            static_cast<std::size_t>(PQgetlength(r_.get(), row, column))};
}
std::int64_t Result::number(int row, int column) const {
    const std::string_view v = value(row, column);
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size())
        throw Error("the server sent \"" + std::string(v) + "\" where a number belongs");
    return n;
}

Connection::Connection(const std::string& server) : server_(server) {
    // The server's texts come as UTF-8 whatever the environment says; the
    // rest of the settings are the connection string's, the service's or
    // libpq's environment's.
    const bool conninfo = is_conninfo(server);
    // The final 1 makes libpq expand dbname as a connection string. Keys after it override what
    // the string says, so UTF8 holds, while the fallback name counts only if no application name
    // is given.
    const char* keys[] = {conninfo ? "dbname" : "service", "fallback_application_name",
                          "client_encoding", nullptr};
    const char* values[] = {server.c_str(), "molvaran", "UTF8", nullptr};
    c_ = PQconnectdbParams(keys, values, conninfo ? 1 : 0);
    if (!c_) throw Error("out of memory for a connection");
    // A failed attempt still yields an object to be freed. Its message lives inside it, so the
    // text is copied before PQfinish.
    if (PQstatus(c_) != CONNECTION_OK) {
        std::string why = PQerrorMessage(c_);
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        PQfinish(c_);
        c_ = nullptr;
        throw Error(why.empty() ? "no connection to the server" : why);
    }
    // from_bytea_hex accepts only this form.
    exec("SET bytea_output TO hex");
    // The program's statements are short; compiling them (which the planner
    // does where it expects many rows, as from the log's entries) costs more
    // than it saves. A server without JIT knows no such setting.
    try {
        exec("SET jit TO off");
    } catch (const Error&) {
    }
}

bool Connection::lost() const { return lost_ || PQstatus(c_) != CONNECTION_OK; }

Connection::~Connection() {
    if (c_) PQfinish(c_);
}

// Owns r from here on: success passes it to Result, failure clears it. The message and the state
// are copied first because they point into r, which may be null when libpq could not make a
// result.
Result Connection::check(pg_result* r) {
    const ExecStatusType s = PQresultStatus(r);
    if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) return Result(r);
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    std::string why = r ? PQresultErrorMessage(r) : PQerrorMessage(c_);
    if (why.empty()) why = PQerrorMessage(c_);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    std::string sqlstate = state ? state : "";
    // An error the server reports carries an SQLSTATE. One without it arose in libpq itself and is
    // treated as a lost connection.
    if (sqlstate.empty()) lost_ = true;
    PQclear(r);
    throw Error(why, std::move(sqlstate));
}

Result Connection::exec(const char* sql) { return check(PQexec(c_, sql)); }

namespace {
std::vector<const char*> values_of(const std::vector<Param>& params) {
    std::vector<const char*> v;
    v.reserve(params.size());
    // An empty Param becomes a null pointer, which libpq sends as SQL NULL, not as an empty text.
    // The pointers are borrowed, so params must outlive the call.
    for (const Param& p : params) v.push_back(p ? p->c_str() : nullptr);
    return v;
}
}  // namespace

Result Connection::exec(const char* sql, const std::vector<Param>& params) {
    const std::vector<const char*> v = values_of(params);
    return check(
        PQexecParams(c_, sql, static_cast<int>(v.size()), nullptr, v.data(), nullptr, nullptr, 0));
}

void Connection::prepare(const char* name, const std::string& sql, int params) {
    check(PQprepare(c_, name, sql.c_str(), params, nullptr));
}

Result Connection::run_prepared(const char* name, const std::vector<Param>& params) {
    const std::vector<const char*> v = values_of(params);
    return check(
        PQexecPrepared(c_, name, static_cast<int>(v.size()), v.data(), nullptr, nullptr, 0));
}

void Connection::copy_out(const std::string& sql,
                          const std::function<void(std::string_view)>& line) {
    pg_result* started = PQexec(c_, sql.c_str());
    if (PQresultStatus(started) != PGRES_COPY_OUT) {
        // A statement that succeeds but is no COPY gets past check, and the next line refuses it.
        check(started);  // throws the server's reason
        throw Error("the server sent no rows for " + sql);
    }
    PQclear(started);
    std::exception_ptr failed;
    for (;;) {
        char* buf = nullptr;
        const int n = PQgetCopyData(c_, &buf, 0);
        if (n == -1) break;
        if (n < 0) {
            lost_ = true;
            std::string why = PQerrorMessage(c_);
            while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
            throw Error(why.empty() ? "the connection was lost" : why);
        }
        // The rest of the rows is read even after a row is refused, so that
        // the connection is ready for the next statement.
        if (!failed) {
            try {
                // The row's view is valid only during this call, as the buffer is freed right
                // after it.
                line({buf, static_cast<std::size_t>(n)});
            } catch (...) {
                failed = std::current_exception();
            }
        }
        PQfreemem(buf);
    }
    while (pg_result* r = PQgetResult(c_)) check(r);
    // Rethrown only once the results are drained; an error the server reports at the end is thrown
    // by check before this and takes precedence.
    if (failed) std::rethrow_exception(failed);
}

std::string Connection::shop_schema() {
    const Result r = exec("SELECT current_schema()");
    // current_schema() is null when no schema on the search path exists.
    if (r.rows() != 1 || r.is_null(0, 0))
        throw Error(
            "the connection's search_path names no schema that exists: create the shop's schema "
            "and name it in search_path (options=-csearch_path=SCHEMA)");
    return std::string(r.value(0, 0));
}

Transaction::Transaction(Connection& c, const char* begin) : c_(c) { c_.exec(begin); }

Transaction::~Transaction() {
    if (open_) {
        try {
            c_.exec("ROLLBACK");
        } catch (const Error&) {
            // The connection is gone: so is the transaction.
        }
    }
}

void Transaction::commit() {
    c_.exec("COMMIT");
    // Reached only if COMMIT did not throw; otherwise the destructor still tries a ROLLBACK.
    open_ = false;
}

}  // namespace server
