// The goods editor: the operator picks a type and a pizzeria, chooses up to
// five products, and "ок" appends one goods record built from the window.
//
// The editor's state (type, pizzeria, the product list's positions and the
// chosen products) lives as long as the window, which is the whole run; showing the window refills
// only the two combos and the product list, so a later use starts with the choices of the one
// before.
//
// The window is not modal, so products can be deleted or loaded anew in the
// main window while the editor holds their positions:
// - a deletion is followed at once, as the goods records follow it: the
//   deleted product leaves the choice together with its line, later positions
//   move down one, and a line of the product list that showed it chooses
//   nothing when picked;
// - every position is checked against the product count before it is
//   followed; a chosen one past the end (after a shorter table was loaded) is
//   dropped from the choice, with its line, at the next "выбрать", "удалить"
//   or "ок", and a listed one past the end chooses nothing when picked.
// So the chosen products always name existing products, and a stored record
// holds them first, then -1.
//
// Names longer than their fields are cut, as every text of the records is:
// at most 63 bytes of the name and 10 of the short name are stored.

#include "forms/tovarUnit.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "forms/serverLink.h"
#include "forms/typedTexts.h"
#include "store/records.h"
#include "store/references.h"
#include "store/tables.h"
#include "store/wrap.h"

TtovarF* tovarF = nullptr;

namespace {

const char* const choose_pizzeria_text = "выберите пиццерию";
const char* const no_type_text = "вы не выбрали тип товара";
const char* const no_pizzeria_text = "вы не выбрали пиццерию";

const store::product& product_at(std::int32_t position) {
    return store::products[static_cast<std::size_t>(position)];
}

}  // namespace

std::string product_line(const store::product& p) {
    return codec::utf8_of(p.name) + " цена:" + ui::IntToStr(p.price) +
           " кол-во:" + ui::IntToStr(p.quantity);
}

// ---------------------------------------------------------------------------
// The window

TtovarF::TtovarF()
    : ui::TForm("tovarF", ui::TFormStyle{"добавление товара", {896, 177, 432, 434}, -11}) {
    nameLE = new ui::TLabeledEdit(this, "nameLE", "название", "нет", {16, 24, 177, 21}, 0);
    pizzeriaCB =
        new ui::TComboBox(this, "pizzeriaCB", "пиццерия, где будет товар", {16, 96, 177, 21}, 1);
    manyyLE = new ui::TLabeledEdit(this, "manyyLE", "наценка", "0", {216, 64, 185, 21}, 2);
    saveB = new ui::TButton(this, "saveB", "ок", {336, 368, 75, 25}, 3);

    GroupBox1 =
        new ui::TGroupBox(this, "GroupBox1", "выберите нужные продукты", {8, 120, 193, 225}, 4);
    addLB = new ui::TListBox(GroupBox1, "addLB", {8, 16, 177, 161}, 0);
    addB = new ui::TButton(GroupBox1, "addB", "выбрать", {96, 192, 91, 25}, 1);

    GroupBox2 = new ui::TGroupBox(this, "GroupBox2", "выбранные продукты", {216, 120, 193, 225}, 5);
    selectedLB = new ui::TListBox(GroupBox2, "selectedLB", {8, 16, 177, 161}, 0);
    delB = new ui::TButton(GroupBox2, "delB", "удалить", {104, 192, 75, 25}, 1);

    typeCB = new ui::TComboBox(this, "typeCB", "тип продукта", {16, 64, 177, 21}, 6);
    manyLE = new ui::TLabeledEdit(this, "manyLE", "цена", "0", {192, 368, 121, 21}, 7);
    timeLE = new ui::TLabeledEdit(this, "timeLE", "время на приготовление(минут)", "0",
                                  {216, 96, 185, 21}, 8);
    short_nameLE = new ui::TLabeledEdit(this, "short_nameLE", "скороченное имя (8 символов)", "нет",
                                        {216, 24, 185, 21}, 9);

    GroupBox1->ApplyTabOrder();
    GroupBox2->ApplyTabOrder();
    ApplyTabOrder();

    OnShow = [this](ui::TObject* s) { FormShow(s); };
    // Escape hides the editor as its title-bar close does; its state stays.
    SetShortcut("Esc", [this](ui::TObject*) { Close(); });
    typeCB->OnChange = [this](ui::TObject* s) { typeCBChange(s); };
    pizzeriaCB->OnChange = [this](ui::TObject* s) { pizzeriaCBChange(s); };
    addB->OnClick = [this](ui::TObject* s) { addBClick(s); };
    delB->OnClick = [this](ui::TObject* s) { delBClick(s); };
    saveB->OnClick = [this](ui::TObject* s) { saveBClick(s); };

    // The choices are the goods record's products and pizzeria to be: they
    // follow the removals those fields follow.
    product_removals_ = store::add_removal_hook(
        store::refs::tovar_products.target,
        [this](std::int32_t k, std::uint32_t old_count) { follow_product_removal(k, old_count); });
    pizzeria_removals_ = store::add_removal_hook(
        store::refs::tovar_pizzeria.target,
        [this](std::int32_t k, std::uint32_t old_count) { follow_pizzeria_removal(k, old_count); });
}

