// The shop's tables on the server and their versions. The shipped SQL
// (server/sql/shop-N.sql) is the schema; the program holds the same texts.
// shop-1.sql makes the tables of version 1 in an empty schema, and each
// later file moves a schema of the version before it one version on.
#pragma once

#include <string>

#include "server/connection.h"

namespace server {

// The version of the shop's tables this program works with.
inline constexpr int schema_version = 3;

// The text of shop-N.sql, for N from 1 to schema_version.
const char* schema_sql(int version);

// The version of the shop's tables in the connection's schema: 0 when it
// holds none (no table schema_version).
int schema_version_of(Connection& c);

// The check at connect: a schema of this program's version is fine; an older
// one is brought up to date in one transaction when the connection's role
// may (as the schema's owner), and otherwise refused; a newer one, or one
// that holds no shop, is refused. Throws Error with the reason.
void check_schema(Connection& c);

// Makes the shop's tables in the connection's schema, which holds none yet,
// or brings older ones up to date; all in the current transaction (the
// caller's, or one of its own). Needs the rights of the schema's owner.
void migrate_schema(Connection& c);

}  // namespace server
