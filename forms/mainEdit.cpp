// Cell editing: a click copies the current cell into the editor box, "ОК" (or
// Enter in the box) writes the box's text into the field behind the cell and
// into the cell itself.
#include <cstdint>
#include <string>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "forms/mainUnit.h"
#include "forms/typedTexts.h"
#include "store/customers.h"
#include "store/records.h"
#include "store/tables.h"

namespace {

// The record of grid row `row` in `table`, or nullptr when the row shows no
// record of it (the header row, a row below the last record).
//
// The caller is about to change the record in place, so the table's file no
// longer holds it: the next record appended to that table (an order, a goods
// item) then writes the whole table, this change with it.
template <class R>
R* record_of_row(store::Table<R>& table, int row) {
    const std::int32_t position = row - 1;
    if (!table.has(position)) return nullptr;
    return &table.edit_record(static_cast<std::size_t>(position));
}

}  // namespace

// Columns without a field, and rows without a record (a report row among
// them), take no value. An integer field converts the text first: a text
// that is not a whole number throws before anything is written.
std::string TmainF::write_field(int col, int row, const std::string& text, TypedTexts& typed) {
    if (report_shown) return {};
    if (pizzeriaRB->Checked()) {
        store::pizzeria* p = record_of_row(store::pizzerias, row);
        if (!p) return {};
        switch (col) {
            case 1:
                return typed.put(p->name, text);
            case 2:
                return typed.put(p->short_name, text);
            case 3:
                return typed.put(p->contact, text);
            default:
                break;
        }
    } else if (machineRB->Checked()) {
        store::mashine* m = record_of_row(store::mashines, row);
        if (!m) return {};
        switch (col) {
            case 1:
                return typed.put(m->name, text);
            case 2:
                m->delivery_time = ui::StrToInt(text);
                break;
            default:
                break;
        }
    } else if (prodRB->Checked()) {
        store::product* p = record_of_row(store::products, row);
        if (!p) return {};
        switch (col) {
            case 1:
                return typed.put(p->name, text);
            case 2:
                p->quantity = ui::StrToInt(text);
                break;
            case 3:
                p->price = ui::StrToInt(text);
                break;
            case 4:
                p->pizzeria = ui::StrToInt(text);
                break;
            default:
                break;
        }
    } else if (tovarRB->Checked()) {
        store::tovar* t = record_of_row(store::tovars, row);
        if (!t) return {};
        switch (col) {
            case 1:
                return typed.put(t->name, text);
            case 2:
                return typed.put(t->short_name, text);
            case 3:
                t->time = ui::StrToInt(text);
                break;
            case 4:
                t->price = ui::StrToInt(text);
                break;
            case 5:
                t->pizzeria = ui::StrToInt(text);
                break;
            default:
                break;
        }
    } else if (klientRB->Checked()) {
        store::klient* k = record_of_row(store::klients, row);
        if (!k) return {};
        std::string stored;
        switch (col) {
            case 1:
                stored = typed.put(k->phone, text);
                break;
            case 2:
                stored = typed.put(k->name, text);
                break;
            case 3:
                stored = typed.put(k->address, text);
                break;
            case 4:
                stored = typed.put(k->note, text);
                break;
            default:
                return {};
        }
        // The look-up finds the customer by the phone as it stands now.
        store::klient_book_changed(row - 1);
        return stored;
    }
    // The orders have no editable field.
    return {};
}

void TmainF::SGClick(ui::TObject* /*Sender*/) {
    const int col = SG->Col();
    // The goods' products and the customers' counts and dates have no field.
    bool enabled =
        col != 0 && !(col == 6 && tovarRB->Checked()) && !(col >= 5 && klientRB->Checked());
    if (zakazRB->Checked()) enabled = true;
    submitB->SetEnabled(enabled);
    editLE->SetText(SG->Cells(col, SG->Row()));
    editLE->SetFocus();
}

void TmainF::submitBClick(ui::TObject* /*Sender*/) {
    const int row = SG->Row();
    const int col = SG->Col();
    const std::string text = editLE->Text();
    TypedTexts typed;
    // The edit changes the one field that the current cell shows, and the
    // cell itself is written below: every other cell of the view still shows
    // what it showed, so the view's texts need not be kept first.
    editing_cell_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{editing_cell_};
    const std::string stored = write_field(col, row, text, typed);
    // The pizzerias are saved at once after every edit, whatever the column.
    if (pizzeriaRB->Checked()) store::save_table(store::pizzerias);
    // A character stored as "?" shows as "?": the cell holds what the file
    // holds.
    SG->SetCells(col, row, typed.replaced() ? stored : text);
    typed.tell_operator();
}
