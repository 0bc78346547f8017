// The steps of a plan (server/desk.h), for the replica that performs them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/desk.h"
#include "store/records.h"
#include "store/tables.h"

namespace server {

struct Plan::Step {
    enum class Kind { append, edit, remove, order, change };
    Kind kind = Kind::append;
    store::TableId table = store::TableId::tovar;
    std::int32_t position = -1;  // edit, remove; the order's for change
    std::string record;          // append, edit
    // order, change
    store::zakaz order{};
    std::vector<store::zakaz_tovar> lines;
    store::dostavka details{};
    store::CustomerChange customer;
};

}  // namespace server
