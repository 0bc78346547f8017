// Adding and deleting rows of the shown table.
#include <exception>
#include <memory>

#include "codec/text.h"
#include "forms/mainUnit.h"
#include "forms/serverLink.h"
#include "forms/tovarUnit.h"
#include "forms/zakazUnit.h"
#include "store/customers.h"
#include "store/records.h"
#include "store/references.h"
#include "store/tables.h"

namespace {

// Placeholder records: "none" texts, a vehicle's reserved field -1, every
// other byte zero.
store::pizzeria placeholder_pizzeria() {
    auto p = store::zeroed<store::pizzeria>();
    codec::set_text(p.name, "none");
    codec::set_text(p.short_name, "none");
    codec::set_text(p.contact, "none");
    return p;
}

store::mashine placeholder_mashine() {
    auto m = store::zeroed<store::mashine>();
    codec::set_text(m.name, "none");
    m.delivery_time = 0;
    m.reserved = -1;
    return m;
}

store::product placeholder_product() {
    auto p = store::zeroed<store::product>();
    codec::set_text(p.name, "none");
    return p;
}

// A customer added by hand: "none" texts (no digits, so no phone the
// look-up finds), no order, no last order.
store::klient placeholder_klient() {
    auto k = store::zeroed<store::klient>();
    codec::set_text(k.phone, "none");
    codec::set_text(k.name, "none");
    codec::set_text(k.address, "none");
    codec::set_text(k.note, "none");
    k.last_pizzeria = -1;
    for (std::int32_t& t : k.last_tovars) t = -1;
    return k;
}

// The table that the checked radio button shows, for the rows' buttons;
// false for the goods and the orders, which have windows of their own to add.
bool added_table(const TmainF& f, store::TableId& table, std::string& record) {
    if (f.pizzeriaRB->Checked()) {
        table = store::TableId::pizzeria;
        record = server_link::bytes_of(placeholder_pizzeria());
    } else if (f.machineRB->Checked()) {
        table = store::TableId::mashine;
        record = server_link::bytes_of(placeholder_mashine());
    } else if (f.prodRB->Checked()) {
        table = store::TableId::product;
        record = server_link::bytes_of(placeholder_product());
    } else if (f.klientRB->Checked()) {
        table = store::TableId::klient;
        record = server_link::bytes_of(placeholder_klient());
    } else {
        return false;
    }
    return true;
}

}  // namespace

// On a server the new record is committed at once, and the table shown anew
// with the other desks' changes that came with it.
void TmainF::addBClick(ui::TObject* Sender) {
    if (server_link::desk()) {
        store::TableId table{};
        std::string record;
        if (!added_table(*this, table, record)) {
            if (tovarRB->Checked() && tovarF) tovarF->Show();
            if (zakazRB->Checked() && zakazF) zakazF->open_new();
            return;
        }
        if (server_link::commit("add", [&](server::Plan& plan) { plan.append(table, record); })) {
            if (table == store::TableId::klient) {
                store::klient_book_changed(static_cast<std::int32_t>(store::klient_count()) - 1);
            }
            show_selected();
        }
        return;
    }
    if (pizzeriaRB->Checked()) {
        store::append(store::pizzerias, placeholder_pizzeria());
        pizzeriaRBClick(Sender);
    } else if (machineRB->Checked()) {
        store::append(store::mashines, placeholder_mashine());
        machineRBClick(Sender);
    } else if (prodRB->Checked()) {
        store::append(store::products, placeholder_product());
        prodRBClick(Sender);
    } else if (tovarRB->Checked()) {
        // Not modal: the tables are saved while the editor is still empty.
        if (tovarF) tovarF->Show();
    } else if (zakazRB->Checked()) {
        if (zakazF) zakazF->open_new();
    } else if (klientRB->Checked()) {
        store::append(store::klients, placeholder_klient());
        store::klient_book_changed(static_cast<std::int32_t>(store::klient_count()) - 1);
        klientRBClick(Sender);
    }
    save_tables();
}

// On a server the row's record is found by its id inside the commit: one
// that another desk removed meanwhile is refused, and nothing changes.
void TmainF::deleteBClick(ui::TObject* Sender) {
    if (server_link::desk()) {
        const std::int64_t id = report_shown ? 0 : shown_id(SG->Row());
        if (id == 0) return;
        const store::TableId table = shown_table_;
        server::Desk* desk = server_link::desk();
        const bool removed = server_link::commit("remove", [&](server::Plan& plan) {
            const std::int32_t at = desk->position_of(table, id);
            if (at < 0) {
                plan.refuse(server::removed_elsewhere_text);
                return;
            }
            plan.remove(table, at);
        });
        if (removed) {
            SG->DropRowSource();
            show_selected();
        }
        return;
    }
    // The current row's record; the header row and rows below the last
    // record name none, and then nothing is removed or re-shown.
    const std::int32_t k = SG->Row() - 1;
    // The table is shown anew straight after a removal, so the old view's
    // texts need not be kept through it.
    const auto let_view_go = [this](bool removing) {
        if (removing) this->let_view_go();
    };
    if (zakazRB->Checked()) {
        let_view_go(store::zakazs.has(k));
        if (store::remove_order(k)) {
            // The files go to the disk first and the view is filled anew
            // after; the save's messages come once the view is shown. A save
            // that cannot begin (no memory for the details) is left until
            // after the filling, as it comes then.
            std::unique_ptr<store::SavingAll> saving;
            try {
                saving = std::make_unique<store::SavingAll>();
            } catch (const std::exception&) {
                saving.reset();
            }
            try {
                zakazRBClick(Sender);
            } catch (...) {
                if (saving) saved_tables(saving->finish());
                throw;
            }
            if (!saving) {
                save_tables();
                return;
            }
            saved_tables(saving->finish());
            return;
        }
    } else if (pizzeriaRB->Checked()) {
        let_view_go(store::pizzerias.has(k));
        if (store::remove_pizzeria(k)) pizzeriaRBClick(Sender);
    } else if (machineRB->Checked()) {
        let_view_go(store::mashines.has(k));
        if (store::remove_mashine(k)) machineRBClick(Sender);
    } else if (prodRB->Checked()) {
        let_view_go(store::products.has(k));
        if (store::remove_product(k)) prodRBClick(Sender);
    } else if (tovarRB->Checked()) {
        let_view_go(store::tovars.has(k));
        if (store::remove_tovar(k)) tovarRBClick(Sender);
    } else if (klientRB->Checked()) {
        let_view_go(store::klients.has(k));
        if (store::remove_klient(k)) klientRBClick(Sender);
    }
    save_tables();
}