TtovarF::~TtovarF() {
    if (tovarF == this) tovarF = nullptr;
}

void TtovarF::reset_choice() {
    chosen_type = -1;
    chosen_pizzeria = -1;
    product_map.clear();
    for (std::int32_t& slot : chosen_products) slot = -1;
    chosen_count = 0;
}

void TtovarF::fill_selected_list() {
    ui::TStrings& lines = selectedLB->Items();
    lines.Clear();
    for (std::int32_t k = 0; k < chosen_count; ++k) {
        lines.Add(product_line(product_at(chosen_products[k])));
    }
}

void TtovarF::drop_missing_products() {
    std::int32_t kept = 0;
    for (std::int32_t k = 0; k < chosen_count; ++k) {
        if (store::products.has(chosen_products[k])) {
            chosen_products[kept++] = chosen_products[k];
        } else {
            // The lines before this one are those kept so far.
            selectedLB->Items().Delete(kept);
        }
    }
    for (std::int32_t k = kept; k < store::product_slots; ++k) chosen_products[k] = -1;
    chosen_count = kept;
}

void TtovarF::follow_product_removal(std::int32_t k, std::uint32_t old_count) {
    for (std::int32_t& position : product_map) {
        position = store::follow(store::refs::tovar_products, position, k, old_count);
    }
    for (std::int32_t s = 0; s < chosen_count; ++s) {
        chosen_products[s] =
            store::follow(store::refs::tovar_products, chosen_products[s], k, old_count);
    }
    drop_missing_products();
}

// The chosen pizzeria follows a removal as the stored numbers do, and the
// removed pizzeria leaves the combo, whose items stand for pizzeria positions.
void TtovarF::follow_pizzeria_removal(std::int32_t k, std::uint32_t old_count) {
    chosen_pizzeria = store::follow(store::refs::tovar_pizzeria, chosen_pizzeria, k, old_count);
    pizzeriaCB->Items().Delete(k);
}

// Refills the combos and lists every product; the choices, the chosen
// products and the texts of the edits stay as the last use left them.
// On a server the other desks' changes are applied first.
void TtovarF::FormShow(ui::TObject*) {
    if (server_link::desk()) server_link::catch_up();
    pizzeriaCB->Items().Clear();
    for (const store::pizzeria& p : store::pizzerias) {
        pizzeriaCB->Items().Add(codec::utf8_of(p.short_name));
    }

    typeCB->Items().Clear();
    for (const char* item : store::goods_type_items) typeCB->Items().Add(item);

    addLB->Items().Clear();
    product_map.clear();
    const std::uint32_t count = store::product_count();
    product_map.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        addLB->Items().Add(product_line(store::products[k]));
        product_map.push_back(static_cast<std::int32_t>(k));
    }
}

void TtovarF::typeCBChange(ui::TObject*) {
    const int index = typeCB->ItemIndex();
    // Item k stands for type k + 1 (store::goods_type_items).
    chosen_type = index < 0 ? 0 : index + 1;
}

// Lists the products of the chosen pizzeria; the products chosen so far stay,
// whichever pizzeria they belong to.
void TtovarF::pizzeriaCBChange(ui::TObject*) {
    const int index = pizzeriaCB->ItemIndex();
    chosen_pizzeria = index < 0 ? 0 : index + 1;

    addLB->Items().Clear();
    product_map.clear();
    const std::uint32_t count = store::product_count();
    for (std::uint32_t k = 0; k < count; ++k) {
        const store::product& p = store::products[k];
        if (p.pizzeria != chosen_pizzeria) continue;
        addLB->Items().Add(product_line(p));
        product_map.push_back(static_cast<std::int32_t>(k));
    }
}

void TtovarF::addBClick(ui::TObject*) {
    // Nothing is chosen before a pizzeria is, so this never hides the
    // message below.
    drop_missing_products();

    const int line = addLB->ItemIndex();
    if (addLB->Items().Count() > 0 && selectedLB->Items().Count() < store::product_slots &&
        line >= 0) {
        if (chosen_pizzeria == -1) {
            ui::ShowMessage(choose_pizzeria_text);
            return;
        }
        // A line whose product is gone chooses nothing.
        const auto at = static_cast<std::size_t>(line);
        if (chosen_count < store::product_slots && at < product_map.size() &&
            store::products.has(product_map[at])) {
            chosen_products[chosen_count] = product_map[at];
            ++chosen_count;
        }
        fill_selected_list();
    }
    update_price();
}

