#include "store/references.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "store/records.h"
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

RemovalHookList& product_removal_hooks() {
    static RemovalHookList hooks;
    return hooks;
}

RemovalHookList& tovar_removal_hooks() {
    static RemovalHookList hooks;
    return hooks;
}

RemovalHookList& pizzeria_removal_hooks() {
    static RemovalHookList hooks;
    return hooks;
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

RemovalSubscription add_product_removal_hook(RemovalHook hook) {
    return product_removal_hooks().subscribe(std::move(hook));
}

RemovalSubscription add_tovar_removal_hook(RemovalHook hook) {
    return tovar_removal_hooks().subscribe(std::move(hook));
}

RemovalSubscription add_pizzeria_removal_hook(RemovalHook hook) {
    return pizzeria_removal_hooks().subscribe(std::move(hook));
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

bool remove_order(std::int32_t k) {
    if (!zakazs.has(k)) return false;
    const std::uint32_t old_count = zakazs.count();
    remove_at(zakazs, k);
    // The order's lines go and the others follow it, in one pass.
    remove_where_keeping(
        zakaz_tovars, [k](const zakaz_tovar& line) { return line.zakaz == k; },
        [k, old_count](zakaz_tovar& line) {
            line.zakaz = follow_position(line.zakaz, k, old_count);
        });
    return true;
}

bool remove_tovar(std::int32_t k) {
    if (!tovars.has(k)) return false;
    const std::uint32_t old_count = tovars.count();
    remove_at(tovars, k);
    for (zakaz_tovar& line : zakaz_tovars) {
        line.tovar = follow_position(line.tovar, k, old_count);
    }
    zakaz_tovars.mark_changed();
    tovar_removal_hooks().run(k, old_count);
    return true;
}

bool remove_mashine(std::int32_t k) {
    if (!mashines.has(k)) return false;
    const std::uint32_t old_count = mashines.count();
    remove_at(mashines, k);
    for (zakaz& order : zakazs) {
        order.mashine = follow_position(order.mashine, k, old_count);
    }
    zakazs.mark_changed();
    return true;
}

bool remove_pizzeria(std::int32_t k) {
    if (!pizzerias.has(k)) return false;
    const std::uint32_t old_count = pizzerias.count();
    remove_at(pizzerias, k);
    for (zakaz& order : zakazs) {
        order.pizzeria = follow_position(order.pizzeria, k, old_count);
    }
    for (tovar& item : tovars) {
        item.pizzeria = follow_number(item.pizzeria, k, old_count);
    }
    for (product& p : products) {
        p.pizzeria = follow_number(p.pizzeria, k, old_count);
    }
    zakazs.mark_changed();
    tovars.mark_changed();
    products.mark_changed();
    pizzeria_removal_hooks().run(k, old_count);
    return true;
}

bool remove_product(std::int32_t k) {
    if (!products.has(k)) return false;
    const std::uint32_t old_count = products.count();
    remove_at(products, k);
    for (tovar& item : tovars) {
        std::int32_t* slots = item.products;
        int kept = 0;
        for (int s = 0; s < product_slots; ++s) {
            // Only a slot that named the removed product is dropped; every
            // other slot, unused or not, keeps its place in the order.
            if (slots[s] == k) continue;
            slots[kept++] = follow_position(slots[s], k, old_count);
        }
        std::fill(slots + kept, slots + product_slots, -1);
    }
    tovars.mark_changed();
    product_removal_hooks().run(k, old_count);
    return true;
}

}  // namespace store
