// One connection to the shop's PostgreSQL server, over libpq.
//
// The server is named as libpq names it: a connection string
// ("host=db.example dbname=shops sslmode=verify-full", or a
// postgresql:// URI) or the name of a service of pg_service.conf. Passwords
// are never held here: libpq takes them from ~/.pgpass (PGPASSFILE) or the
// service file, and sslmode and the other TLS settings are libpq's too.
// The shop is the schema that the connection's search_path names first
// (options=-csearch_path=shop1).
//
// Every statement that carries values sends them as parameters; the texts of
// the statements are the program's own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace server {

// A failure of the connection or of a statement; what() is libpq's or the
// server's message, for the operator.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& what, std::string sqlstate = {})
        : std::runtime_error(what), sqlstate_(std::move(sqlstate)) {}
    // The SQLSTATE of a statement's failure ("42501" for a missing right),
    // empty for a failure of the connection.
    const std::string& sqlstate() const { return sqlstate_; }

private:
    std::string sqlstate_;
};

// The result of one statement: rows of text values (bytea as \x hex).
class Result {
public:
    explicit Result(pg_result* r);
    int rows() const;
    int columns() const;
    bool is_null(int row, int column) const;
    std::string_view value(int row, int column) const;
    std::int64_t number(int row, int column) const;  // throws Error when not a number

private:
    std::shared_ptr<pg_result> r_;
};

// A parameter: its text form, or null.
using Param = std::optional<std::string>;

class Connection {
public:
    // `server` is a connection string, a URI or a service name. Throws Error
    // when no connection can be made.
    explicit Connection(const std::string& server);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A statement without values (the program's fixed texts, such as the
    // shop's schema file, which may hold several statements).
    Result exec(const char* sql);
    // A statement with its values as parameters $1, $2, ...
    Result exec(const char* sql, const std::vector<Param>& params);

    // A statement prepared once under `name` and run with parameters.
    void prepare(const char* name, const std::string& sql, int params);
    Result run_prepared(const char* name, const std::vector<Param>& params);

    // COPY ... TO STDOUT: `line` gets the data in the pieces the server
    // sends it in (in the text format each row's line with its end of line;
    // in the binary format a row each, the header with the first).
    void copy_out(const std::string& sql, const std::function<void(std::string_view)>& line);

    // The shop's schema: the first schema of search_path that exists.
    // Throws Error when there is none.
    std::string shop_schema();

    pg_conn* raw() { return c_; }

    // The server as it was named, for another connection to the same shop.
    const std::string& server() const { return server_; }

    // Whether the connection is gone: libpq says so, or a statement failed
    // without an SQLSTATE (the server ended the session, the socket closed)
    // before libpq noticed. A lost connection stays lost; make a new one.
    bool lost() const;

private:
    Result check(pg_result* r);
    pg_conn* c_ = nullptr;
    bool lost_ = false;
    std::string server_;
};

// Whether `server` is a connection string or URI rather than a service name.
bool is_conninfo(std::string_view server);

// Begins a transaction and rolls it back unless commit() was called.
class Transaction {
public:
    explicit Transaction(Connection& c, const char* begin = "BEGIN");
    ~Transaction();
    void commit();

private:
    Connection& c_;
    bool open_ = true;
};

}  // namespace server
