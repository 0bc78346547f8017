// Cell editing: a click copies the current cell into the editor box, "ОК" (or
// Enter in the box) writes the box's text into the field behind the cell and
// into the cell itself.
#include <cstdint>
#include <string>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "forms/mainUnit.h"
#include "forms/mainViews.h"
#include "forms/serverLink.h"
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

// Writes the text into the field that column `col` of the view's column table
// stands for, in the record of grid row `row`.
template <class R, std::size_t N>
std::string write_column(const ViewColumn<R> (&columns)[N], store::Table<R>& table, int col,
                         int row, const std::string& text, TypedTexts& typed) {
    R* record = record_of_row(table, row);
    if (!record || col < 0 || static_cast<std::size_t>(col) >= N) return {};
    const auto write = columns[static_cast<std::size_t>(col)].write;
    return write ? write(*record, text, typed) : std::string();
}

// Whether a click on column `col` of the view disables "ОК".
template <class R, std::size_t N>
bool ok_off(const ViewColumn<R> (&columns)[N], int col) {
    return col >= 0 && static_cast<std::size_t>(col) < N &&
           columns[static_cast<std::size_t>(col)].ok_off;
}

// On a server: the field behind column `col` written into the record of id
// `id`, committed at once, the record found by its id inside the commit.
// 1: committed; 0: no field stands behind the column (only the cell takes
// the text, as in file mode); -1: refused or not sent, the operator told,
// nothing changed. A text the field cannot take throws first, before
// anything is sent.
template <class R, std::size_t N>
int commit_column(const ViewColumn<R> (&columns)[N], const store::Table<R>& table, int col,
                  std::int64_t id, const std::string& text, TypedTexts& typed,
                  std::string& stored) {
    if (col < 0 || static_cast<std::size_t>(col) >= N) return 0;
    const auto write = columns[static_cast<std::size_t>(col)].write;
    if (!write) return 0;
    server::Desk* desk = server_link::desk();
    const std::int32_t now_at = desk->position_of(table.id(), id);
    if (now_at < 0) {
        ui::ShowMessage(server::removed_elsewhere_text);
        return -1;
    }
    {
        R trial = table[static_cast<std::size_t>(now_at)];
        TypedTexts quiet;
        write(trial, text, quiet);
    }
    const bool done = server_link::commit("edit", [&](server::Plan& plan) {
        const std::int32_t at = desk->position_of(table.id(), id);
        if (at < 0) {
            plan.refuse(server::removed_elsewhere_text);
            return;
        }
        R record = table[static_cast<std::size_t>(at)];
        TypedTexts written;
        stored = write(record, text, written);
        typed = written;
        plan.edit(table.id(), at, server_link::bytes_of(record));
    });
    return done ? 1 : -1;
}

}  // namespace

// Columns without a field, and rows without a record (a report row among
// them), take no value. An integer field converts the text first: a text
// that is not a whole number throws before anything is written.
std::string TmainF::write_field(int col, int row, const std::string& text, TypedTexts& typed) {
    if (report_shown) return {};
    if (pizzeriaRB->Checked()) {
        return write_column(pizzerias_columns, store::pizzerias, col, row, text, typed);
    }
    if (machineRB->Checked()) {
        return write_column(mashines_columns, store::mashines, col, row, text, typed);
    }
    if (prodRB->Checked()) {
        return write_column(products_columns, store::products, col, row, text, typed);
    }
    if (tovarRB->Checked()) {
        return write_column(tovars_columns, store::tovars, col, row, text, typed);
    }
    if (klientRB->Checked()) {
        std::string stored = write_column(klients_columns, store::klients, col, row, text, typed);
        // The look-up finds the customer by the phone as it stands now.
        if (store::klients.has(row - 1)) store::klient_book_changed(row - 1);
        return stored;
    }
    // The orders have no editable field.
    return {};
}

void TmainF::SGClick(ui::TObject* /*Sender*/) {
    const int col = SG->Col();
    // By the columns of the view that the selected radio button names, the
    // report's rows included.
    bool off = false;
    if (pizzeriaRB->Checked()) {
        off = ok_off(pizzerias_columns, col);
    } else if (machineRB->Checked()) {
        off = ok_off(mashines_columns, col);
    } else if (prodRB->Checked()) {
        off = ok_off(products_columns, col);
    } else if (tovarRB->Checked()) {
        off = ok_off(tovars_columns, col);
    } else if (zakazRB->Checked()) {
        off = ok_off(orders_columns, col);
    } else if (klientRB->Checked()) {
        off = ok_off(klients_columns, col);
    } else {
        off = col == 0;
    }
    submitB->SetEnabled(!off);
    // The box takes the cell as the grid draws it: a text of millions of
    // characters (an order of many lines) is cut to a few thousand and "…".
    // No field holds more than 128 bytes, so nothing that "ОК" could store
    // is lost.
    editLE->SetText(SG->ShownText(col, SG->Row()));
    editLE->SetFocus();
}

void TmainF::submitBClick(ui::TObject* /*Sender*/) {
    const int row = SG->Row();
    const int col = SG->Col();
    const std::string text = editLE->Text();
    TypedTexts typed;
    if (server_link::desk() && !report_shown) {
        // The record the row shows, by its id; the other desks' changes that
        // come with the commit keep the rest of the view as it was shown.
        const std::int64_t id = shown_id(row);
        std::string stored;
        int done = 0;
        if (id == 0) {
            done = 0;
        } else if (pizzeriaRB->Checked()) {
            done = commit_column(pizzerias_columns, store::pizzerias, col, id, text, typed, stored);
        } else if (machineRB->Checked()) {
            done = commit_column(mashines_columns, store::mashines, col, id, text, typed, stored);
        } else if (prodRB->Checked()) {
            done = commit_column(products_columns, store::products, col, id, text, typed, stored);
        } else if (tovarRB->Checked()) {
            done = commit_column(tovars_columns, store::tovars, col, id, text, typed, stored);
        } else if (klientRB->Checked()) {
            done = commit_column(klients_columns, store::klients, col, id, text, typed, stored);
            // The look-up finds the customer by the phone as it stands now.
            const std::int32_t at = server_link::desk()->position_of(store::TableId::klient, id);
            if (done > 0 && at >= 0) store::klient_book_changed(at);
        }
        if (done < 0) return;
        SG->SetCells(col, row, typed.replaced() ? stored : text);
        typed.tell_operator();
        return;
    }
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
