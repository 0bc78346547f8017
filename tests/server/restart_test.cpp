// The connection lost under a desk's feet. The server stopped with
// `pg_ctl stop -m immediate` while three desk processes submit orders, and
// started again: every order a desk was told is accepted is on the server
// once, no order is there twice, and the desks reconnect by themselves. A
// commit whose answer is lost (the connection cut right after the server
// committed, or the server's session ended during the commit) is looked up
// by its token: the order is there exactly once.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "scratch_shop.h"
#include "server/connection.h"
#include "server/desk.h"
#include "server/shop.h"
#include "store/tables.h"
#include "tests/support/records.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Outcome = server::Desk::Outcome;

using servertest::read_file;
using servertest::table_bytes;

// One order of `customer`, on vehicle `m`.
std::function<void(server::Plan&)> order_of(const std::string& customer, int m) {
    return [customer, m](server::Plan& p) {
        const auto k = static_cast<std::int32_t>(store::zakaz_count());
        p.order(make_order({.customer = customer, .prev_index = k - 1, .mashine = m}),
                {make_line({.item = store::tovars[0], .count = 1, .zakaz = k})},
                store::no_details(), {});
    };
}

// The customers of the server's orders, with how often each is there; the
// orders must have one line each, at their positions.
std::map<std::string, int> orders_on(server::Connection& c, std::string& why) {
    const server::ShopSnapshot s = server::read_shop(c);
    const auto zs = servertest::records_of<store::zakaz>(s.tables[3].bytes);
    const auto ls = servertest::records_of<store::zakaz_tovar>(s.tables[5].bytes);
    std::map<std::string, int> on;
    for (const store::zakaz& z : zs) ++on[codec::cp1251_to_utf8(codec::text_of(z.customer))];
    if (ls.size() != zs.size()) why = "not one line per order";
    for (std::size_t i = 0; i < ls.size() && why.empty(); ++i)
        if (ls[i].zakaz != static_cast<std::int32_t>(i)) why = "a line of another order";
    return on;
}

class Restart : public servertest::ScratchShopTest {
protected:
    void SetUp() override {
        ScratchShopTest::SetUp();
        if (IsSkipped()) return;
        put_plain_shop();
        push();
    }

    // The shop with commits that wait for the server's WAL: what a desk is
    // told is committed survives the server's crash.
    std::string durable_shop(const std::string& host) const {
        return "host=" + host + " dbname=postgres user=" + ::pgtest::Server::superuser() +
               " options='-csearch_path=" + schema_ + " -csynchronous_commit=on'";
    }
};

TEST_F(Restart, OrdersAcceptedBeforeAnImmediateStopAreThereOnceAndTheDesksReconnect) {
    constexpr int desks = 3;
    constexpr int orders = 120;
    std::vector<pid_t> children;
    for (int n = 0; n < desks; ++n) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid > 0) {
            children.push_back(pid);
            continue;
        }
        int status = 0;
        try {
            server::Desk d(durable_shop(server_->directory()), "desk " + std::to_string(n));
            d.set_resolve_wait(std::chrono::seconds(30));
            // The server may be down at the start too.
            for (int tries = 0;; ++tries) {
                try {
                    d.start();
                    break;
                } catch (const server::Error&) {
                    if (tries > 300) throw;
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            }
            std::ofstream accepted(work_ + "/accepted-" + std::to_string(n));
            int offline = 0;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            for (int i = 0; i < orders; ++i) {
                const std::string customer = "r" + std::to_string(n) + "-" + std::to_string(i);
                // The pending order stays until the server takes it.
                for (;;) {
                    const server::Desk::Result r = d.commit("order", order_of(customer, i % 5));
                    if (r.outcome == Outcome::committed) break;
                    if (r.outcome == Outcome::refused)
                        throw std::runtime_error("refused: " + r.message);
                    ++offline;
                    if (std::chrono::steady_clock::now() > until)
                        throw std::runtime_error("never reconnected: " + r.message);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                accepted << customer << "\n" << std::flush;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            // Once every desk is done, each catches up.
            std::ofstream(work_ + "/done-" + std::to_string(n)).close();
            for (int k = 0; k < desks; ++k)
                while (!fs::exists(work_ + "/done-" + std::to_string(k)))
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            while (d.catch_up().outcome != Outcome::committed)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::ofstream(work_ + "/offline-" + std::to_string(n)) << offline;
            std::ofstream(work_ + "/tables-" + std::to_string(n), std::ios::binary)
                << table_bytes(store::zakazs) << table_bytes(store::zakaz_tovars);
        } catch (const std::exception& e) {
            std::ofstream(work_ + "/error-" + std::to_string(n)) << e.what();
            std::ofstream(work_ + "/done-" + std::to_string(n)).close();
            status = 1;
        }
        std::fflush(nullptr);
        ::_exit(status);
    }

    // Three crashes of the server while the desks submit.
    for (int k = 0; k < 3; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + 150 * k));
        ASSERT_TRUE(server_->stop("immediate")) << server_->log();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(server_->start()) << server_->log();
    }
    ASSERT_NO_FATAL_FAILURE(expect_desks_ended(children));

    server::Connection c(shop());
    std::string why;
    const std::map<std::string, int> on = orders_on(c, why);
    EXPECT_EQ(why, "");
    // Every desk took all its orders, each exactly once, and had to
    // reconnect on the way.
    std::size_t accepted = 0;
    int offline = 0;
    for (int n = 0; n < desks; ++n) {
        std::istringstream in(read_file(work_ + "/accepted-" + std::to_string(n)));
        for (std::string name; std::getline(in, name); ++accepted) {
            const auto it = on.find(name);
            EXPECT_TRUE(it != on.end() && it->second == 1) << name;
        }
        offline += std::atoi(read_file(work_ + "/offline-" + std::to_string(n)).c_str());
    }
    EXPECT_EQ(accepted, static_cast<std::size_t>(desks * orders));
    EXPECT_EQ(on.size(), accepted);
    for (const auto& [name, count] : on) EXPECT_EQ(count, 1) << name;
    EXPECT_GT(offline, 0) << "no desk met the stopped server";
    const server::ShopSnapshot s = server::read_shop(c);
    for (int n = 0; n < desks; ++n)
        EXPECT_TRUE(read_file(work_ + "/tables-" + std::to_string(n)) ==
                    s.tables[3].bytes + s.tables[5].bytes)
            << "desk " << n << " holds other tables than the server";
}

