/*
 * Queues a shop's changes behind an advisory lock and names its notification channel, both by
 * schema.
 */
#include "server/lock.h"

namespace server {

void lock_shop(Connection& c) {
    c.exec(
        "SELECT pg_advisory_xact_lock((1297044566::bigint << 32) | oid::bigint) "
        "FROM pg_namespace WHERE nspname = current_schema()");
}

std::string shop_channel(const std::string& schema) { return "molvaran:" + schema; }

}  // namespace server
