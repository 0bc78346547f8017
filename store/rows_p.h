// The writable records of a table, for the store's own sources only: every
// change made through them must run the change hooks first
// (records_will_change) and clear the file bookkeeping (mark_changed) as the
// store's operations do.
#pragma once

#include "store/tables.h"

namespace store {

struct TableRows {
    template <class R>
    static typename Table<R>::storage_type& of(Table<R>& table) {
        return table.rows_;
    }
    // The records the table stands for past those it holds.
    template <class R>
    static std::uint32_t& implied_of(Table<R>& table) {
        return table.implied_;
    }
};

}  // namespace store
