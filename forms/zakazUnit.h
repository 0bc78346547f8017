// The order window: one customer's pending order with its running total.
#pragma once

#include <cstdint>

#include "platform/ui.h"

class TzakazF : public ui::TForm {
public:
    TzakazF();

    ui::TLabeledEdit* LEname;
    ui::TLabeledEdit* numberLE;
    ui::TGroupBox* show_pizzasGB;
    ui::TComboBox* pizzeriaCB;
    ui::TListBox* showLB;
    ui::TLabeledEdit* countLE;
    ui::TButton* addB;
    ui::TGroupBox* selected_pizzasGB;
    ui::TListBox* selectedLB;
    ui::TButton* Button1;
    ui::TLabeledEdit* timeLE;
    ui::TLabeledEdit* LEsumma;
    ui::TButton* sendB;

    void FormShow(ui::TObject* Sender);
    void pizzeriaCBChange(ui::TObject* Sender);
    void addBClick(ui::TObject* Sender);
    void showLBClick(ui::TObject* Sender);
    void Button1Click(ui::TObject* Sender);
    void selectedLBClick(ui::TObject* Sender);
    void sendBClick(ui::TObject* Sender);
};

extern TzakazF* zakazF;

// The pending order.
inline constexpr std::uint32_t pending_capacity = 25;
extern std::int32_t pending_pizzeria;
extern std::uint32_t pending_size;
extern std::int32_t pending_tovars[pending_capacity];
extern std::int32_t pending_counts[pending_capacity];
extern std::int32_t pending_sum;

void update_sum();
void fill_selected_list();
int append_order_lines();