void TtovarF::delBClick(ui::TObject*) {
    const int k = selectedLB->ItemIndex();
    if (selectedLB->Items().Count() > 0 && k >= 0 && k < chosen_count) {
        for (std::int32_t s = k + 1; s < chosen_count; ++s) {
            chosen_products[s - 1] = chosen_products[s];
        }
        chosen_products[chosen_count - 1] = -1;
        --chosen_count;
        // Only this line goes; the others keep their texts. No line stays
        // selected, so the next "удалить" cannot remove a product nobody
        // picked.
        selectedLB->Items().Delete(k);
    }
    drop_missing_products();
    update_price();
}

void TtovarF::saveBClick(ui::TObject*) {
    if (chosen_type == -1) {
        ui::ShowMessage(no_type_text);
        return;
    }
    if (chosen_pizzeria == -1) {
        ui::ShowMessage(no_pizzeria_text);
        return;
    }
    // Both numbers first: a text that is not one leaves the goods unchanged.
    const std::int32_t price = ui::StrToInt(manyLE->Text());
    const std::int32_t time = ui::StrToInt(timeLE->Text());

    drop_missing_products();
    if (server::Desk* desk = server_link::desk()) {
        save_to_server(*desk, price, time);
        return;
    }
    auto item = store::zeroed<store::tovar>();
    item.type = static_cast<store::int8>(chosen_type);
    TypedTexts typed;
    typed.put(item.name, nameLE->Text());
    typed.put(item.short_name, short_nameLE->Text());
    item.price = price;
    item.pizzeria = chosen_pizzeria;
    item.time = time;
    for (std::int32_t s = 0; s < store::product_slots; ++s) {
        item.products[s] = s < chosen_count ? chosen_products[s] : -1;
    }
    store::append_tovar(item);
    typed.tell_operator();
    Close();
}

// On a server the record is committed at once. Its pizzeria and products
// are named by their ids, taken now, while the positions the window holds
// are the tables' (the window follows every removal); inside the commit
// they are found again on the current tables, and one that another desk
// removed refuses the goods.
void TtovarF::save_to_server(server::Desk& desk, std::int32_t price, std::int32_t time) {
    const std::int64_t pizzeria_id =
        desk.id_of(store::TableId::pizzeria, store::wrap_sub(chosen_pizzeria, 1));
    std::vector<std::int64_t> product_ids;
    product_ids.reserve(static_cast<std::size_t>(chosen_count));
    for (std::int32_t s = 0; s < chosen_count; ++s) {
        product_ids.push_back(desk.id_of(store::TableId::product, chosen_products[s]));
    }
    TypedTexts typed;
    const bool committed = server_link::commit("goods", [&](server::Plan& plan) {
        auto item = store::zeroed<store::tovar>();
        item.type = static_cast<store::int8>(chosen_type);
        TypedTexts written;
        written.put(item.name, nameLE->Text());
        written.put(item.short_name, short_nameLE->Text());
        item.price = price;
        // A goods item of a pizzeria that no longer exists names none (0),
        // as one whose pizzeria is removed later does.
        if (pizzeria_id != 0) {
            const std::int32_t at = desk.position_of(store::TableId::pizzeria, pizzeria_id);
            if (at < 0) {
                plan.refuse(server::removed_elsewhere_text);
                return;
            }
            item.pizzeria = store::wrap_add(at, 1);
        } else {
            item.pizzeria = chosen_pizzeria;
        }
        item.time = time;
        for (std::int32_t s = 0; s < store::product_slots; ++s) item.products[s] = -1;
        for (std::size_t s = 0; s < product_ids.size(); ++s) {
            const std::int32_t at = desk.position_of(store::TableId::product, product_ids[s]);
            if (at < 0) {
                plan.refuse(server::removed_elsewhere_text);
                return;
            }
            item.products[s] = at;
        }
        typed = written;
        plan.append(store::TableId::tovar, server_link::bytes_of(item));
    });
    if (!committed) return;
    typed.tell_operator();
    Close();
}

void TtovarF::update_price() {
    std::int32_t sum = 0;
    for (std::int32_t k = 0; k < chosen_count; ++k) {
        if (!store::products.has(chosen_products[k])) continue;
        sum = store::wrap_add(sum, product_at(chosen_products[k]).price);
    }
    const std::int32_t markup = ui::StrToInt(manyyLE->Text());
    manyLE->SetText(ui::IntToStr(store::wrap_add(markup, sum)));
}
