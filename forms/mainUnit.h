// The main window: a table browser whose grid shows one table at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/ui.h"

class TypedTexts;
#include "store/tables.h"

class TmainF : public ui::TForm {
public:
    TmainF();
    ~TmainF() override;

    // Controls, in the order of the form's declaration.
    ui::TStringGrid* SG;
    ui::TRadioButton* machineRB;
    ui::TRadioButton* pizzeriaRB;
    ui::TRadioButton* zakazRB;
    ui::TRadioButton* prodRB;
    ui::TButton* loadB;
    ui::TButton* saveB;
    ui::TButton* addB;
    ui::TButton* deleteB;
    ui::TButton* reloadB;
    ui::TGroupBox* GroupBox1;
    ui::TLabeledEdit* editLE;
    ui::TButton* submitB;
    ui::TButton* zakazB;
    ui::TRadioButton* tovarRB;
    ui::TButton* pizzaB;
    // The order of the current row, changed in the order window (Ctrl+E).
    ui::TButton* changeB;
    ui::TRadioButton* klientRB;
    // Under the grid: what the last accepted order came to.
    ui::TLabel* statusL;
    // Under the radio buttons: the tickets of the order in the current row
    // (Ctrl+P), and the printing settings.
    ui::TButton* printB;
    ui::TButton* setupB;

    // The find bar, under the grid while it is open (Ctrl+F); closed, it
    // takes no room. findL says when nothing matches.
    ui::TPanel* findP;
    ui::TLabeledEdit* findLE;
    ui::TLabel* findL;

    // mainUnit.cpp: start-up and the window itself.
    void FormShow(ui::TObject* Sender);
    void FormClose(ui::TObject* Sender, ui::TCloseAction& Action);
    void loadBClick(ui::TObject* Sender);
    void saveBClick(ui::TObject* Sender);
    void reloadBClick(ui::TObject* Sender);
    void zakazBClick(ui::TObject* Sender);
    void changeBClick(ui::TObject* Sender);
    void editLEKeyPress(ui::TObject* Sender, char& Key);
    void zakazRBMouseDown(ui::TObject* Sender, ui::TMouseButton Button, ui::TShiftState Shift,
                          int X, int Y);

    // mainViews.cpp: the views.
    void zakazRBClick(ui::TObject* Sender);
    void pizzeriaRBClick(ui::TObject* Sender);
    void machineRBClick(ui::TObject* Sender);
    void prodRBClick(ui::TObject* Sender);
    void tovarRBClick(ui::TObject* Sender);
    void klientRBClick(ui::TObject* Sender);

    // mainRows.cpp: adding and deleting rows.
    void addBClick(ui::TObject* Sender);
    void deleteBClick(ui::TObject* Sender);

    // mainEdit.cpp: cell editing.
    void SGClick(ui::TObject* Sender);
    void submitBClick(ui::TObject* Sender);

    // mainReport.cpp: the popular pizzas report.
    void pizzaBClick(ui::TObject* Sender);

    // mainUnit.cpp: the tickets of an order and the printing settings.
    void printBClick(ui::TObject* Sender);
    void setupBClick(ui::TObject* Sender);

    // mainUnit.cpp: the keys of the desk and the find bar.
    void findShortcut(ui::TObject* Sender);      // Ctrl+F: opens the bar
    void findNextShortcut(ui::TObject* Sender);  // F3: the next match
    void findLEKeyPress(ui::TObject* Sender, char& Key);

private:
    // mainServer.cpp: the shop on a server. The hidden id of the record a
    // grid row shows (row 1 and on), as the view was filled: the row's
    // actions name their record by it. 0 for none, and in file mode.
    std::int64_t shown_id(int row) const;
    // The table the grid shows (the orders also under the report).
    store::TableId shown_table() const { return shown_table_; }
    // The watch timer's tick: other desks' changes of the shown table on the
    // status line, and a lost connection made again.
    void watch_server();

private:
    // The views call it once their rows are made.
    void note_shown(store::TableId table);
    std::vector<std::int64_t> shown_ids_;
    store::TableId shown_table_ = store::TableId::zakaz;
    int unseen_shown_ = 0;
    bool offline_told_ = false;
    int reconnect_wait_ = 0;
    bool watching_ = false;
    // Shared mode: the other desks' entries applied, then the selected table
    // shown anew (F5, "загрузить").
    void catch_up_and_show();
    // The selected table shown anew from the tables as they stand.
    void show_selected();

