// The desk's printing settings (and the shop's server) and the window that sets them: where each of
// an order's two tickets goes (none, PDF files, a system printer, an ESC/POS
// thermal printer) and whether an accepted order prints at once. They are
// kept per desk in Qt's QSettings, in molvaran/molvaran.conf of the user's
// configuration folder (XDG_CONFIG_HOME on Linux).
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui.h"
#include "tickets/print.h"

struct PrintSettings {
    tickets::Output pizzeria;
    tickets::Output driver;
    bool print_on_accept = false;
};

// The settings as stored; what is not stored has its default (both tickets
// as PDF files in slips/ of the data directory, no printing on acceptance).
PrintSettings load_print_settings();
void save_print_settings(const PrintSettings& settings);

// Prints both tickets of the order at `position` of zakazs as the settings
// say. "" when every ticket printed, otherwise the one message for the
// operator naming each printer that failed and why. Nothing of the order
// changes either way.
std::string print_order_tickets(std::int32_t position, bool changed = false);

// After "заказать": when the settings ask for it, prints both tickets of the
// order just accepted at `position`, a failure shown in one message box.
void print_on_acceptance(std::int32_t position, bool changed = false);

class TsetupF : public ui::TForm {
public:
    TsetupF();

    // One group per ticket: the output, its folder, printer, device, queue
    // or address, the paper width and the code page of a thermal printer.
    struct TicketControls {
        ui::TGroupBox* GB;
        ui::TComboBox* outCB;
        ui::TLabel* addressL;
        ui::TComboBox* addressCB;
        ui::TLabel* paperL;
        ui::TComboBox* paperCB;
        ui::TLabeledEdit* pageLE;
    };
    ui::TGroupBox* pizzeriaGB;
    ui::TComboBox* pizzeria_outCB;
    ui::TComboBox* pizzeria_addressCB;
    ui::TComboBox* pizzeria_paperCB;
    ui::TLabeledEdit* pizzeria_pageLE;
    ui::TGroupBox* driverGB;
    ui::TComboBox* driver_outCB;
    ui::TComboBox* driver_addressCB;
    ui::TComboBox* driver_paperCB;
    ui::TLabeledEdit* driver_pageLE;
    ui::TLabel* acceptL;
    ui::TComboBox* acceptCB;  // "нет", "да"
    // The shop's server (a libpq connection string or a service name; never
    // a password), "" for the data files of the current folder. The program
    // starts on it unless started with --server.
    ui::TLabeledEdit* serverLE;
    ui::TLabel* serverL;
    ui::TButton* okB;     // "сохранить": stores the settings and closes
    ui::TButton* closeB;  // "закрыть": closes without storing

    void FormShow(ui::TObject* Sender);
    void okBClick(ui::TObject* Sender);
    void closeBClick(ui::TObject* Sender);

private:
    TicketControls pizzeria_{};
    TicketControls driver_{};
    TicketControls make_group(const std::string& word, const std::string& caption, int left,
                              int tab_order);
    void show_output(const TicketControls& c, const tickets::Output& o);
    // The output the controls set, over `was` (what the controls do not
    // show stays as it was). A code page that is not a whole number throws.
    tickets::Output read_output(const TicketControls& c, tickets::Output was) const;
};

extern TsetupF* setupF;
