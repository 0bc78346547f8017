// The order window: one customer's pending order with its running total.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "store/records.h"
#include "store/references.h"
#include "store/tables.h"

class TypedTexts;

// The most entries a pending order holds.
inline constexpr std::uint32_t pending_capacity = 25;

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
    // Where the order goes and who is calling, the receipt of the pending
    // order, and the earliest free time after a refusal for want of a vehicle.
    ui::TGroupBox* dostavkaGB;
    ui::TLabeledEdit* adresLE;
    ui::TLabeledEdit* noteLE;
    ui::TLabel* klientL;
    ui::TButton* repeatB;
    ui::TListBox* checkLB;
    ui::TLabel* slotL;
    ui::TButton* slotB;

    void FormShow(ui::TObject* Sender);
    void pizzeriaCBChange(ui::TObject* Sender);
    void addBClick(ui::TObject* Sender);
    void showLBClick(ui::TObject* Sender);
    void Button1Click(ui::TObject* Sender);
    void selectedLBClick(ui::TObject* Sender);
    void sendBClick(ui::TObject* Sender);
    void slotBClick(ui::TObject* Sender);

    // zakazKlient.cpp: the customer book at the desk.
    void numberLEKeyPress(ui::TObject* Sender, char& Key);
    void numberLEExit(ui::TObject* Sender);
    void repeatBClick(ui::TObject* Sender);
    // Looks the phone of numberLE up in the book (at least 5 digits): a
    // known customer's name, address and note go into every one of those
    // boxes the operator has not typed into since the window was shown, and
    // klientL tells the customer's orders; an unknown number empties those
    // boxes and klientL reads "новый клиент".
    void look_up_klient();

    // The pending order as the program starts it: no pizzeria, no entry.
    void reset_pending();

    // The sum of the entries as the goods table stands now, into
    // pending_sum and the sum box.
    void update_sum();
    // selectedLB anew: one line per entry.
    void fill_selected_list();
    // checkLB anew: the entries with their quantities and charges, then the
    // total, as the goods table stands now.
    void fill_check_list();
    // The order lines of the entries, for the order that will be appended
    // next, into `lines`: 1, or -1 after a message when there is no entry or
    // an entry names no goods record.
    int append_order_lines(std::vector<store::zakaz_tovar>& lines) const;

    // The order's delivery details and its customer's change in the book, as
    // the boxes and the pending order stand, into `typed`'s care: no customer
    // for a phone of fewer than 5 digits.
    void order_details(TypedTexts& typed, store::dostavka& details,
                       store::CustomerChange& customer) const;

private:
    friend struct ZakazAccess;  // forms/testAccess.h

    // Which of LEname, adresLE and noteLE the operator typed into since the
    // window was shown.
    bool name_typed = false;
    bool address_typed = false;
    bool note_typed = false;

    // The pending order: the chosen pizzeria (a 1-based number, -1 before
    // any choice), the entries (goods position and quantity, in the order
    // added) and the sum last shown.
    std::int32_t pending_pizzeria = -1;
    std::uint32_t pending_size = 0;
    std::int32_t pending_tovars[pending_capacity] = {};
    std::int32_t pending_counts[pending_capacity] = {};
    std::int32_t pending_sum = 0;

    // slotL and slotB for an order of `wait` minutes refused at the minute
    // `now` of the shift: the earliest wait from there on, within a day, at
    // which a vehicle is free.
    void show_free_slot(std::int32_t now, std::int32_t wait);
    void clear_free_slot();
    // The wait slotB puts into timeLE, while slotL shows one.
    bool slot_found_ = false;
    std::int32_t slot_wait_ = 0;

    void follow_tovar_removal(std::int32_t k, std::uint32_t old_count);
    void follow_pizzeria_removal(std::int32_t k, std::uint32_t old_count);

    store::RemovalSubscription tovar_removals_;
    store::RemovalSubscription pizzeria_removals_;
};

extern TzakazF* zakazF;

// How a goods record is listed: the type word, the short name and the price.
std::string goods_line(const store::tovar& item);
// The receipt line of an entry: "Маргарита × 12 = 3850", the goods' short
// name, the quantity and what the entry is charged.
std::string check_line(const store::tovar& item, std::int32_t quantity);
// The line of an entry whose goods position names no record any more.
extern const char* const missing_goods_line;
