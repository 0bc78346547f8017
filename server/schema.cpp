/*
 * Reads the version number stored in the connection's schema and runs the numbered SQL texts one
 * after another until it matches this program's. check_schema decides from that number whether to
 * accept, upgrade or refuse. It hands only older, non-empty schemas to migrate_schema, which reads
 * the version again under a lock.
 */
#include "server/schema.h"

#include <libpq-fe.h>

namespace server {

int schema_version_of(Connection& c) {
    // to_regclass gives null for a missing table where a plain SELECT would fail and abort the
    // caller's open transaction.
    const Result t = c.exec("SELECT to_regclass(format('%I.schema_version', current_schema()))");
    if (t.rows() != 1 || t.is_null(0, 0)) return 0;
    const Result v = c.exec("SELECT max(version) FROM schema_version");
    if (v.rows() != 1 || v.is_null(0, 0)) return 0;
    return static_cast<int>(v.number(0, 0));
}

void migrate_schema(Connection& c) {
    // Inside a caller's transaction, commit and rollback are left to the caller, so push_dir's
    // tables and rows stand or fall together.
    const bool own = PQtransactionStatus(c.raw()) == PQTRANS_IDLE;
    if (own) c.exec("BEGIN");
    try {
        // One migration at a time in the whole database: two programs
        // migrating one schema at once would both find it old.
        c.exec("SELECT pg_advisory_xact_lock(5570290470417711104)");
        // Read after the lock is held, not passed in. From version 1 with target 3 this runs texts
        // 2 and 3; from 0, all three.
        for (int v = schema_version_of(c); v < schema_version; ++v) c.exec(schema_sql(v + 1));
        if (own) c.exec("COMMIT");
    } catch (...) {
        if (own) {
            try {
                // A failed rollback is swallowed so that the first error is the one rethrown.
                c.exec("ROLLBACK");
            } catch (const Error&) {
            }
        }
        throw;
    }
}

void check_schema(Connection& c) {
    const std::string schema = c.shop_schema();
    const int v = schema_version_of(c);
    if (v == schema_version) return;
    if (v > schema_version)
        throw Error("the shop's tables in schema " + schema + " are of version " +
                    std::to_string(v) + ", newer than this program's " +
                    std::to_string(schema_version) + ": update the program");
    if (v == 0)
        throw Error("schema " + schema +
                    " holds no shop: make its tables with shop-1.sql, or upload a shop into it "
                    "with molvaran-data push");
    try {
        migrate_schema(c);
    } catch (const Error& e) {
        // 42501 is PostgreSQL's insufficient_privilege; the new Error keeps that code for callers.
        if (e.sqlstate() == "42501")
            throw Error("the shop's tables in schema " + schema + " are of version " +
                            std::to_string(v) + " and must be brought to version " +
                            std::to_string(schema_version) +
                            " by the schema's owner (connect once as the owner): " + e.what(),
                        e.sqlstate());
        throw;
    }
}

}  // namespace server
