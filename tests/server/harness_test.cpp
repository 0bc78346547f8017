// The scratch server of the tests: it answers on its socket only, as a
// user that is not root, and comes back after an immediate stop.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "tests/support/pg_server.h"

namespace {

using Conn = std::unique_ptr<PGconn, decltype(&PQfinish)>;

Conn connect(const std::string& conninfo) { return {PQconnectdb(conninfo.c_str()), &PQfinish}; }

std::string one_value(PGconn* c, const char* sql) {
    std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(c, sql), &PQclear);
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        return std::string("error: ") + PQerrorMessage(c);
    return PQntuples(r.get()) == 1 ? PQgetvalue(r.get(), 0, 0) : "no row";
}

TEST(ScratchServer, AnswersOnItsSocketOnlyAsAnUnprivilegedUser) {
    PGTEST_SERVER_OR_SKIP(server);
    Conn c = connect(server->conninfo());
    ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
    EXPECT_EQ(one_value(c.get(), "SELECT 6 * 7"), "42");
    EXPECT_EQ(one_value(c.get(), "SHOW listen_addresses"), "");
    EXPECT_EQ(one_value(c.get(), "SHOW unix_socket_directories"), server->directory());
    EXPECT_EQ(one_value(c.get(), "SHOW server_encoding"), "UTF8");

    // The data directory belongs to a user other than root.
    struct stat st {};
    ASSERT_EQ(::stat((server->directory() + "/data").c_str(), &st), 0);
    EXPECT_NE(st.st_uid, 0u);
    if (::geteuid() != 0) {
        EXPECT_EQ(st.st_uid, ::geteuid());
    }

    // Nothing answers by TCP on the default port of this cluster.
    Conn tcp = connect(
        "host=127.0.0.1 port=5432 user=molvaran_admin dbname=postgres "
        "connect_timeout=2");
    if (PQstatus(tcp.get()) == CONNECTION_OK) {
        EXPECT_NE(one_value(tcp.get(), "SHOW unix_socket_directories"), server->directory());
    }
}

TEST(ScratchServer, ComesBackAfterAnImmediateStop) {
    PGTEST_SERVER_OR_SKIP(server);
    {
        Conn c = connect(server->conninfo());
        ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
        ASSERT_EQ(one_value(c.get(), "SELECT count(*) FROM (SELECT pg_sleep(0)) s"), "1");
        ASSERT_TRUE(server->stop("immediate"));
        EXPECT_FALSE(server->running());
        // The open session is gone with the server.
        EXPECT_NE(one_value(c.get(), "SELECT 1"), "1");
    }
    ASSERT_TRUE(server->start()) << server->log();
    Conn again = connect(server->conninfo());
    ASSERT_EQ(PQstatus(again.get()), CONNECTION_OK) << PQerrorMessage(again.get());
    EXPECT_EQ(one_value(again.get(), "SELECT 1"), "1");
}

}  // namespace
