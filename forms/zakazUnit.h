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
    // next (or, while an order is changed, for that order), into `lines`: 1,
    // or -1 after a message when there is no entry or an entry names no
    // goods record.
    int append_order_lines(std::vector<store::zakaz_tovar>& lines) const;

    // The window for a new order: out of change mode, and shown afresh when
    // it was changing an order.
    void open_new();
    // The window on the accepted order at position k, to change it
    // ("изменить заказ" and Ctrl+E in the main window): shown afresh and
    // filled from the order. Nothing changes until "заказать", which
    // replaces the order in place; closing the window leaves change mode.
    // A position that names no order does nothing.
    void open_change(std::int32_t k);
    // The position of the order being changed, -1 for a new order.
    std::int32_t change_position() const { return change_position_; }
    // The order's delivery details and its customer's change in the book, as
    // the boxes and the pending order stand, into `typed`'s care: no customer
    // for a phone of fewer than 5 digits. The customer's count of orders
    // grows by one unless it is `counted`, the customer the order already
    // names (an order being changed).
    void order_details(TypedTexts& typed, store::dostavka& details, store::CustomerChange& customer,
                       std::int32_t counted = -1) const;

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

    // On a server: the hidden ids of the chosen pizzeria, of each entry's
    // goods and of the order being changed, taken when the operator picked
    // them, and those of the goods list's lines and the pizzeria list's
    // items as they were filled. Inside the commit the positions are found
    // again by these ids on the current tables.
    std::int64_t pending_pizzeria_id_ = 0;
    std::int64_t pending_ids_[pending_capacity] = {};
    std::int64_t change_id_ = 0;
    std::vector<std::int64_t> shown_tovar_ids_;
    std::vector<std::int64_t> shown_pizzeria_ids_;
    // The pizzeria id of the combo's item `index`, 0 for none.
    std::int64_t pizzeria_item_id(int index) const;
    // The chosen pizzeria's and the entries' positions from their ids, on
    // the tables as they stand: removed_elsewhere_text when any of them is
    // gone (its entry then names no goods), "" otherwise.
    std::string positions_from_ids();

    // An order worked out from the window on the tables as they stand:
    // refused with a message, or the records to store.
    struct Worked;
    void work_out(Worked& w, std::int32_t wait);
    // The order lines of the entries, or the message that refuses them.
    std::string order_lines(std::vector<store::zakaz_tovar>& lines) const;
    // "заказать" on a server: worked out and committed in one transaction.
    void send_to_server();
    // What follows an accepted or changed order, in both modes.
    void accepted(Worked& w, bool changing);

    // slotL and slotB for an order of `wait` minutes refused at the minute
    // `now` of the shift: the earliest wait from there on, within a day, at
    // which a vehicle is free.
    void show_free_slot(std::int32_t now, std::int32_t wait);
    void clear_free_slot();
    // The wait slotB puts into timeLE, while slotL shows one.
    bool slot_found_ = false;
    std::int32_t slot_wait_ = 0;

    // Change mode: the order's position, following removals of orders; its
    // number when the window opened; the order as it stood then, to know it
    // again; and whether it was removed since.
    std::int32_t change_position_ = -1;
    std::uint32_t change_number_ = 0;
    store::zakaz change_record_{};
    bool change_gone_ = false;
    void leave_change();
    void fill_from_order();
    // Whether the order being changed is still the one the window opened on.
    bool changed_order_still_there() const;
    void follow_order_removal(std::int32_t k, std::uint32_t old_count);
    store::RemovalSubscription order_removals_;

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
