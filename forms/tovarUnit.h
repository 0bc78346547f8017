// The goods editor: composes a new menu item from up to five products.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "store/records.h"
#include "store/references.h"

namespace server {
class Desk;
}

class TtovarF : public ui::TForm {
public:
    TtovarF();
    ~TtovarF() override;

    ui::TLabeledEdit* nameLE;
    ui::TComboBox* pizzeriaCB;
    ui::TLabeledEdit* manyyLE;
    ui::TButton* saveB;
    ui::TGroupBox* GroupBox1;
    ui::TListBox* addLB;
    ui::TButton* addB;
    ui::TGroupBox* GroupBox2;
    ui::TListBox* selectedLB;
    ui::TButton* delB;
    ui::TComboBox* typeCB;
    ui::TLabeledEdit* manyLE;
    ui::TLabeledEdit* timeLE;
    ui::TLabeledEdit* short_nameLE;

    void FormShow(ui::TObject* Sender);
    void typeCBChange(ui::TObject* Sender);
    void pizzeriaCBChange(ui::TObject* Sender);
    void addBClick(ui::TObject* Sender);
    void delBClick(ui::TObject* Sender);
    void saveBClick(ui::TObject* Sender);

    // The choices as the program starts them: none.
    void reset_choice();

    // The markup plus the current prices of the chosen products, into manyLE.
    void update_price();

    // Drops from the choice every chosen position that names no product of
    // the current table (a table loaded anew can be shorter), together with
    // its line of selectedLB, so that the used slots stay first and line k
    // still shows chosen_products[k].
    void drop_missing_products();

    // The editor's positions follow the removal of product k from a table of
    // old_count products, as the goods records do: the removed product leaves
    // the choice with its line, later positions move down one, and a line of
    // addLB that showed it names no product any more, so picking it chooses
    // nothing.
    void follow_product_removal(std::int32_t k, std::uint32_t old_count);

private:
    friend struct TovarAccess;  // forms/testAccess.h

    // The editor's choices, kept from one use to the next: the type (-1
    // before any choice, 0 for a typed text), the pizzeria (a 1-based number,
    // -1 before any choice, 0 for a typed text), the product position of each
    // line of addLB, and the chosen products, used slots first, then -1.
    std::int32_t chosen_type = -1;
    std::int32_t chosen_pizzeria = -1;
    std::vector<std::int32_t> product_map;
    std::int32_t chosen_products[store::product_slots] = {-1, -1, -1, -1, -1};
    std::int32_t chosen_count = 0;

    // selectedLB anew: one line per chosen product, in the order chosen.
    void fill_selected_list();
    // "ок" on a server: the goods committed at once (see tovarUnit.cpp).
    void save_to_server(server::Desk& desk, std::int32_t price, std::int32_t time);
    void follow_pizzeria_removal(std::int32_t k, std::uint32_t old_count);

    store::RemovalSubscription product_removals_;
    store::RemovalSubscription pizzeria_removals_;
};

extern TtovarF* tovarF;

// The text by which both product lists show a product: its name, " цена:",
// its price, " кол-во:", its quantity.
std::string product_line(const store::product& p);
