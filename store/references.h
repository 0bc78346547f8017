// Removing records while keeping the references of the other tables right.
//
// Records name one another by position (a 1-based number for the pizzeria of
// goods and products). Removing the record at position k moves every later
// record of its table one position down, so every reference to a later record
// moves down by one with it, and every reference to the removed record
// becomes "none": -1 for a position, 0 for a 1-based pizzeria number. A
// reference that named no record before the removal (negative, or past the
// end of its table) is left as it is.
//
// Each function removes the record at position k of its table and returns
// true, or does nothing and returns false when k is not a position in the
// table. Each one is a single pass over every table it touches.
#pragma once

#include <cstdint>
#include <functional>

namespace store {

// An order. Its order lines and its delivery details are removed with it;
// the lines of later orders follow their order down.
bool remove_order(std::int32_t k);

// A goods record: order lines and the customers' last orders naming it
// follow. The goods copy held inside an order line is never touched.
bool remove_tovar(std::int32_t k);

// A vehicle: the orders assigned to it follow.
bool remove_mashine(std::int32_t k);

// A pizzeria: the orders and the customers' last orders (by position), the
// goods and the products (by number) that name it follow.
bool remove_pizzeria(std::int32_t k);

// A customer of the book: the delivery details that name it follow.
bool remove_klient(std::int32_t k);

// A product: the product slots of the goods follow. A slot that named the
// removed product is dropped and the slots after it move up one place, the
// last slot becoming -1, so the used slots of a goods record stay first.
bool remove_product(std::int32_t k);

// Holders of product positions outside the tables (a window's choice that is
// not stored yet) follow a removal too: every hook added here runs at the end
// of a successful remove_product, after the tables have followed, with the
// removed position and the product count before the removal. Hooks run in the
// order they were added.
using RemovalHook = std::function<void(std::int32_t k, std::uint32_t old_count)>;

class RemovalHookList;  // the hooks of one kind of removal

// A hook's registration. The hook runs until its subscription is destroyed
// or reset, so a window that holds its subscriptions as members is never
// called after it is gone. A hook may add and end subscriptions while the
// hooks run: a hook whose subscription ended is not called after that, and
// one added then first runs at the next removal.
class RemovalSubscription {
public:
    RemovalSubscription() = default;  // holds no hook
    RemovalSubscription(RemovalSubscription&& other) noexcept;
    RemovalSubscription& operator=(RemovalSubscription&& other) noexcept;
    RemovalSubscription(const RemovalSubscription&) = delete;
    RemovalSubscription& operator=(const RemovalSubscription&) = delete;
    ~RemovalSubscription();

    // Removes the hook now; the subscription then holds none.
    void reset();
    bool active() const { return list_ != nullptr; }

private:
    friend class RemovalHookList;
    RemovalSubscription(RemovalHookList* list, std::uint64_t id) : list_(list), id_(id) {}

    RemovalHookList* list_ = nullptr;
    std::uint64_t id_ = 0;
};

[[nodiscard]] RemovalSubscription add_product_removal_hook(RemovalHook hook);
// The same for goods and pizzerias: the hooks run at the end of a successful
// remove_tovar or remove_pizzeria.
[[nodiscard]] RemovalSubscription add_tovar_removal_hook(RemovalHook hook);
[[nodiscard]] RemovalSubscription add_pizzeria_removal_hook(RemovalHook hook);

// Hooks that run just before records already in a table change in place or
// go: a load that replaces a table, a release, a removal, an edit through
// edit_record. Appending records runs none. Whoever keeps something drawn from
// the records without a copy of them (a view whose texts are made when they
// are drawn) takes what it needs here. A hook may throw (std::bad_alloc); the
// change then does not happen.
using ChangeHook = std::function<void()>;
[[nodiscard]] RemovalSubscription add_records_change_hook(ChangeHook hook);
// Runs the change hooks; the store's changing operations call it first.
void records_will_change();

// The reference steps themselves, for a table of `old_count` records from
// which position k was removed.
std::int32_t follow_position(std::int32_t ref, std::int32_t k, std::uint32_t old_count);
std::int32_t follow_number(std::int32_t number, std::int32_t k, std::uint32_t old_count);

}  // namespace store
