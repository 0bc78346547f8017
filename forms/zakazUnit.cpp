// The order window: the operator composes one customer's order from the goods
// list, watches the running sum, and submits it, which assigns the first free
// vehicle and appends the order lines and the order to the tables.
//
// The window is not modal, so the goods and pizzerias tables can change in
// the main window while an order is pending. The entries, the chosen
// pizzeria, the goods list and the pizzeria list follow a removal of goods or
// of a pizzeria as the stored references do: later positions move down, and
// the removed record's entries name nothing. Every position is still checked
// against the current table before it is followed, since loading the files
// anew replaces the tables wholesale:
// - an entry whose position names no goods record is listed as "none",
//   charged nothing, and keeps the order from being submitted until the
//   operator removes it;
// - a chosen pizzeria that is no longer in the table is refused at submission
//   with the message that asks for a pizzeria.

#include "forms/zakazUnit.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "forms/mainUnit.h"
#include "forms/orderRules.h"
#include "forms/serverLink.h"
#include "forms/setupUnit.h"
#include "forms/typedTexts.h"
#include "store/clock.h"
#include "store/records.h"
#include "store/references.h"
#include "store/shift.h"
#include "store/tables.h"
#include "store/wrap.h"

using order_rules::earliest_wait;
using order_rules::entry_charge;
using order_rules::find_free_mashine;
using order_rules::find_free_slot;
using order_rules::FreeSlot;
using order_rules::max_slot_span;

TzakazF* zakazF = nullptr;

const char* const missing_goods_line = "none";

namespace {

// What the name and phone boxes hold before anything is typed.
const char* const first_name_text = "нет";
const char* const first_phone_text = "нет";
const char* const choose_pizzeria_text = "выберите пиццерию";
const char* const no_vehicle_text = "нет доступных машин на то время, выберите другое время";
const char* const choose_goods_text = "выберите товары";
const char* const deleted_goods_text = "в заказе есть удалённый товар, удалите его из списка";

std::string limit_text() { return "не больше " + ui::IntToStr(pending_capacity) + " пунктов"; }

std::string wait_text(std::int32_t earliest) {
    return "время заказа не реньше чем через " + ui::IntToStr(earliest) + " минут";
}

// A due minute must stay a 32-bit number; the operator is told the longest
// wait that still fits.
std::string too_late_text(std::int32_t now) {
    return "время заказа не позже чем через " +
           ui::IntToStr(std::int64_t{std::numeric_limits<std::int32_t>::max()} - now) + " минут";
}

const char* const no_free_slot_text = "свободных машин нет в ближайшие сутки";

std::string free_slot_text(std::int32_t wait, const std::string& vehicle) {
    return "ближайшее свободное: через " + ui::IntToStr(wait) + " мин (" + vehicle + ")";
}

// The main window's status line after an accepted order: its number, its
// vehicle, when that leaves and when the order is due, as clock times of
// the operator's day.
std::string accepted_text(std::uint32_t number, const std::string& vehicle, std::int32_t depart,
                          std::int32_t due, std::int32_t today_starts) {
    return "заказ №" + ui::UIntToStr(number) + " принят: " + vehicle + ", выезд " +
           store::shift_clock_text(depart, today_starts) + ", к " +
           store::shift_clock_text(due, today_starts);
}

const char* const new_caption = "добавление заказа";

std::string change_caption(std::uint32_t number) {
    return "изменение заказа №" + ui::UIntToStr(number);
}

std::string changed_text(std::uint32_t number, const std::string& vehicle, std::int32_t depart,
                         std::int32_t due, std::int32_t today_starts) {
    return "заказ №" + ui::UIntToStr(number) + " изменён: " + vehicle + ", выезд " +
           store::shift_clock_text(depart, today_starts) + ", к " +
           store::shift_clock_text(due, today_starts);
}

std::string gone_order_text(std::uint32_t number) {
    return "заказ №" + ui::UIntToStr(number) +
           " удалён, пока его меняли: изменение не записано, заказы не изменены";
}

std::string lost_lines_text(std::uint32_t n) {
    return "строк заказа, которые не восстановить (их товара больше нет): " + ui::UIntToStr(n) +
           "; заказ можно изменить без них";
}

// Two records of one order: alike in every field but the references that
// follow removals of vehicles and pizzerias.
bool same_order(const store::zakaz& a, const store::zakaz& b) {
    store::zakaz x = a, y = b;
    x.mashine = y.mashine = 0;
    x.pizzeria = y.pizzeria = 0;
    return std::memcmp(&x, &y, sizeof x) == 0;
}

// The line of the entry's goods as the goods table stands now.
std::string entry_line(std::int32_t position) {
    if (!store::tovars.has(position)) return missing_goods_line;
    return goods_line(store::tovars[static_cast<std::size_t>(position)]);
}

}  // namespace

