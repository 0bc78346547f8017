#include "store/references.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "store/customers.h"
#include "store/records.h"
#include "store/rows_p.h"
#include "store/tables.h"

namespace store {

// The hooks of one kind of removal. While they run, a hook whose
// subscription ends is only emptied, so that the run can go on by index; the
// emptied entries are dropped when the outermost run is over.
class RemovalHookList {
public:
    RemovalSubscription subscribe(RemovalHook hook) {
        const std::uint64_t id = ++last_id_;
        entries_.push_back({id, std::move(hook)});
        return RemovalSubscription(this, id);
    }

    void remove(std::uint64_t id) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->id != id) continue;
            if (running_ > 0) {
                it->hook = nullptr;
            } else {
                entries_.erase(it);
            }
            return;
        }
    }

    void run(std::int32_t k, std::uint32_t old_count) {
        struct Running {
            RemovalHookList& list;
            explicit Running(RemovalHookList& l) : list(l) { ++list.running_; }
            ~Running() {
                if (--list.running_ == 0) {
                    std::erase_if(list.entries_, [](const Entry& e) { return !e.hook; });
                }
            }
        } scope(*this);
        // By index and through a copy, since a hook may add or end
        // subscriptions; those added now first run at the next removal.
        const std::size_t count = entries_.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (!entries_[i].hook) continue;
            const RemovalHook hook = entries_[i].hook;
            hook(k, old_count);
        }
    }

private:
    struct Entry {
        std::uint64_t id;
        RemovalHook hook;
    };
    std::vector<Entry> entries_;
    std::uint64_t last_id_ = 0;
    int running_ = 0;
};

RemovalSubscription::RemovalSubscription(RemovalSubscription&& other) noexcept
    : list_(std::exchange(other.list_, nullptr)), id_(other.id_) {}

RemovalSubscription& RemovalSubscription::operator=(RemovalSubscription&& other) noexcept {
    if (this != &other) {
        reset();
        list_ = std::exchange(other.list_, nullptr);
        id_ = other.id_;
    }
    return *this;
}

RemovalSubscription::~RemovalSubscription() { reset(); }

void RemovalSubscription::reset() {
    if (list_ != nullptr) std::exchange(list_, nullptr)->remove(id_);
}

namespace {

RemovalHookList& removal_hooks(TableId table) {
    static RemovalHookList hooks[table_count];
    return hooks[static_cast<std::size_t>(table)];
}

RemovalHookList& change_hooks() {
    static RemovalHookList hooks;
    return hooks;
}

}  // namespace

RemovalSubscription add_records_change_hook(ChangeHook hook) {
    return change_hooks().subscribe(
        [hook = std::move(hook)](std::int32_t, std::uint32_t) { hook(); });
}

void records_will_change() { change_hooks().run(0, 0); }

RemovalSubscription add_removal_hook(TableId table, RemovalHook hook) {
    return removal_hooks(table).subscribe(std::move(hook));
}

std::int32_t follow_position(std::int32_t ref, std::int32_t k, std::uint32_t old_count) {
    if (ref < 0 || static_cast<std::uint32_t>(ref) >= old_count) return ref;  // named nothing
    if (ref == k) return -1;
    return ref > k ? ref - 1 : ref;
}

std::int32_t follow_number(std::int32_t number, std::int32_t k, std::uint32_t old_count) {
    // Numbers count from 1, so 0 (none) and anything negative fall through.
    if (number <= 0 || static_cast<std::uint32_t>(number) > old_count) return number;
    const std::int32_t position = number - 1;
    if (position == k) return 0;
    return position > k ? number - 1 : number;
}

