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

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "store/records.h"

namespace store {

// The reference graph: every field that names a record of a table. The
// removals below, the windows' choices that follow them and the data tool's
// check all read it from here.

// How a field counts the records of its target: by position from 0, or by
// number from 1. A removed record leaves the mark "none" behind: -1 for a
// position, 0 for a number.
enum class Numbering : std::uint8_t { position, number };

// What removing the named record does to the record that holds the field.
enum class OnRemoval : std::uint8_t {
    follow,         // the field follows (see follow_position, follow_number)
    drop_slot,      // the slot is dropped, the slots after it move up one place
    remove_holder,  // the holder is removed with the named record
};

struct Reference {
    TableId holder;      // the table whose records hold the field
    const char* field;   // the field's name, as the data tool's columns call it
    std::size_t offset;  // of the first int32 slot in the holder's record
    int slot_count;      // consecutive int32 slots: 1, or product_slots
    TableId target;      // the table it names records of
    Numbering numbering;
    bool none_allowed;  // whether "none" is a stored value that names nothing on purpose
    OnRemoval on_removal;

    constexpr std::int32_t none() const { return numbering == Numbering::number ? 0 : -1; }
    constexpr std::int32_t first() const { return numbering == Numbering::number ? 1 : 0; }
};

namespace refs {
inline constexpr Reference tovar_pizzeria{
    .holder = TableId::tovar,
    .field = "pizzeria",
    .offset = offsetof(tovar, pizzeria),
    .slot_count = 1,
    .target = TableId::pizzeria,
    .numbering = Numbering::number,
    .none_allowed = true,
    .on_removal = OnRemoval::follow,
};
inline constexpr Reference tovar_products{
    .holder = TableId::tovar,
    .field = "products",
    .offset = offsetof(tovar, products),
    .slot_count = product_slots,
    .target = TableId::product,
    .numbering = Numbering::position,
    .none_allowed = true,
    .on_removal = OnRemoval::drop_slot,
};
// -1 is what an order without a pizzeria holds.
inline constexpr Reference zakaz_pizzeria{
    .holder = TableId::zakaz,
    .field = "pizzeria",
    .offset = offsetof(zakaz, pizzeria),
    .slot_count = 1,
    .target = TableId::pizzeria,
    .numbering = Numbering::position,
    .none_allowed = true,
    .on_removal = OnRemoval::follow,
};
inline constexpr Reference zakaz_mashine{
    .holder = TableId::zakaz,
    .field = "mashine",
    .offset = offsetof(zakaz, mashine),
    .slot_count = 1,
    .target = TableId::mashine,
    .numbering = Numbering::position,
    .none_allowed = false,
    .on_removal = OnRemoval::follow,
};
inline constexpr Reference product_pizzeria{
    .holder = TableId::product,
    .field = "pizzeria",
    .offset = offsetof(product, pizzeria),
    .slot_count = 1,
    .target = TableId::pizzeria,
    .numbering = Numbering::number,
    .none_allowed = true,
    .on_removal = OnRemoval::follow,
};
// The goods copy in an order line's `item` is a snapshot and names nothing.
inline constexpr Reference zakaz_tovar_zakaz{
    .holder = TableId::zakaz_tovar,
    .field = "zakaz",
    .offset = offsetof(zakaz_tovar, zakaz),
    .slot_count = 1,
    .target = TableId::zakaz,
    .numbering = Numbering::position,
    .none_allowed = false,
    .on_removal = OnRemoval::remove_holder,
};
inline constexpr Reference zakaz_tovar_tovar{
    .holder = TableId::zakaz_tovar,
    .field = "tovar",
    .offset = offsetof(zakaz_tovar, tovar),
    .slot_count = 1,
    .target = TableId::tovar,
    .numbering = Numbering::position,
    .none_allowed = false,
    .on_removal = OnRemoval::follow,
};
// A customer's last order: its pizzeria and its goods, -1 for none.
inline constexpr Reference klient_last_pizzeria{
    .holder = TableId::klient,
    .field = "last_pizzeria",
    .offset = offsetof(klient, last_pizzeria),
    .slot_count = 1,
    .target = TableId::pizzeria,
    .numbering = Numbering::position,
    .none_allowed = true,
    .on_removal = OnRemoval::follow,
};
inline constexpr Reference klient_last_tovars{
    .holder = TableId::klient,
    .field = "last_tovars",
    .offset = offsetof(klient, last_tovars),
    .slot_count = order_entries,
    .target = TableId::tovar,
    .numbering = Numbering::position,
    .none_allowed = true,
    .on_removal = OnRemoval::follow,
};
// The customer of an order's details, -1 for none.
inline constexpr Reference dostavka_klient{
    .holder = TableId::dostavka,
    .field = "klient",
    .offset = offsetof(dostavka, klient),
    .slot_count = 1,
    .target = TableId::klient,
    .numbering = Numbering::position,
    .none_allowed = true,
    .on_removal = OnRemoval::follow,
};
}  // namespace refs

inline constexpr Reference reference_graph[] = {
    refs::tovar_pizzeria,    refs::tovar_products,       refs::zakaz_pizzeria,
    refs::zakaz_mashine,     refs::product_pizzeria,     refs::zakaz_tovar_zakaz,
    refs::zakaz_tovar_tovar, refs::klient_last_pizzeria, refs::klient_last_tovars,
    refs::dostavka_klient,
};

// Tables of one record per record of another, at its position: the record
// at a position of `holder` belongs to the record at the same position of
// `of`, and goes with it.
struct OnePer {
    TableId holder;
    TableId of;
};
inline constexpr OnePer one_per_tables[] = {{TableId::dostavka, TableId::zakaz}};

// Removes the record at position k of the table, every reference to it and to
// later records following as the graph says, and returns true; does nothing
// and returns false when k is not a position in the table. Then the removal
// hooks of the table run.
bool remove_record(TableId table, std::int32_t k);

// An order. Its order lines and its delivery details are removed with it;
// the lines of later orders follow their order down.
bool remove_order(std::int32_t k);

// A goods record: order lines and the customers' last orders naming it
// follow. The goods copy held inside an
// order line is never touched.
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

// The same for the removals of any table.
[[nodiscard]] RemovalSubscription add_removal_hook(TableId table, RemovalHook hook);
[[nodiscard]] inline RemovalSubscription add_product_removal_hook(RemovalHook hook) {
    return add_removal_hook(TableId::product, std::move(hook));
}
// The same for goods and pizzerias: the hooks run at the end of a successful
// remove_tovar or remove_pizzeria.
[[nodiscard]] inline RemovalSubscription add_tovar_removal_hook(RemovalHook hook) {
    return add_removal_hook(TableId::tovar, std::move(hook));
}
[[nodiscard]] inline RemovalSubscription add_pizzeria_removal_hook(RemovalHook hook) {
    return add_removal_hook(TableId::pizzeria, std::move(hook));
}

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
// The step of a value counted as `numbering` counts: a holder outside the
// tables (a window's choice) follows a removal as the field it will be
// stored in does.
inline std::int32_t follow(Numbering numbering, std::int32_t value, std::int32_t k,
                           std::uint32_t old_count) {
    return numbering == Numbering::number ? follow_number(value, k, old_count)
                                          : follow_position(value, k, old_count);
}
inline std::int32_t follow(const Reference& ref, std::int32_t value, std::int32_t k,
                           std::uint32_t old_count) {
    return follow(ref.numbering, value, k, old_count);
}

}  // namespace store