std::string goods_line(const store::tovar& item) {
    return std::string(store::goods_line_words.of(item.type)) + " " +
           codec::utf8_of(item.short_name) + " " + ui::IntToStr(item.price);
}

std::string check_line(const store::tovar& item, std::int32_t quantity) {
    return codec::cp1251_to_utf8(codec::text_of(item.short_name)) + " × " + ui::IntToStr(quantity) +
           " = " + ui::UIntToStr(entry_charge(item, quantity));
}

// ---------------------------------------------------------------------------
// The window

TzakazF::TzakazF()
    : ui::TForm("zakazF", ui::TFormStyle{"добавление заказа", {768, 149, 793, 544}, -11}) {
    LEname =
        new ui::TLabeledEdit(this, "LEname", "ваше имя:", first_name_text, {8, 24, 225, 21}, 0);
    numberLE = new ui::TLabeledEdit(this, "numberLE", "ваш номер для связи", first_phone_text,
                                    {240, 24, 233, 21}, 4);

    show_pizzasGB =
        new ui::TGroupBox(this, "show_pizzasGB", "что собираетесь заказать", {8, 56, 225, 441}, 3);
    pizzeriaCB = new ui::TComboBox(show_pizzasGB, "pizzeriaCB", "пиццерия", {8, 24, 209, 21}, 3);
    showLB = new ui::TListBox(show_pizzasGB, "showLB", {8, 56, 209, 329}, 0, 13);
    countLE =
        new ui::TLabeledEdit(show_pizzasGB, "countLE", "количество", "1", {8, 408, 81, 21}, 2);
    addB = new ui::TButton(show_pizzasGB, "addB", "добавить", {96, 408, 121, 25}, 1);

    selected_pizzasGB =
        new ui::TGroupBox(this, "selected_pizzasGB", "выбранные товары", {240, 56, 233, 337}, 1);
    selectedLB = new ui::TListBox(selected_pizzasGB, "selectedLB", {8, 16, 209, 289}, 0, 13);
    Button1 =
        new ui::TButton(selected_pizzasGB, "Button1", "удалить выделенное", {88, 304, 139, 25}, 1);

    timeLE = new ui::TLabeledEdit(this, "timeLE", "время заказа(через сколько минут)", "30",
                                  {240, 416, 121, 21}, 6);
    LEsumma = new ui::TLabeledEdit(this, "LEsumma", "общая сумма", "", {240, 472, 145, 21}, 2);
    LEsumma->SetReadOnly(true);
    sendB = new ui::TButton(this, "sendB", "заказать", {392, 472, 75, 25}, 5);

    dostavkaGB = new ui::TGroupBox(this, "dostavkaGB", "доставка", {480, 8, 297, 489}, 7);
    adresLE =
        new ui::TLabeledEdit(dostavkaGB, "adresLE", "адрес доставки", "", {8, 40, 281, 21}, 0);
    noteLE = new ui::TLabeledEdit(dostavkaGB, "noteLE", "примечание (подъезд, этаж, код)", "",
                                  {8, 80, 281, 21}, 1);
    klientL = new ui::TLabel(dostavkaGB, "klientL", "", {8, 106, 281, 34});
    klientL->SetWordWrap(true);
    repeatB = new ui::TButton(dostavkaGB, "repeatB", "повторить заказ", {8, 144, 137, 25}, 2);
    checkLB = new ui::TListBox(dostavkaGB, "checkLB", {8, 176, 281, 233}, 3, 13);
    checkLB->SetReadOnly(true);
    checkLB->SetAccessibleName("чек");
    slotL = new ui::TLabel(dostavkaGB, "slotL", "", {8, 414, 281, 34});
    slotL->SetWordWrap(true);
    slotB = new ui::TButton(dostavkaGB, "slotB", "взять это время", {8, 452, 137, 25}, 4);
    slotB->SetEnabled(false);

    // A goods line is added, or an entry removed, by a click or by Enter or
    // Space on it; the arrow keys only move the selection.
    showLB->SetClickKeys(ui::TListKeys::enter_space);
    selectedLB->SetClickKeys(ui::TListKeys::enter_space);

    OnShow = [this](ui::TObject* s) { FormShow(s); };
    pizzeriaCB->OnChange = [this](ui::TObject* s) { pizzeriaCBChange(s); };
    showLB->OnClick = [this](ui::TObject* s) { showLBClick(s); };
    addB->OnClick = [this](ui::TObject* s) { addBClick(s); };
    selectedLB->OnClick = [this](ui::TObject* s) { selectedLBClick(s); };
    Button1->OnClick = [this](ui::TObject* s) { Button1Click(s); };
    sendB->OnClick = [this](ui::TObject* s) { sendBClick(s); };
    numberLE->OnKeyPress = [this](ui::TObject* s, char& key) { numberLEKeyPress(s, key); };
    numberLE->OnExit = [this](ui::TObject* s) { numberLEExit(s); };
    LEname->OnEdited = [this](ui::TObject*) { name_typed = true; };
    adresLE->OnEdited = [this](ui::TObject*) { address_typed = true; };
    noteLE->OnEdited = [this](ui::TObject*) { note_typed = true; };
    repeatB->OnClick = [this](ui::TObject* s) { repeatBClick(s); };
    slotB->OnClick = [this](ui::TObject* s) { slotBClick(s); };
    SetShortcut("Ctrl+Return", [this](ui::TObject*) { sendB->Click(); });
    SetShortcut("Ctrl+Enter", [this](ui::TObject*) { sendB->Click(); });

    // The entries become order lines naming goods, the pizzeria choice the
    // order's pizzeria: they follow the removals those fields follow.
    tovar_removals_ = store::add_removal_hook(
        store::refs::zakaz_tovar_tovar.target,
        [this](std::int32_t k, std::uint32_t old_count) { follow_tovar_removal(k, old_count); });
    pizzeria_removals_ = store::add_removal_hook(
        store::refs::zakaz_pizzeria.target,
        [this](std::int32_t k, std::uint32_t old_count) { follow_pizzeria_removal(k, old_count); });
    order_removals_ = store::add_order_removal_hook(
        [this](std::int32_t k, std::uint32_t old_count) { follow_order_removal(k, old_count); });
    OnClose = [this](ui::TObject*, ui::TCloseAction&) { leave_change(); };
}

