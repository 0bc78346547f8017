// The shop's own lock and its desks' channel, for every program that changes
// a shop's tables: the desks, push and close-day.
#pragma once

#include <string>

#include "server/connection.h"

namespace server {

// Takes the shop's advisory lock for the rest of the current transaction:
// every change of the shop's tables holds it to its transaction's end, so
// that changes are made one after another. The key is the oid of the
// connection's schema under a tag of the program's own. Throws Error.
void lock_shop(Connection& c);

// The channel on which the desks of the shop in `schema` are woken.
std::string shop_channel(const std::string& schema);

}  // namespace server
