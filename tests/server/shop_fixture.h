// A fresh schema on the scratch server for each test, and libpq for the
// test's own look at the server's tables.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pg_server.h"

namespace servertest {

using Conn = std::unique_ptr<PGconn, decltype(&PQfinish)>;

inline Conn connect(const std::string& conninfo) {
    return {PQconnectdb(conninfo.c_str()), &PQfinish};
}

// Runs one statement; the first value of its first row, or "ERROR sqlstate".
inline std::string sql(PGconn* c, const std::string& text) {
    std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(c, text.c_str()), &PQclear);
    const ExecStatusType s = PQresultStatus(r.get());
    if (s == PGRES_COMMAND_OK) return "";
    if (s != PGRES_TUPLES_OK) {
        const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
        return std::string("ERROR ") + (state ? state : "?");
    }
    if (PQntuples(r.get()) == 0) return "no row";
    return PQgetisnull(r.get(), 0, 0) ? "NULL" : PQgetvalue(r.get(), 0, 0);
}

// The records held in `bytes`, back to back.
template <class R>
std::vector<R> records_of(const std::string& bytes) {
    std::vector<R> rs(bytes.size() / sizeof(R));
    if (!rs.empty())
        std::memcpy(static_cast<void*>(rs.data()), bytes.data(), rs.size() * sizeof(R));
    return rs;
}

// The bytes of one record.
template <class R>
std::string bytes_of(const R& r) {
    return {reinterpret_cast<const char*>(&r), sizeof r};
}

// The bytes of a table's records, as its file holds them.
template <class T>
std::string table_bytes(const T& t) {
    return {reinterpret_cast<const char*>(t.data()), t.count() * sizeof *t.data()};
}

// A file's bytes; "" for a file that cannot be read.
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs `body` in a child process, as another desk; its complaint ("" for
// none, an exception's message for one thrown) goes into DIR/error-PID.
inline pid_t run_child(const std::string& dir, const std::function<std::string()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::string why;
        try {
            why = body();
        } catch (const std::exception& e) {
            why = e.what();
        }
        if (!why.empty()) std::ofstream(dir + "/error-" + std::to_string(::getpid())) << why;
        std::fflush(nullptr);
        ::_exit(why.empty() ? 0 : 1);
    }
    return pid;
}

// Waits for the child of run_child: "" when it ended without a complaint,
// else the complaint.
inline std::string child_result(const std::string& dir, pid_t pid) {
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return "no child";
    if (!WIFEXITED(status)) return "the child desk died";
    return WEXITSTATUS(status) == 0 ? ""
                                    : read_file(dir + "/error-" + std::to_string(pid)) + " (child)";
}

class ShopTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = ::pgtest::shared_server();
        if (!server_) GTEST_SKIP() << "no PostgreSQL server: " << ::pgtest::unavailable_reason();
        static std::atomic<int> next{0};
        schema_ = "shop_" + std::to_string(++next);
        admin_ = connect(server_->conninfo());
        ASSERT_EQ(PQstatus(admin_.get()), CONNECTION_OK) << PQerrorMessage(admin_.get());
        ASSERT_EQ(sql(admin_.get(), "CREATE SCHEMA " + schema_), "");
    }

    // The shop's schema for a role: a connection string whose search_path
    // names it.
    std::string shop(const std::string& user = ::pgtest::Server::superuser()) const {
        return "host=" + server_->directory() + " dbname=postgres user=" + user +
               " options='-csearch_path=" + schema_ + "'";
    }
    // Whether the server ends, within 30 s, every backend that `which` (a
    // condition on pg_stat_activity) picks. A transaction that a killed
    // client left behind is over, committed or not, once its backend is
    // gone: a COMMIT the client sent before it died may still be taken.
    bool backends_gone(const std::string& which) const {
        const Conn watch = connect(server_->conninfo());
        for (int i = 0; i < 3000; ++i) {
            if (sql(watch.get(), "SELECT 1 FROM pg_stat_activity WHERE " + which) == "no row")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // A statement as the superuser in the shop's schema.
    std::string admin_sql(const std::string& text) {
        sql(admin_.get(), "SET search_path TO " + schema_);
        return sql(admin_.get(), text);
    }

    ::pgtest::Server* server_ = nullptr;
    std::string schema_;
    Conn admin_{nullptr, &PQfinish};
};

}  // namespace servertest