void TzakazF::open_new() {
    if (change_position_ >= 0 && Visible()) Close();
    leave_change();
    Show();
}

void TzakazF::open_change(std::int32_t k) {
    if (!store::zakazs.has(k)) return;
    if (Visible()) Close();
    change_position_ = k;
    change_id_ = server_link::desk() ? server_link::desk()->id_of(store::TableId::zakaz, k) : 0;
    change_number_ = static_cast<std::uint32_t>(k) + 1;
    change_record_ = store::zakazs[static_cast<std::size_t>(k)];
    change_gone_ = false;
    SetCaption(change_caption(change_number_));
    Show();
}

void TzakazF::leave_change() {
    change_position_ = -1;
    change_gone_ = false;
    SetCaption(new_caption);
}

// The order being changed follows removals of orders as the stored
// references do; its own removal is remembered until "заказать".
void TzakazF::follow_order_removal(std::int32_t k, std::uint32_t old_count) {
    if (change_position_ < 0) return;
    // Its own removal leaves the window in change mode, to refuse.
    if (change_position_ == k) {
        change_gone_ = true;
        return;
    }
    change_position_ = store::follow_position(change_position_, k, old_count);
}

bool TzakazF::changed_order_still_there() const {
    // After the load button the tables are the files' again: the record at
    // the position must still be the order the window opened on.
    return !change_gone_ && store::zakazs.has(change_position_) &&
           same_order(store::zakazs[static_cast<std::size_t>(change_position_)], change_record_);
}

