// The order window and the customer book: who is calling, found by the phone;
// the boxes filled from the book; the last order taken again; and, with every
// accepted order, the customer added to the book or brought up to date there.
//
// A look-up fills only the boxes the operator has not typed into since the
// window was shown, and a number the book does not know empties them: the
// previous caller's name never reaches a new caller's order.

#include <cstddef>
#include <cstdint>
#include <string>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "forms/mainViews.h"
#include "forms/typedTexts.h"
#include "forms/zakazUnit.h"
#include "store/clock.h"
#include "store/customers.h"
#include "store/records.h"
#include "store/tables.h"
#include "store/wrap.h"

namespace {

const char* const new_klient_text = "новый клиент";
const char* const no_klient_text = "клиент с этим номером не найден";
const char* const no_last_order_text = "у клиента нет прошлого заказа";

template <std::size_t N>
std::string utf8_of(const char (&area)[N]) {
    return codec::cp1251_to_utf8(codec::text_of(area));
}

// "1 заказ", "3 заказа", "5 заказов".
std::string orders_text(std::int32_t n) {
    const std::int64_t a = n < 0 ? -std::int64_t{n} : n;
    const std::int64_t last = a % 10, last_two = a % 100;
    const char* word = (last == 1 && last_two != 11)                                  ? "заказ"
                       : (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14)) ? "заказа"
                                                                                      : "заказов";
    return ui::IntToStr(n) + " " + word;
}

// Whether slot s of a customer's last order is an entry: a goods position or
// a count (a slot whose goods were removed keeps its count).
bool is_entry(const store::klient& k, int s) {
    return k.last_tovars[s] != -1 || k.last_counts[s] != 0;
}

// The last order as the orders view writes a composition: " [пицца]Пепперони:1".
std::string last_order_text(const store::klient& k) {
    std::string text;
    for (int s = 0; s < store::order_entries; ++s) {
        if (!is_entry(k, s)) continue;
        const std::int32_t t = k.last_tovars[s];
        if (store::tovars.has(t)) {
            const store::tovar& g = store::tovars[static_cast<std::size_t>(t)];
            text += g.type == 1 ? " [пицца]" : g.type == 2 ? " [доп. блюда]" : " [нд.]";
            text += utf8_of(g.short_name);
        } else {
            text += " [нд.]";
            text += missing_reference_text;
        }
        text += ":" + ui::IntToStr(k.last_counts[s]);
    }
    return text;
}

std::string klient_text(const store::klient& k) {
    std::string text = "постоянный клиент: " + orders_text(k.orders);
    if (k.last_date > 0) text += ", последний " + date_text(k.last_date) + ":" + last_order_text(k);
    return text;
}

}  // namespace

void TzakazF::numberLEKeyPress(ui::TObject*, char& Key) {
    if (Key == 13) look_up_klient();
}

void TzakazF::numberLEExit(ui::TObject*) { look_up_klient(); }

void TzakazF::look_up_klient() {
    const std::string phone = numberLE->Text();
    if (!store::phone_key(phone)) return;  // too few digits to be a number
    const std::int32_t k = store::find_klient(phone);
    if (k < 0) {
        klientL->SetCaption(new_klient_text);
        if (!name_typed) LEname->SetText("");
        if (!address_typed) adresLE->SetText("");
        if (!note_typed) noteLE->SetText("");
        return;
    }
    const store::klient& c = store::klients[static_cast<std::size_t>(k)];
    klientL->SetCaption(klient_text(c));
    if (!name_typed) LEname->SetText(utf8_of(c.name));
    if (!address_typed) adresLE->SetText(utf8_of(c.address));
    if (!note_typed) noteLE->SetText(utf8_of(c.note));
}

// The customer's last order as the pending order: its pizzeria, then each
// entry whose goods still exist, with its count, as "добавить" adds them.
void TzakazF::repeatBClick(ui::TObject* Sender) {
    const std::int32_t k = store::find_klient(numberLE->Text());
    if (k < 0) {
        ui::ShowMessage(no_klient_text);
        return;
    }
    // A copy: the adds below read the goods table, never the book.
    const store::klient c = store::klients[static_cast<std::size_t>(k)];
    bool any = false;
    for (int s = 0; s < store::order_entries; ++s) any = any || is_entry(c, s);
    if (!any) {
        ui::ShowMessage(no_last_order_text);
        return;
    }
    pending_size = 0;
    if (store::pizzerias.has(c.last_pizzeria)) {
        pizzeriaCB->SetItemIndex(c.last_pizzeria);
        pending_pizzeria = pizzeriaCB->ItemIndex() < 0 ? -1 : pizzeriaCB->ItemIndex() + 1;
        pending_pizzeria_id_ = pizzeria_item_id(pizzeriaCB->ItemIndex());
    }
    fill_selected_list();
    update_sum();

    int skipped = 0;
    const std::string count_text = countLE->Text();
    for (int s = 0; s < store::order_entries; ++s) {
        if (!is_entry(c, s)) continue;
        const std::int32_t t = c.last_tovars[s];
        if (!store::tovars.has(t) || t >= showLB->Items().Count()) {
            ++skipped;
            continue;
        }
        // Exactly the add of the goods line with the entry's count: its
        // messages (no pizzeria, the limit) stop the repeat.
        const std::uint32_t before = pending_size;
        showLB->SetItemIndex(t);
        countLE->SetText(ui::IntToStr(c.last_counts[s]));
        addBClick(Sender);
        if (pending_size == before) break;
    }
    countLE->SetText(count_text);
    if (skipped > 0) {
        ui::ShowMessage("пропущено товаров, которых больше нет в меню: " + ui::IntToStr(skipped));
    }
}

void TzakazF::order_details(TypedTexts& typed, store::dostavka& details,
                            store::CustomerChange& customer, std::int32_t counted) const {
    typed.put(details.address, adresLE->Text());
    typed.put(details.note, noteLE->Text());
    const std::string phone = numberLE->Text();
    if (!store::phone_key(phone)) return;  // no customer: the details name none

    const std::int32_t found = store::find_klient(phone);
    store::klient k;
    if (found >= 0) {
        customer.position = found;
        k = store::klients[static_cast<std::size_t>(found)];
    } else {
        customer.position = static_cast<std::int32_t>(store::klient_count());
        k = store::zeroed<store::klient>();
        typed.put(k.phone, phone);
    }
    typed.put(k.name, LEname->Text());
    typed.put(k.address, adresLE->Text());
    typed.put(k.note, noteLE->Text());
    if (found < 0 || found != counted) k.orders = store::wrap_add(k.orders, 1);
    const store::CivilDate today = store::today();
    k.last_date = today.year * 10000 + today.month * 100 + today.day;
    k.last_pizzeria = store::wrap_sub(pending_pizzeria, 1);
    for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(store::order_entries); ++s) {
        const bool used = s < pending_size;
        k.last_tovars[s] = used ? pending_tovars[s] : -1;
        k.last_counts[s] = used ? pending_counts[s] : 0;
    }
    customer.record = k;
    details.klient = customer.position;
}