    // mainUnit.cpp: the desk. The grid grows with the window and the
    // controls to its right keep their distance from its right edge.
    void arrange_desk();
    void open_find_bar();
    void close_find_bar();
    // Makes the next cell whose text holds the find box's text current.
    void find_next();

    // mainUnit.cpp: the one save path of the window (save_all), with what the
    // last save did, and whether a close was cancelled because its save
    // failed (the next close then ends the program, unless a save in between
    // wrote every table).
    void save_tables();
    // What a save did, as save_tables takes it.
    void saved_tables(const store::SaveReport& report);
    store::SaveReport last_save_;
    // The views make their texts from the tables as they are drawn; the grid
    // keeps them as texts of its own before any record changes, so that a
    // view stays the snapshot of its filling.
    store::RemovalSubscription keep_view_texts_;
    // Set while a cell edit writes the field behind the cell (mainEdit.cpp).
    bool editing_cell_ = false;
    bool close_cancelled_ = false;

    // mainViews.cpp: the grid steps the views share.

    // Lets the shown view go before a removal that it is shown anew after,
    // so that its texts need not be kept through the removal; the orders
    // view leaves its room to the one that follows it.
    void let_view_go();

    // The row step common to the views: count + 1 rows, the header row fixed
    // when there is any record.
    void set_grid_rows(unsigned count);
    // The header step: one grid column per column of the table, with its
    // header text in row 0 and its width, or the width the operator last
    // dragged that column of this view to. A column is anything with a
    // `header` and a `width` (GridColumn, ViewColumn).
    template <class Column>
    void set_grid_header(std::span<const Column> columns) {
        // Nothing of the previous view survives, the texts of its rows made on
        // demand included.
        SG->DropRowSource();
        SG->SetColCount(static_cast<int>(columns.size()));
        shown_columns_ = columns.data();
        const auto dragged = dragged_widths_.find(shown_columns_);
        for (int c = 0; c < SG->ColCount(); ++c) {
            const Column& column = columns[static_cast<std::size_t>(c)];
            SG->SetCells(c, 0, column.header);
            int width = column.width;
            if (dragged != dragged_widths_.end()) {
                const auto kept = dragged->second.find(c);
                if (kept != dragged->second.end()) width = kept->second;
            }
            SG->SetColWidths(c, width);
        }
    }
    // The column table of what the grid shows (a view or the report), and
    // the widths the operator dragged columns to, by column table and
    // column. They are kept until the program ends.
    const void* shown_columns_ = nullptr;
    std::map<const void*, std::map<int, int>> dragged_widths_;
    // The steps every view takes before its rows, once its own radio button
    // is found selected and its rows are made: "добавить" enabled, "ОК"
    // enabled or not, the rows for `count` records and the header.
    template <class Column>
    void start_view(bool submit_enabled, unsigned count, std::span<const Column> columns) {
        // The view's shape first, in one step: a grid that cannot take it
        // stays as it was.
        SG->SetShape(static_cast<int>(columns.size()), static_cast<int>(count + 1u));
        addB->SetEnabled(true);
        submitB->SetEnabled(submit_enabled);
        set_grid_rows(count);
        set_grid_header(columns);
    }

    // mainEdit.cpp: writes the text into the field of the shown table that
    // column `col` of row `row` stands for. Returns the text as stored when
    // the field is a text, "" otherwise.
    std::string write_field(int col, int row, const std::string& text, TypedTexts& typed);

    // Whether the grid shows the popular pizzas report instead of a view of
    // the shown table. The report sets it and every view's set_grid_rows
    // clears it; while it is set, a cell edit changes no record.
    bool report_shown = false;
};

extern TmainF* mainF;