// The window as the order stands: its pizzeria, one entry per line whose
// goods still exist (up to the window's capacity), in line order, the name
// the phone, the address and the note, and the minutes still left until it is due, or the
// earliest allowed wait when that is more.
void TzakazF::fill_from_order() {
    const store::zakaz& order = store::zakazs[static_cast<std::size_t>(change_position_)];
    LEname->SetText(codec::cp1251_to_utf8(codec::text_of(order.customer)));
    numberLE->SetText(codec::cp1251_to_utf8(codec::text_of(order.phone)));
    if (store::dostavkas.has(change_position_)) {
        const store::dostavka& details = store::details_of(change_position_);
        adresLE->SetText(codec::cp1251_to_utf8(codec::text_of(details.address)));
        noteLE->SetText(codec::cp1251_to_utf8(codec::text_of(details.note)));
    }
    // The order's own texts: a look-up of its phone leaves them as they are.
    name_typed = address_typed = note_typed = true;
    if (store::pizzerias.has(order.pizzeria)) {
        pizzeriaCB->SetItemIndex(order.pizzeria);
        pending_pizzeria = store::wrap_add(order.pizzeria, 1);
        pending_pizzeria_id_ = pizzeria_item_id(order.pizzeria);
    }
    std::uint32_t lost = 0;
    for (const store::zakaz_tovar& line : store::zakaz_tovars) {
        if (line.zakaz != change_position_) continue;
        if (!store::tovars.has(line.tovar) || pending_size == pending_capacity) {
            ++lost;
            continue;
        }
        pending_tovars[pending_size] = line.tovar;
        pending_counts[pending_size] = line.count;
        pending_ids_[pending_size] =
            server_link::desk() ? server_link::desk()->id_of(store::TableId::tovar, line.tovar) : 0;
        ++pending_size;
    }
    fill_selected_list();
    update_sum();
    const std::int64_t left =
        std::int64_t{order.delivery_at} - std::int64_t{store::read_shift_clock().now};
    const std::int64_t wait = std::max<std::int64_t>(left, earliest_wait(store::mashines.rows()));
    timeLE->SetText(ui::IntToStr(static_cast<std::int32_t>(
        std::clamp<std::int64_t>(wait, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()))));
    if (lost > 0) ui::ShowMessage(lost_lines_text(lost));
}

TzakazF::~TzakazF() {
    if (zakazF == this) zakazF = nullptr;
}

void TzakazF::reset_pending() {
    pending_pizzeria = -1;
    pending_size = 0;
    for (std::uint32_t k = 0; k < pending_capacity; ++k) pending_tovars[k] = pending_counts[k] = 0;
    pending_sum = 0;
    pending_pizzeria_id_ = 0;
    for (std::int64_t& id : pending_ids_) id = 0;
}

std::int64_t TzakazF::pizzeria_item_id(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= shown_pizzeria_ids_.size()) return 0;
    return shown_pizzeria_ids_[static_cast<std::size_t>(index)];
}

std::string TzakazF::positions_from_ids() {
    server::Desk* desk = server_link::desk();
    std::string gone;
    if (pending_pizzeria != -1 && pending_pizzeria_id_ != 0) {
        const std::int32_t at = desk->position_of(store::TableId::pizzeria, pending_pizzeria_id_);
        if (at < 0) gone = server::removed_elsewhere_text;
        pending_pizzeria = at < 0 ? 0 : at + 1;
    }
    for (std::uint32_t e = 0; e < pending_size; ++e) {
        const std::int32_t at = desk->position_of(store::TableId::tovar, pending_ids_[e]);
        if (at < 0) gone = server::removed_elsewhere_text;
        pending_tovars[e] = at;
    }
    return gone;
}

// A goods record was removed from position k: the entries follow, the goods
// list loses that line, and the chosen list is rebuilt so that an entry of
// the removed goods shows as missing at once.
void TzakazF::follow_tovar_removal(std::int32_t k, std::uint32_t old_count) {
    for (std::uint32_t e = 0; e < pending_size; ++e) {
        pending_tovars[e] =
            store::follow(store::refs::zakaz_tovar_tovar, pending_tovars[e], k, old_count);
    }
    // A selected line that goes leaves no line selected, so the next add
    // cannot take goods the operator never picked.
    showLB->Items().Delete(k);
    if (k >= 0 && static_cast<std::size_t>(k) < shown_tovar_ids_.size()) {
        shown_tovar_ids_.erase(shown_tovar_ids_.begin() + k);
    }
    fill_selected_list();
}

