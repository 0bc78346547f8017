// One desk's changes: committed ones reach its tables and wake the others,
// refused or failed ones leave the tables and the server as they were.
#include "server/replica.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/select.h>
#include <sys/stat.h>

#include <cstring>
#include <sstream>
#include <string>

#include "server/connection.h"
#include "server/shop.h"
#include "shop_fixture.h"
#include "store/tables.h"
#include "tests/support/records.h"

namespace {

using namespace testing_support;

using store::TableId;

// The string is built from a pointer and a length, so zero bytes inside the record do not cut it
// short, and it holds its own copy once the local record is gone.
std::string vehicle_bytes(const char* name, int trip) {
    const store::mashine m = make_vehicle({.name = name, .delivery_time = trip});
    return {reinterpret_cast<const char*>(&m), sizeof m};
}

// Each test starts from a shop pushed from an empty directory, so no vehicle is there yet. A skip
// in the base SetUp returns only from that function, hence the second look at IsSkipped() before
// the server is used.
class Replica : public servertest::ShopTest {
protected:
    void SetUp() override {
        ShopTest::SetUp();
        if (IsSkipped()) return;
        const std::string dir = server_->directory() + "/" + schema_;
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        server::Connection c(shop());
        std::ostringstream out, err;
        ASSERT_EQ(server::push_dir(dir, c, out, err), 0) << err.str();
    }
};

TEST_F(Replica, ACommittedChangeReachesTheTablesAndWakesTheOtherDesks) {
    servertest::Conn listener = servertest::connect(shop());
    server::Connection c(shop());
    server::Replica r(c, "desk A");
    r.start();
    ASSERT_EQ(store::mashine_count(), 0u);
    // PostgreSQL notifies only sessions that were already listening when the change committed, so
    // this must come before the change. The quotes keep the channel's name from being folded to
    // lower case.
    ASSERT_EQ(servertest::sql(listener.get(), "LISTEN \"" + r.channel() + "\""), "");

    // Both vehicles go into one change: the tables gain two rows, but the log gains a single entry
    // that lists them both.
    ASSERT_TRUE(r.change("append", [](server::Plan& p) {
                     p.append(TableId::mashine, vehicle_bytes("V1", 30));
                     p.append(TableId::mashine, vehicle_bytes("V2", 40));
                 }).committed);
    ASSERT_EQ(store::mashine_count(), 2u);
    EXPECT_EQ(store::mashines[1].delivery_time, 40);
    EXPECT_EQ(r.ids(2).size(), 2u);
    EXPECT_EQ(admin_sql("SELECT string_agg(name || ':' || pos, ',' ORDER BY pos) FROM mashine"),
              "V1:0,V2:1");
    EXPECT_EQ(admin_sql("SELECT max(seq) FROM log"), std::to_string(r.seen()));
    EXPECT_EQ(admin_sql("SELECT desk || '/' || operation || '/' || jsonb_array_length(rows) "
                        "FROM log ORDER BY seq DESC LIMIT 1"),
              "desk A/append/2");

    // The other desks hear of it, with the entry's number.
    const int fd = PQsocket(listener.get());
    // PQnotifies looks only at input that libpq has already read. So the test waits for the
    // socket, reads with PQconsumeInput and then asks. After five seconds select returns 0 and the
    // test fails instead of hanging.
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval wait{5, 0};
    ASSERT_GT(::select(fd + 1, &set, nullptr, nullptr, &wait), 0) << "no notification";
    ASSERT_EQ(PQconsumeInput(listener.get()), 1);
    PGnotify* n = PQnotifies(listener.get());
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(std::string(n->relname), r.channel());
    // The payload is the entry's number and the table touched: for entry 7 it would be "7
    // mashine".
    EXPECT_EQ(std::string(n->extra), std::to_string(r.seen()) + " mashine");
    PQfreemem(n);
}

TEST_F(Replica, RowsBesideTheLogAreReadAnewAndARefusedChangeLeavesAllAsItWas) {
    server::Connection c(shop());
    server::Replica r(c, "desk A");
    r.start();
    ASSERT_TRUE(r.change("append", [](server::Plan& p) {
                     p.append(TableId::mashine, vehicle_bytes("V1", 30));
                 }).committed);
    const std::int64_t seen = r.seen();

    // The append comes before the refusal, so a row already planned has to be dropped too. A
    // refusal comes back in the result, unlike a server error, which is thrown.
    const auto refused = r.change("order", [](server::Plan& p) {
        p.append(TableId::mashine, vehicle_bytes("V9", 30));
        p.refuse("no");
    });
    EXPECT_FALSE(refused.committed);
    EXPECT_EQ(refused.refusal, "no");
    EXPECT_EQ(store::mashine_count(), 1u);
    EXPECT_EQ(r.seen(), seen);

    // A row written beside the log (by psql) holds the position that the
    // desk's next vehicle would take: the desk reads the shop anew and puts
    // its vehicles after that row.
    EXPECT_EQ(admin_sql("INSERT INTO mashine (pos, name, delivery_time, reserved) "
                        "VALUES (1, 'psql', 10, 0)"),
              "");
    ASSERT_TRUE(r.change("append", [](server::Plan& p) {
                     p.append(TableId::mashine, vehicle_bytes("V2", 40));
                     p.append(TableId::mashine, vehicle_bytes("V3", 50));
                 }).committed);
    EXPECT_EQ(admin_sql("SELECT string_agg(name || ':' || pos, ',' ORDER BY pos) FROM mashine"),
              "V1:0,psql:1,V2:2,V3:3");
    // Four, because the new reading also brought in the psql row, which this desk never appended.
    ASSERT_EQ(store::mashine_count(), 4u);
    EXPECT_EQ(std::string(store::mashines[1].name), "psql");

    // A change the server refuses leaves the tables and the log as they were.
    const std::int64_t before = r.seen();
    // The rows present have times 30, 10, 40 and 50, so the new check can be added. Below, V4 with
    // 40 would pass and V5 with 500 fails: a change applied by halves would show as a fifth
    // vehicle.
    EXPECT_EQ(admin_sql("ALTER TABLE mashine ADD CHECK (delivery_time < 100)"), "");
    EXPECT_THROW(r.change("append",
                          [](server::Plan& p) {
                              p.append(TableId::mashine, vehicle_bytes("V4", 40));
                              p.append(TableId::mashine, vehicle_bytes("V5", 500));
                          }),
                 server::Error);
    EXPECT_EQ(store::mashine_count(), 4u);
    EXPECT_EQ(r.seen(), before);
    EXPECT_EQ(admin_sql("SELECT count(*) FROM mashine"), "4");
    EXPECT_EQ(admin_sql("SELECT max(seq) FROM log"), std::to_string(before));
    // The connection serves the next change.
    EXPECT_TRUE(r.change("append", [](server::Plan& p) {
                     // The check still stands and 40 meets it. Had the failed change left its
                     // transaction open, PostgreSQL would refuse the statements of this one.
                     p.append(TableId::mashine, vehicle_bytes("V4", 40));
                 }).committed);
    EXPECT_EQ(store::mashine_count(), 5u);
}

}  // namespace
