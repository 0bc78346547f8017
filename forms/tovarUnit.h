// The goods editor: composes a new menu item from up to five products.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "store/records.h"

class TtovarF : public ui::TForm {
public:
    TtovarF();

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
};

extern TtovarF* tovarF;

// The editor's state, alive for the whole run.
extern std::int32_t chosen_type;
extern std::int32_t chosen_pizzeria;
extern std::vector<std::int32_t> product_map;
extern std::int32_t chosen_products[store::product_slots];
extern std::int32_t chosen_count;

void update_price();

// The text by which both product lists show a product: its name, " цена:",
// its price, " кол-во:", its quantity.
std::string product_line(const store::product& p);

// Drops from the choice every chosen position that names no product of the
// current table (a table loaded anew can be shorter), together with its line
// of selectedLB, so that the used slots stay first and line k still shows
// chosen_products[k].
void drop_missing_products();

// The editor's positions follow the removal of product k from a table of
// old_count products, as the goods records do: the removed product leaves the
// choice with its line, later positions move down one, and a line of addLB
// that showed it names no product any more, so picking it chooses nothing.
void follow_product_removal(std::int32_t k, std::uint32_t old_count);