// A pizzeria was removed from position k: the choice follows (0 when it was
// the chosen one, which submission then refuses), and the list loses that item.
void TzakazF::follow_pizzeria_removal(std::int32_t k, std::uint32_t old_count) {
    // The choice counts the pizzerias from 1, as the combo's items do.
    pending_pizzeria = store::follow(store::Numbering::number, pending_pizzeria, k, old_count);
    pizzeriaCB->Items().Delete(k);
    if (k >= 0 && static_cast<std::size_t>(k) < shown_pizzeria_ids_.size()) {
        shown_pizzeria_ids_.erase(shown_pizzeria_ids_.begin() + k);
    }
}

// Every showing starts a new, empty order. The sum box and the receipt are
// emptied with it, so that they never show an order that is gone. The next
// call is another customer's: the name and the phone are back at their
// first texts, and where the last order went is gone. The phone comes
// first, so it has the focus, its text selected to be typed over.
//
// On a server the other desks' changes are applied first, so that the lists
// are the server's; without a connection they are the tables as they stand.
void TzakazF::FormShow(ui::TObject*) {
    server::Desk* desk = server_link::desk();
    if (desk) {
        server_link::catch_up();
        if (change_position_ >= 0 && change_id_ != 0) {
            const std::int32_t at = desk->position_of(store::TableId::zakaz, change_id_);
            if (at >= 0) change_position_ = at;
        }
    }
    reset_pending();
    fill_selected_list();
    LEsumma->SetText("");
    checkLB->Items().Clear();
    clear_free_slot();
    LEname->SetText(first_name_text);
    numberLE->SetText(first_phone_text);
    adresLE->SetText("");
    noteLE->SetText("");
    // A new caller: nothing typed yet, nobody recognised.
    name_typed = address_typed = note_typed = false;
    klientL->SetCaption("");

    showLB->Items().Clear();
    for (const store::tovar& item : store::tovars) showLB->Items().Add(goods_line(item));

    pizzeriaCB->Items().Clear();
    for (const store::pizzeria& p : store::pizzerias) {
        pizzeriaCB->Items().Add(codec::utf8_of(p.short_name));
    }
    shown_tovar_ids_.clear();
    shown_pizzeria_ids_.clear();
    if (desk) {
        shown_tovar_ids_.reserve(store::tovar_count());
        for (std::uint32_t k = 0; k < store::tovar_count(); ++k) {
            shown_tovar_ids_.push_back(
                desk->id_of(store::TableId::tovar, static_cast<std::int32_t>(k)));
        }
        shown_pizzeria_ids_.reserve(store::pizzeria_count());
        for (std::uint32_t k = 0; k < store::pizzeria_count(); ++k) {
            shown_pizzeria_ids_.push_back(
                desk->id_of(store::TableId::pizzeria, static_cast<std::int32_t>(k)));
        }
    }
    if (change_position_ >= 0 && store::zakazs.has(change_position_)) fill_from_order();
    numberLE->SetFocus();
    numberLE->SelectAll();
}

// Only the choice changes: the entries stay, and so do their lines.
void TzakazF::pizzeriaCBChange(ui::TObject*) {
    const int index = pizzeriaCB->ItemIndex();
    pending_pizzeria = index < 0 ? -1 : index + 1;
    pending_pizzeria_id_ = pizzeria_item_id(index);
}

void TzakazF::addBClick(ui::TObject*) {
    if (pending_pizzeria == -1) {
        ui::ShowMessage(choose_pizzeria_text);
        return;
    }
    if (pending_size == pending_capacity) {
        ui::ShowMessage(limit_text());
        return;
    }
    const int p = showLB->ItemIndex();
    if (p < 0) return;
    const std::int32_t q = ui::StrToInt(countLE->Text());

    pending_tovars[pending_size] = p;
    pending_counts[pending_size] = q;
    pending_ids_[pending_size] = static_cast<std::size_t>(p) < shown_tovar_ids_.size()
                                     ? shown_tovar_ids_[static_cast<std::size_t>(p)]
                                     : 0;
    ++pending_size;
    selectedLB->Items().Add(entry_line(p));
    update_sum();
}