namespace {

constexpr std::size_t record_size(TableId id) {
    switch (id) {
        case TableId::tovar:
            return sizeof(tovar);
        case TableId::pizzeria:
            return sizeof(pizzeria);
        case TableId::mashine:
            return sizeof(mashine);
        case TableId::zakaz:
            return sizeof(zakaz);
        case TableId::product:
            return sizeof(product);
        case TableId::zakaz_tovar:
            return sizeof(zakaz_tovar);
        case TableId::klient:
            return sizeof(klient);
        case TableId::dostavka:
            return sizeof(dostavka);
    }
    return 0;
}

// Every referring field lies inside its holder's record; a holder removed
// with the record it names is named by nothing itself, so a removal never
// goes on from table to table.
static_assert(std::ranges::all_of(reference_graph, [](const Reference& r) {
    return r.slot_count >= 1 && r.offset % alignof(std::int32_t) == 0 &&
           r.offset + sizeof(std::int32_t) * static_cast<std::size_t>(r.slot_count) <=
               record_size(r.holder);
}));
// The same for the tables of one record per record of another.
static_assert(std::ranges::none_of(one_per_tables, [](const OnePer& one) {
    return std::ranges::any_of(reference_graph,
                               [&one](const Reference& o) { return o.target == one.holder; });
}));
static_assert(std::ranges::none_of(reference_graph, [](const Reference& r) {
    return r.on_removal == OnRemoval::remove_holder &&
           std::ranges::any_of(reference_graph,
                               [&r](const Reference& o) { return o.target == r.holder; });
}));

// Calls f with the table of the id.
template <class F>
void with_table(TableId id, F&& f) {
    switch (id) {
        case TableId::tovar:
            f(tovars);
            return;
        case TableId::pizzeria:
            f(pizzerias);
            return;
        case TableId::mashine:
            f(mashines);
            return;
        case TableId::zakaz:
            f(zakazs);
            return;
        case TableId::product:
            f(products);
            return;
        case TableId::zakaz_tovar:
            f(zakaz_tovars);
            return;
        case TableId::klient:
            f(klients);
            return;
        case TableId::dostavka:
            f(dostavkas);
            return;
    }
}

std::int32_t slot_of(const char* field, int s) {
    std::int32_t v;
    std::memcpy(&v, field + sizeof v * static_cast<std::size_t>(s), sizeof v);
    return v;
}

void set_slot(char* field, int s, std::int32_t v) {
    std::memcpy(field + sizeof v * static_cast<std::size_t>(s), &v, sizeof v);
}

// Each slot of the field at `offset` of every record, through `step`.
template <class R, class Step>
void step_slots(std::span<R> rows, std::size_t offset, int slot_count, Step step) {
    if (slot_count == 1) {
        for (R& r : rows) {
            char* field = reinterpret_cast<char*>(&r) + offset;
            set_slot(field, 0, step(slot_of(field, 0)));
        }
        return;
    }
    for (R& r : rows) {
        char* field = reinterpret_cast<char*>(&r) + offset;
        for (int s = 0; s < slot_count; ++s) set_slot(field, s, step(slot_of(field, s)));
    }
}

// The holders of one reference follow the removal of the record at k of its
// target, which had old_count records: one pass over the holder's table.
template <class R>
void follow_in(Table<R>& holder, const Reference& ref, std::int32_t k, std::uint32_t old_count) {
    const std::size_t offset = ref.offset;
    const int slot_count = ref.slot_count;
    if (ref.on_removal == OnRemoval::remove_holder) {
        // The holders of the removed record go, and the others follow it, in
        // one pass over the holder's table.
        remove_where_keeping(
            holder,
            [offset, k](const R& r) {
                return slot_of(reinterpret_cast<const char*>(&r) + offset, 0) == k;
            },
            [offset, slot_count, k, old_count, &ref](R& r) {
                char* field = reinterpret_cast<char*>(&r) + offset;
                for (int s = 0; s < slot_count; ++s) {
                    set_slot(field, s, follow(ref, slot_of(field, s), k, old_count));
                }
            });
        return;
    }
    const std::span<R> rows(TableRows::of(holder));
    if (ref.on_removal == OnRemoval::drop_slot) {
        const std::int32_t none = ref.none();
        for (R& r : rows) {
            char* field = reinterpret_cast<char*>(&r) + offset;
            // Only a slot that named the removed record is dropped; every
            // other slot, unused or not, keeps its place in the order.
            int kept = 0;
            for (int s = 0; s < slot_count; ++s) {
                const std::int32_t v = slot_of(field, s);
                if (v == k) continue;
                set_slot(field, kept++, follow(ref, v, k, old_count));
            }
            for (; kept < slot_count; ++kept) set_slot(field, kept, none);
        }
    } else if (ref.numbering == Numbering::number) {
        step_slots(rows, offset, slot_count,
                   [k, old_count](std::int32_t v) { return follow_number(v, k, old_count); });
    } else {
        step_slots(rows, offset, slot_count,
                   [k, old_count](std::int32_t v) { return follow_position(v, k, old_count); });
    }
    holder.mark_changed();
}

}  // namespace

bool remove_record(TableId table, std::int32_t k) {
    std::uint32_t old_count = 0;
    bool removed = false;
    with_table(table, [&](auto& t) {
        if (!t.has(k)) return;
        old_count = t.count();
        remove_at(t, k);
        removed = true;
    });
    if (!removed) return false;
    for (const OnePer& one : one_per_tables) {
        if (one.of == table) with_table(one.holder, [&](auto& holder) { remove_at(holder, k); });
    }
    for (const Reference& ref : reference_graph) {
        if (ref.target != table) continue;
        with_table(ref.holder, [&](auto& holder) { follow_in(holder, ref, k, old_count); });
    }
    if (table == TableId::klient) klient_book_changed(-1);
    removal_hooks(table).run(k, old_count);
    return true;
}

bool remove_order(std::int32_t k) { return remove_record(TableId::zakaz, k); }
bool remove_tovar(std::int32_t k) { return remove_record(TableId::tovar, k); }
bool remove_mashine(std::int32_t k) { return remove_record(TableId::mashine, k); }
bool remove_pizzeria(std::int32_t k) { return remove_record(TableId::pizzeria, k); }
bool remove_product(std::int32_t k) { return remove_record(TableId::product, k); }
bool remove_klient(std::int32_t k) { return remove_record(TableId::klient, k); }

}  // namespace store