// A Unix-socket relay between a desk and the server that cuts the
// connection once, right where the server answers a COMMIT (which it has
// then made): the answer never reaches the desk.
class CuttingRelay {
public:
    CuttingRelay(std::string server_dir, std::string dir)
        : server_dir_(std::move(server_dir)), dir_(std::move(dir)) {
        fs::create_directories(dir_);
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::string path = dir_ + "/.s.PGSQL.5432";
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        ok_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              ::listen(listener_, 8) == 0;
        thread_ = std::thread([this] { run(); });
    }
    ~CuttingRelay() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    bool ok() const { return ok_; }
    void arm() { armed_ = true; }
    int cuts() const { return cuts_; }

private:
    int to_server() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::string path = server_dir_ + "/.s.PGSQL.5432";
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    void run() {
        // CommandComplete "COMMIT": 'C', its length (4 + 7), the tag.
        static const std::string commit_done(
            "C\0\0\0\x0b"
            "COMMIT\0",
            12);
        while (!stop_) {
            pollfd l{listener_, POLLIN, 0};
            if (::poll(&l, 1, 50) <= 0) continue;
            const int desk = ::accept(listener_, nullptr, nullptr);
            const int db = to_server();
            if (desk < 0 || db < 0) {
                if (desk >= 0) ::close(desk);
                continue;
            }
            char buf[65536];
            for (bool open = true; open && !stop_;) {
                pollfd p[2] = {{desk, POLLIN, 0}, {db, POLLIN, 0}};
                if (::poll(p, 2, 50) <= 0) continue;
                for (int side = 0; side < 2 && open; ++side) {
                    if (!(p[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                    const ssize_t n = ::read(p[side].fd, buf, sizeof buf);
                    if (n <= 0) {
                        open = false;
                        break;
                    }
                    if (side == 1 && armed_ &&
                        std::string_view(buf, static_cast<std::size_t>(n)).find(commit_done) !=
                            std::string_view::npos) {
                        armed_ = false;
                        ++cuts_;
                        open = false;
                        break;
                    }
                    const int to = side == 0 ? db : desk;
                    for (ssize_t done = 0; done < n;) {
                        const ssize_t w =
                            ::write(to, buf + done, static_cast<std::size_t>(n - done));
                        if (w <= 0) {
                            open = false;
                            break;
                        }
                        done += w;
                    }
                }
            }
            ::close(desk);
            ::close(db);
        }
    }

    std::string server_dir_, dir_;
    int listener_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false}, armed_{false};
    std::atomic<int> cuts_{0};
    std::thread thread_;
};

TEST_F(Restart, ACommitWhoseAnswerIsLostIsThereOnceAfterAll) {
    CuttingRelay relay(server_->directory(), work_ + "/relay");
    ASSERT_TRUE(relay.ok());
    server::Desk d(durable_shop(work_ + "/relay"), "desk");
    d.start();
    ASSERT_EQ(d.commit("order", order_of("before", 0)).outcome, Outcome::committed);

    // The server commits, its answer is lost: the desk finds the entry by
    // its token and says committed, without making the order again.
    relay.arm();
    const server::Desk::Result cut = d.commit("order", order_of("cut", 1));
    EXPECT_EQ(relay.cuts(), 1);
    EXPECT_EQ(cut.outcome, Outcome::committed) << cut.message;
    server::Connection c(shop());
    std::string why;
    auto on = orders_on(c, why);
    EXPECT_EQ(why, "");
    EXPECT_EQ(on["cut"], 1);
    EXPECT_EQ(store::zakaz_count(), 2u);

    // The server's session ends during the commit, which is then not made:
    // the desk finds no entry of its token and makes the order once more.
    ASSERT_EQ(admin_sql("CREATE SEQUENCE ends"), "");
    ASSERT_EQ(
        admin_sql("CREATE FUNCTION end_once() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                  "IF nextval('ends') = 1 THEN PERFORM pg_terminate_backend(pg_backend_pid()); "
                  "PERFORM pg_sleep(5); END IF; RETURN NULL; END $$"),
        "");
    ASSERT_EQ(admin_sql("CREATE CONSTRAINT TRIGGER end_at_commit AFTER INSERT ON log "
                        "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION end_once()"),
              "");
    const server::Desk::Result ended = d.commit("order", order_of("ended", 2));
    EXPECT_EQ(ended.outcome, Outcome::committed) << ended.message;
    EXPECT_EQ(admin_sql("SELECT last_value FROM ends"), "2");
    on = orders_on(c, why);
    EXPECT_EQ(why, "");
    EXPECT_EQ(on["ended"], 1);
    EXPECT_EQ(on.size(), 3u);
    EXPECT_EQ(store::zakaz_count(), 3u);
    const server::ShopSnapshot s = server::read_shop(c);
    EXPECT_TRUE(table_bytes(store::zakazs) == s.tables[3].bytes);
    EXPECT_TRUE(table_bytes(store::zakaz_tovars) == s.tables[5].bytes);
}

}  // namespace