void TzakazF::showLBClick(ui::TObject* Sender) { addBClick(Sender); }

void TzakazF::Button1Click(ui::TObject*) {
    const int r = selectedLB->ItemIndex();
    if (r >= 0 && static_cast<std::uint32_t>(r) < pending_size) {
        for (std::uint32_t k = static_cast<std::uint32_t>(r) + 1; k < pending_size; ++k) {
            pending_tovars[k - 1] = pending_tovars[k];
            pending_counts[k - 1] = pending_counts[k];
            pending_ids_[k - 1] = pending_ids_[k];
        }
        --pending_size;
    }
    fill_selected_list();
    update_sum();
}

void TzakazF::selectedLBClick(ui::TObject* Sender) { Button1Click(Sender); }

// What a submission works out from the window and the tables.
struct TzakazF::Worked {
    std::string refusal;      // why the order cannot be accepted; "" when it can
    bool no_vehicle = false;  // refused for want of a vehicle
    store::ShiftClock clock;
    store::zakaz order = store::zeroed<store::zakaz>();
    std::vector<store::zakaz_tovar> lines;
    store::dostavka details = store::no_details();
    store::CustomerChange customer;
    std::string vehicle;
    // Longer texts are cut to what the fields hold.
    TypedTexts typed;
    // The order's position: the changed one, or the new last.
    std::int32_t position = -1;
};

// The rules of an order on the tables as they stand: the pizzeria, the
// earliest wait, a due minute within 32 bits, a free vehicle, the lines,
// the details and the customer. Nothing is stored.
void TzakazF::work_out(Worked& w, std::int32_t wait) {
    const bool changing = change_position_ >= 0;
    // The pizzeria may have been deleted since it was picked; the order must
    // name one that exists.
    if (!store::pizzerias.has(store::wrap_sub(pending_pizzeria, 1))) {
        w.refusal = choose_pizzeria_text;
        return;
    }
    const std::int32_t earliest = earliest_wait(store::mashines.rows());
    if (wait < earliest) {
        w.refusal = wait_text(earliest);
        return;
    }

    // The first order into empty order files begins the shift: its clock
    // counts from today's midnight. On a server the desk begins it inside
    // the order's transaction, and records it there (server/replica.h).
    if (!server_link::desk() && !changing && store::zakaz_count() == 0) store::begin_shift();
    w.clock = store::read_shift_clock();
    const std::int32_t now = w.clock.now;
    const std::int64_t due = std::int64_t{now} + wait;
    if (due > std::numeric_limits<std::int32_t>::max()) {
        w.refusal = too_late_text(now);
        return;
    }

    store::zakaz& order = w.order;
    w.typed.put(order.customer, LEname->Text());
    w.typed.put(order.phone, numberLE->Text());
    order.pizzeria = store::wrap_sub(pending_pizzeria, 1);
    order.prev_index = store::wrap_sub(static_cast<std::int32_t>(store::zakaz_count()), 1);
    order.price = static_cast<std::uint32_t>(pending_sum);
    order.delivery_at = static_cast<std::int32_t>(due);
    // A changed order keeps what it held beside the window's fields, and
    // its own trip blocks no vehicle; it keeps its vehicle where that is
    // free.
    std::int32_t kept = -1;
    if (changing) {
        const store::zakaz& old = store::zakazs[static_cast<std::size_t>(change_position_)];
        order.prev_index = old.prev_index;
        order.reserved = old.reserved;
        kept = old.mashine;
    }

    const std::int32_t m = find_free_mashine(store::mashines.rows(), store::zakazs.rows(),
                                             order.delivery_at, change_position_, kept);
    if (m < 0) {
        w.refusal = no_vehicle_text;
        w.no_vehicle = true;
        return;
    }
    order.mashine = m;
    order.depart_at = store::wrap_sub(order.delivery_at,
                                      store::mashines[static_cast<std::size_t>(m)].delivery_time);

    w.refusal = order_lines(w.lines);
    if (!w.refusal.empty()) return;
    w.vehicle =
        codec::cp1251_to_utf8(codec::text_of(store::mashines[static_cast<std::size_t>(m)].name));
    if (changing) {
        // A customer already the order's own is not counted again.
        const std::int32_t before = store::dostavkas.has(change_position_)
                                        ? store::details_of(change_position_).klient
                                        : -1;
        order_details(w.typed, w.details, w.customer, before);
        w.position = change_position_;
    } else {
        order_details(w.typed, w.details, w.customer);
        w.position = static_cast<std::int32_t>(store::zakaz_count());
    }
}

