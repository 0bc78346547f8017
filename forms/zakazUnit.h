// The order window: one customer's pending order with its running total.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/ui.h"
#include "store/records.h"

class TzakazF : public ui::TForm {
public:
    TzakazF();
    ~TzakazF() override;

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

// ---------------------------------------------------------------------------
// The arithmetic of the order, kept apart from the window so that it can be
// checked on its own.

// Units charged for an entry of q items: the eleventh is free, so q units up
// to 10 and q - 1 from 11 on. A quantity of 0 or below charges nothing.
std::uint32_t charged_units(std::int32_t quantity);

// What one entry adds to the sum: price times charged units for a pizza
// (type 1), nothing for any other goods. The product wraps at 32 bits, the
// same value as adding the price once per charged unit.
std::uint32_t entry_charge(const store::tovar& item, std::int32_t quantity);

// The smallest trip time of the vehicles (signed), 0 when there are none.
std::int32_t earliest_wait(std::span<const store::mashine> mashines);

// Whether a vehicle with trip time t, used by an order due at `due`, cannot
// take a new order due at `at`: t of 2 or more and |due - at| below t.
bool blocks(std::int32_t trip_time, std::int32_t due, std::int32_t at);

// The first vehicle, in table order, that none of its orders blocks for a new
// order due at `at`; -1 when every vehicle is busy or there is none. Orders
// that name no vehicle of the table are passed over. One pass over the orders
// and one over the vehicles.
std::int32_t find_free_mashine(std::span<const store::mashine> mashines,
                               std::span<const store::zakaz> orders, std::int32_t at);

// How a goods record is listed: the type word, the short name and the price.
std::string goods_line(const store::tovar& item);
// The line of an entry whose goods position names no record any more.
extern const char* const missing_goods_line;
