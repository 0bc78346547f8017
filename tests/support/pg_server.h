// A scratch PostgreSQL server for the tests that need one: initdb in a
// temporary directory, the server listening on a Unix socket in that
// directory only (no TCP port), stopped and removed at the end.
//
// The server refuses to run as root, so under root (as in CI) the cluster
// belongs to the unprivileged user "nobody" (or MOLVARAN_PG_USER): the
// temporary directory is handed to that user, and initdb, pg_ctl and the
// server run under its ids. The test process itself connects as root
// through the socket, with trust authentication of the local socket.
//
// The server's programs are looked for in MOLVARAN_PG_BINDIR, then in
// /usr/lib/postgresql/<version>/bin (the newest) and /usr/bin. Where none
// is found, or the server cannot start, `unavailable()` says why and the
// test skips.
//
// A guardian process stops the server and removes its directory when the
// test program ends without doing so itself (killed, or crashed).
#pragma once

#include <string>
#include <vector>

namespace pgtest {

class Server {
public:
    Server() = default;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server();  // stops the server (immediately) and removes its directory

    // initdb and the first start. False, with unavailable() saying why,
    // when it cannot be done.
    bool start_new();
    const std::string& unavailable() const { return why_; }

    // Starts the stopped server again on the same data directory.
    bool start();
    // pg_ctl stop: "fast" ends the sessions and shuts down cleanly,
    // "immediate" ends the server as a crash would.
    bool stop(const char* mode = "fast");
    bool running() const { return running_; }

    // The directory of the socket (and of the cluster).
    const std::string& directory() const { return dir_; }
    // A libpq connection string for the superuser on database `db`.
    std::string conninfo(const std::string& db = "postgres") const;
    // The name of the bootstrap superuser.
    static const char* superuser() { return "molvaran_admin"; }

    // The server's log so far, for a failure's message.
    std::string log() const;

private:
    // Runs one of the server's programs as the cluster's user, waits for it;
    // its output goes to `output_file`. Returns the exit status, or -1.
    int run(const std::string& program, const std::vector<std::string>& args,
            const std::string& output_file);

    std::string bindir_;
    std::string dir_;
    std::string why_;
    unsigned uid_ = 0;  // the cluster's user when we are root
    unsigned gid_ = 0;
    bool switch_user_ = false;
    bool running_ = false;
    int guard_ = -1;  // write end of the pipe the guardian waits on
};

// One server for the whole test program, started at first use and stopped
// when the program ends. Null, after a note on standard error, when none can
// be had; unavailable_reason() says why.
Server* shared_server();
const std::string& unavailable_reason();

}  // namespace pgtest

// Skips the current test when no server can be had.
#define PGTEST_SERVER_OR_SKIP(var)                                                  \
    ::pgtest::Server* var = ::pgtest::shared_server();                              \
    if (!var) {                                                                     \
        GTEST_SKIP() << "no PostgreSQL server: " << ::pgtest::unavailable_reason(); \
    }