void TzakazF::sendBClick(ui::TObject*) {
    if (server_link::desk()) {
        send_to_server();
        return;
    }
    const bool changing = change_position_ >= 0;
    if (changing && !changed_order_still_there()) {
        ui::ShowMessage(gone_order_text(change_number_));
        return;
    }
    if (pending_pizzeria == -1) return;
    if (!store::pizzerias.has(store::wrap_sub(pending_pizzeria, 1))) {
        ui::ShowMessage(choose_pizzeria_text);
        return;
    }
    if (LEname->Text().empty()) return;
    if (timeLE->Text().empty()) return;
    const std::int32_t wait = ui::StrToInt(timeLE->Text());

    Worked w;
    work_out(w, wait);
    if (!w.refusal.empty()) {
        ui::ShowMessage(w.refusal);
        if (w.no_vehicle) show_free_slot(w.clock.now, wait);
        return;
    }
    if (changing) {
        // The order, its lines, its details and its customer in place,
        // together or not at all.
        store::change_order(w.position, w.order, w.lines, w.details, w.customer);
    } else {
        // The lines, the details, the customer and the order together, or none.
        store::append_order(w.order, w.lines, w.details, w.customer);
    }
    accepted(w, changing);
}

// The order is worked out inside the commit, on the tables as the server
// has them then, with the shop's lock held: the vehicle search sees every
// other desk's orders, so no vehicle gets two orders closer than its trip.
// A refusal, or no connection, leaves the pending order in the window for
// another try; nothing is kept back to be sent later.
void TzakazF::send_to_server() {
    const bool changing = change_position_ >= 0;
    if (pending_pizzeria == -1) return;
    if (LEname->Text().empty()) return;
    if (timeLE->Text().empty()) return;
    const std::int32_t wait = ui::StrToInt(timeLE->Text());

    server::Desk* desk = server_link::desk();
    Worked w;
    const bool committed = server_link::commit(
        changing ? "change order" : "order",
        [&](server::Plan& plan) {
            w = Worked{};
            if (changing) {
                const std::int32_t at = desk->position_of(store::TableId::zakaz, change_id_);
                if (at < 0) {
                    plan.refuse(server::removed_elsewhere_text);
                    return;
                }
                change_position_ = at;
            }
            const std::string gone = positions_from_ids();
            if (!gone.empty()) {
                plan.refuse(gone);
                return;
            }
            work_out(w, wait);
            if (!w.refusal.empty()) {
                plan.refuse(w.refusal);
                return;
            }
            if (changing) {
                plan.change_order(w.position, w.order, w.lines, w.details, w.customer);
            } else {
                plan.order(w.order, w.lines, w.details, w.customer);
            }
        },
        server_link::order_not_taken);
    if (!committed) {
        // The entries as the tables now stand (a removed goods item shows as
        // missing), and the free time after a refusal for want of a vehicle.
        positions_from_ids();
        fill_selected_list();
        update_sum();
        if (server_link::last_outcome() == server::Desk::Outcome::refused && w.no_vehicle) {
            show_free_slot(w.clock.now, wait);
        }
        return;
    }
    accepted(w, changing);
}

void TzakazF::accepted(Worked& w, bool changing) {
    w.typed.tell_operator();
    const std::uint32_t number = static_cast<std::uint32_t>(w.position) + 1;
    if (mainF) {
        mainF->statusL->SetCaption(changing
                                       ? changed_text(number, w.vehicle, w.order.depart_at,
                                                      w.order.delivery_at, w.clock.today_starts)
                                       : accepted_text(number, w.vehicle, w.order.depart_at,
                                                       w.order.delivery_at, w.clock.today_starts));
    }
    // The tickets of the order just stored: the changed one, or the new last.
    const std::int32_t printed = w.position;
    pending_size = 0;
    pending_sum = 0;
    Close();
    print_on_acceptance(printed, changing);
}

