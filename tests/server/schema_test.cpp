// The shop's tables on the server: made from the shipped SQL, checked at
// connect, typed for other tools, and a desk's role without DDL.
#include "server/schema.h"

#include <gtest/gtest.h>

#include <string>

#include "server/connection.h"
#include "shop_fixture.h"

namespace {

using servertest::ShopTest;
using servertest::sql;

// The fixture adds nothing to its base but the suite's name. The schema starts without tables, so
// each test that needs them makes them itself.
class Schema : public ShopTest {};

TEST_F(Schema, IsMadeOnceAndCheckedAtConnect) {
    server::Connection c(shop());
    EXPECT_EQ(c.shop_schema(), schema_);
    // A schema without a shop reads as version 0 and is not an error here; check_schema is what
    // refuses it.
    EXPECT_EQ(server::schema_version_of(c), 0);
    // A try block instead of EXPECT_THROW, because the message is tested too: it must tell an
    // empty schema from one of the wrong version.
    try {
        server::check_schema(c);
        ADD_FAILURE() << "an empty schema passed the check";
    } catch (const server::Error& e) {
        EXPECT_NE(std::string(e.what()).find("holds no shop"), std::string::npos) << e.what();
    }
    server::migrate_schema(c);
    EXPECT_EQ(server::schema_version_of(c), server::schema_version);
    EXPECT_NO_THROW(server::check_schema(c));
    // A second migration finds nothing to do.
    EXPECT_NO_THROW(server::migrate_schema(c));
    // The version is kept in a single row, and the repeated migration must not add another.
    EXPECT_EQ(admin_sql("SELECT count(*) FROM schema_version"), "1");

    // A schema of a later version is refused, not touched.
    admin_sql("UPDATE schema_version SET version = version + 1");
    try {
        server::check_schema(c);
        ADD_FAILURE() << "a newer schema passed the check";
    } catch (const server::Error& e) {
        EXPECT_NE(std::string(e.what()).find("newer than this program's"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(admin_sql("SELECT version FROM schema_version"),
              std::to_string(server::schema_version + 1));
}

TEST_F(Schema, ConnectionNamesItsShopBySearchPath) {
    // A search_path that names no schema: the shop cannot be found.
    const std::string none = "host=" + server_->directory() +
                             " dbname=postgres user=" + pgtest::Server::superuser() +
                             " options='-csearch_path=no_such'";
    // PostgreSQL accepts a search_path whose schema does not exist, so connecting succeeds and the
    // error comes only when the shop's schema is asked for.
    server::Connection c(none);
    EXPECT_THROW(c.shop_schema(), server::Error);
    // No server at all: libpq's reason.
    try {
        // Here the constructor itself throws. No server listens in that directory, and libpq's
        // message names the socket path, which is why the test looks for "none" in it.
        server::Connection gone("host=" + server_->directory() + "/none dbname=postgres");
        ADD_FAILURE() << "connected to nothing";
    } catch (const server::Error& e) {
        EXPECT_NE(std::string(e.what()).find("none"), std::string::npos) << e.what();
    }
    // A service name comes from pg_service.conf.
    const std::string services = server_->directory() + "/pg_service.conf";
    {
        FILE* f = std::fopen(services.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(
            f, "[molvaran_test]\nhost=%s\ndbname=postgres\nuser=%s\noptions=-csearch_path=%s\n",
            server_->directory().c_str(), pgtest::Server::superuser(), schema_.c_str());
        // Closing writes out the buffered text; libpq opens the file by its path when the
        // connection is made and must find the section complete. The variable is set only around
        // that connection, so later ones in this process do not see it.
        std::fclose(f);
    }
    ::setenv("PGSERVICEFILE", services.c_str(), 1);
    server::Connection by_service("molvaran_test");
    ::unsetenv("PGSERVICEFILE");
    EXPECT_EQ(by_service.shop_schema(), schema_);
    // A bare word is not a connection string, which is how the constructor above came to take it
    // as a service name. The URI below is only classified, nothing connects to it.
    EXPECT_FALSE(server::is_conninfo("molvaran_test"));
    EXPECT_TRUE(server::is_conninfo("postgresql://host/db"));
}

TEST_F(Schema, ColumnsAreTypedForOtherTools) {
    server::Connection c(shop());
    server::migrate_schema(c);
    struct Case {
        const char* table;
        const char* column;
        const char* type;
    };
    // The names are those of information_schema, which reports "ARRAY" for an array of whatever
    // element type, so the elements' type is not tested here.
    const Case cases[] = {
        {"tovar", "type", "smallint"},
        {"tovar", "name", "text"},
        {"tovar", "price", "integer"},
        {"tovar", "products", "ARRAY"},
        {"zakaz", "price", "bigint"},
        {"zakaz", "delivery_at", "integer"},
        {"zakaz_tovar", "item_type", "smallint"},
        {"klient", "last_tovars", "ARRAY"},
        {"dostavka", "klient", "integer"},
        {"log", "seq", "bigint"},
        {"log", "rows", "jsonb"},
        {"mashine", "id", "bigint"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(admin_sql(std::string("SELECT data_type FROM information_schema.columns WHERE "
                                        "table_schema = current_schema() AND table_name = '") +
                            k.table + "' AND column_name = '" + k.column + "'"),
                  k.type)
            << k.table << "." << k.column;
    }
    // Values a field cannot hold are refused by the server itself.
    EXPECT_EQ(admin_sql("INSERT INTO zakaz (pos, customer, pizzeria, prev_index, mashine, "
                        "depart_at, phone, price, reserved, delivery_at) "
                        "VALUES (0, '', 0, 0, 0, 0, '', -1, 0, 0)"),
              "ERROR 23514");
    // 23514 is PostgreSQL's check_violation. PostgreSQL does not enforce a declared array length,
    // so a list of two products has to be stopped by a check and not by the column's type.
    EXPECT_EQ(admin_sql("INSERT INTO tovar (pos, type, name, short_name, price, pizzeria, "
                        "\"time\", products) VALUES (0, 1, 'x', 'x', 1, 0, 0, '{1,2}')"),
              "ERROR 23514");
    // The same row with the name 'a' is accepted in the desk role's test, so it is the name that
    // is refused here.
    EXPECT_EQ(admin_sql("INSERT INTO mashine (pos, name, delivery_time, reserved) "
                        "VALUES (0, 'ГАЗель-123', 30, -1)"),
              "ERROR 23514");
    // Two rows at one position are refused.
    EXPECT_EQ(admin_sql("INSERT INTO mashine (pos, name, delivery_time, reserved) "
                        "VALUES (0, 'a', 30, -1), (0, 'b', 30, -1)"),
              "ERROR 23505");
}

TEST_F(Schema, TheDeskRoleChangesRowsButNoTable) {
    {
        // The owner makes the tables first, as the desk's role has no right to.
        server::Connection c(shop());
        server::migrate_schema(c);
    }
    const std::string desk = "desk_of_" + schema_;
    // Roles belong to the whole server and not to a schema, so the schema's name is added to keep
    // them apart between tests. The rights come from membership in molvaran_desk, which must exist
    // by now.
    ASSERT_EQ(sql(admin_.get(), "CREATE ROLE " + desk + " LOGIN IN ROLE molvaran_desk"), "");
    server::Connection d(shop(desk));
    EXPECT_NO_THROW(server::check_schema(d));
    servertest::Conn c = servertest::connect(shop(desk));
    ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
    // What a desk does.
    EXPECT_EQ(sql(c.get(),
                  "INSERT INTO mashine (pos, name, delivery_time, reserved) "
                  "VALUES (0, 'a', 30, -1)"),
              "");
    EXPECT_EQ(sql(c.get(), "UPDATE mashine SET delivery_time = 40"), "");
    EXPECT_EQ(sql(c.get(), "INSERT INTO log (desk, operation, rows) VALUES ('d', 'x', '[]')"), "");
    EXPECT_EQ(sql(c.get(), "SELECT count(*) FROM log"), "1");
    EXPECT_EQ(sql(c.get(), "SELECT pg_advisory_xact_lock(1)"), "");
    // Deleting is allowed for vehicles but not for the log, as the list below shows: a desk may
    // add entries there but neither change nor remove them.
    EXPECT_EQ(sql(c.get(), "DELETE FROM mashine"), "");
    // What it may not.
    for (const char* forbidden : {
             "CREATE TABLE extra (x integer)",
             "DROP TABLE mashine",
             "ALTER TABLE mashine ADD COLUMN x integer",
             "TRUNCATE mashine",
             "UPDATE log SET desk = 'other'",
             "DELETE FROM log",
             "UPDATE schema_version SET version = 7",
             "CREATE INDEX ON zakaz (mashine)",
         }) {
        // Class 42 includes 42501, insufficient privilege, and rfind from position 0 tests the
        // beginning only. The class also holds syntax errors and unknown names, so a statement
        // added to the list must be one the owner could run.
        EXPECT_EQ(sql(c.get(), forbidden).rfind("ERROR 42", 0), 0u) << forbidden;
    }
    EXPECT_EQ(sql(c.get(), "SELECT version FROM schema_version"),
              std::to_string(server::schema_version));
    // The one entry inserted above is still there after the refused DELETE.
    EXPECT_EQ(sql(c.get(), "SELECT count(*) FROM log"), "1");
}

}  // namespace

namespace {

TEST_F(Schema, AShopOfVersionOneIsBroughtUpToDateByItsOwnerOnly) {
    // Running the first version's SQL alone leaves a shop that is older than the program expects.
    ASSERT_EQ(admin_sql(server::schema_sql(1)), "");
    const std::string desk = "desk_v1_" + schema_;
    ASSERT_EQ(sql(admin_.get(), "CREATE ROLE " + desk + " LOGIN IN ROLE molvaran_desk"), "");
    {
        server::Connection d(shop(desk));
        try {
            // For an older shop check_schema does the migration itself, which needs the owner's
            // rights; a desk gets an error that says who must do it.
            server::check_schema(d);
            ADD_FAILURE() << "a desk without DDL rights migrated the shop";
        } catch (const server::Error& e) {
            EXPECT_NE(std::string(e.what()).find("by the schema's owner"), std::string::npos)
                << e.what();
        }
    }
    // The failed attempt must leave the version at 1, or the owner's migration would start from
    // the wrong step.
    EXPECT_EQ(admin_sql("SELECT version FROM schema_version"), "1");
    server::Connection owner(shop());
    // The same call as the desk's, now with the rights to migrate. An empty schema is different:
    // there the check throws and makes nothing.
    EXPECT_NO_THROW(server::check_schema(owner));
    EXPECT_EQ(admin_sql("SELECT version FROM schema_version"),
              std::to_string(server::schema_version));
    // Version 2: the tokens of the desks' changes, one entry each.
    EXPECT_EQ(admin_sql("INSERT INTO log (desk, operation, rows, token) VALUES "
                        "('a', 'x', '[]', 't1'), ('b', 'x', '[]', 't1')"),
              "ERROR 23505");
    // With the version now current there is nothing to migrate, so the role that failed before
    // passes.
    server::Connection d(shop(desk));
    EXPECT_NO_THROW(server::check_schema(d));
}

}  // namespace
