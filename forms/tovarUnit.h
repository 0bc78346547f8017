// The goods editor: composes a new menu item from up to five products.
#pragma once

#include <cstdint>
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