void TzakazF::update_sum() {
    std::uint32_t sum = 0;
    for (std::uint32_t k = 0; k < pending_size; ++k) {
        const std::int32_t position = pending_tovars[k];
        if (!store::tovars.has(position)) continue;
        sum += entry_charge(store::tovars[static_cast<std::size_t>(position)], pending_counts[k]);
    }
    pending_sum = static_cast<std::int32_t>(sum);
    LEsumma->SetText(ui::UIntToStr(sum));
    fill_check_list();
}

void TzakazF::fill_check_list() {
    ui::TStrings& lines = checkLB->Items();
    lines.Clear();
    std::uint32_t total = 0;
    for (std::uint32_t k = 0; k < pending_size; ++k) {
        const std::int32_t position = pending_tovars[k];
        if (!store::tovars.has(position)) {
            lines.Add(std::string(missing_goods_line) + " × " + ui::IntToStr(pending_counts[k]) +
                      " = 0");
            continue;
        }
        const store::tovar& item = store::tovars[static_cast<std::size_t>(position)];
        total += entry_charge(item, pending_counts[k]);
        lines.Add(check_line(item, pending_counts[k]));
    }
    lines.Add("итого: " + ui::UIntToStr(total));
}

// The wait is one the vehicle search refused at `now`; every wait from it
// on passes the earliest-wait check, so only the vehicles decide. A due
// minute must stay a 32-bit number.
void TzakazF::show_free_slot(std::int32_t now, std::int32_t wait) {
    const std::int64_t first = std::int64_t{now} + wait;
    const std::int64_t last =
        std::min<std::int64_t>(first + max_slot_span, std::numeric_limits<std::int32_t>::max());
    const std::int32_t kept =
        store::zakazs.has(change_position_)
            ? store::zakazs[static_cast<std::size_t>(change_position_)].mashine
            : -1;
    const FreeSlot slot = find_free_slot(store::mashines.rows(), store::zakazs.rows(),
                                         static_cast<std::int32_t>(first),
                                         static_cast<std::int32_t>(last), change_position_, kept);
    if (slot.mashine < 0) {
        clear_free_slot();
        slotL->SetCaption(no_free_slot_text);
        return;
    }
    slot_found_ = true;
    slot_wait_ = static_cast<std::int32_t>(std::int64_t{slot.at} - now);
    slotL->SetCaption(free_slot_text(
        slot_wait_, codec::cp1251_to_utf8(codec::text_of(
                        store::mashines[static_cast<std::size_t>(slot.mashine)].name))));
    slotB->SetEnabled(true);
}

void TzakazF::clear_free_slot() {
    slot_found_ = false;
    slotL->SetCaption("");
    slotB->SetEnabled(false);
}

void TzakazF::slotBClick(ui::TObject*) {
    if (!slot_found_) return;
    timeLE->SetText(ui::IntToStr(slot_wait_));
}

void TzakazF::fill_selected_list() {
    ui::TStrings& lines = selectedLB->Items();
    lines.Clear();
    for (std::uint32_t k = 0; k < pending_size; ++k) lines.Add(entry_line(pending_tovars[k]));
}

int TzakazF::append_order_lines(std::vector<store::zakaz_tovar>& lines) const {
    const std::string refusal = order_lines(lines);
    if (refusal.empty()) return 1;
    ui::ShowMessage(refusal);
    return -1;
}

std::string TzakazF::order_lines(std::vector<store::zakaz_tovar>& lines) const {
    if (pending_size == 0) return choose_goods_text;
    for (std::uint32_t k = 0; k < pending_size; ++k) {
        if (!store::tovars.has(pending_tovars[k])) return deleted_goods_text;
    }
    const auto order_position =
        change_position_ >= 0 ? change_position_ : static_cast<std::int32_t>(store::zakaz_count());
    lines.reserve(lines.size() + pending_size);
    for (std::uint32_t k = 0; k < pending_size; ++k) {
        auto line = store::zeroed<store::zakaz_tovar>();
        line.item = store::tovars[static_cast<std::size_t>(pending_tovars[k])];
        line.count = pending_counts[k];
        line.zakaz = order_position;
        line.tovar = pending_tovars[k];
        lines.push_back(line);
    }
    return {};
}
