// The main window: a table browser whose grid shows one table at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui.h"

class TmainF : public ui::TForm {
public:
    TmainF();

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

    // Start-up and the window itself.
    void FormShow(ui::TObject* Sender);
    void FormClose(ui::TObject* Sender, ui::TCloseAction& Action);
    void loadBClick(ui::TObject* Sender);
    void saveBClick(ui::TObject* Sender);
    void reloadBClick(ui::TObject* Sender);
    void zakazBClick(ui::TObject* Sender);
    void editLEKeyPress(ui::TObject* Sender, char& Key);
    void zakazRBMouseDown(ui::TObject* Sender, ui::TMouseButton Button, ui::TShiftState Shift,
                          int X, int Y);

    // The views.
    void zakazRBClick(ui::TObject* Sender);
    void pizzeriaRBClick(ui::TObject* Sender);
    void machineRBClick(ui::TObject* Sender);
    void prodRBClick(ui::TObject* Sender);
    void tovarRBClick(ui::TObject* Sender);

    // Adding and deleting rows.
    void addBClick(ui::TObject* Sender);
    void deleteBClick(ui::TObject* Sender);

    // Cell editing.
    void SGClick(ui::TObject* Sender);
    void submitBClick(ui::TObject* Sender);

    // The popular pizzas report.
    void pizzaBClick(ui::TObject* Sender);
};

extern TmainF* mainF;

// Column widths of the views, one group per view, in this order: orders (8),
// pizzerias (4), vehicles (4), products (5), goods (7), popular pizzas (5).
extern const std::array<int, 33> column_widths;

// The row step common to the views: count + 1 rows, the header row fixed when
// there is any record.
void set_grid_rows(unsigned count);

// The header step: as many columns as headers, with their texts in row 0 and
// their widths.
void set_grid_header(const std::vector<std::string>& headers, const int* widths);

// Whether the grid shows the popular pizzas report instead of a view of the
// shown table. The report sets it and every view's set_grid_rows clears it;
// while it is set, a cell edit changes no record.
extern bool report_shown;

namespace store {
struct tovar;
}

// What a view shows in place of a record that a stored reference does not
// name (a position past the end of its table after deletions): "none".
extern const char* const missing_reference_text;

// The name of the vehicle at a position of mashines, or "none".
std::string mashine_text(std::int32_t position);

// The products text of a goods record: "none", replaced by the name of the
// product in slot 0, then ", " and the name for each later slot in use; each
// slot not -1 is shown, a slot naming no product as "none".
std::string products_text(const store::tovar& goods);
