// The printing settings over QSettings, the printing of an order's tickets
// from the windows, and the settings window.
#include "forms/setupUnit.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include "forms/serverLink.h"
#include "store/tables.h"
#include "tickets/paper.h"
#include "tickets/ticket.h"

// Keeps two ticket outputs and the print-on-acceptance flag in a settings file, prints an order's
// tickets by them and lets the operator edit them in a window. Printing reads the file anew on
// each call, so a saved change applies to the next ticket without any notification. The window
// goes the same way round: showing it loads the file into the controls, and the save button lays
// the controls over freshly loaded settings and writes them back. Between the two, the chooser's
// item numbers, the stored words and the enum values must agree, so a new kind of output has to be
// added to each of those mappings.
TsetupF* setupF = nullptr;

namespace {

// The items of the output chooser, in this order.
const char* const output_items[] = {"нет",
                                    "PDF-файлы",
                                    "системный принтер",
                                    "ESC/POS: файл устройства",
                                    "ESC/POS: очередь CUPS",
                                    "ESC/POS: TCP (порт 9100)"};
// Item 0 stands for 32 columns and item 1 for 48; show_output and read_output both rely on this
// order.
const char* const paper_items[] = {"58 мм (32 знака)", "80 мм (48 знаков)"};
// The index is the flag itself: 0 is false, 1 is true.
const char* const accept_items[] = {"нет", "да"};
const char* const server_note_text =
    "без пароля: он берётся из ~/.pgpass или pg_service.conf; пусто — файлы папки";

// molvaran/molvaran.conf in the user's configuration folder (the native
// format, which on Linux is an INI file of that name).
class SettingsFile : public QSettings {
public:
    // Format, scope and both names are passed explicitly, so the file found does not depend on
    // names or defaults set on the application object.
    SettingsFile()
        : QSettings(QSettings::NativeFormat, QSettings::UserScope, "molvaran", "molvaran") {}
};

// Outputs are stored as words rather than enum numbers, so reordering the enum leaves existing
// files readable. These words must match the ones load_output compares with.
const char* kind_key(tickets::OutputKind k) {
    switch (k) {
        case tickets::OutputKind::none:
            return "none";
        case tickets::OutputKind::pdf:
            return "pdf";
        case tickets::OutputKind::printer:
            return "printer";
        case tickets::OutputKind::escpos:
            return "escpos";
    }
    // Reached only by a value outside the enumerators; it gives the same default as load_output
    // does for an unknown word.
    return "pdf";
}

const char* via_key(tickets::Via v) {
    switch (v) {
        case tickets::Via::device:
            return "device";
        case tickets::Via::queue:
            return "queue";
        case tickets::Via::tcp:
            return "tcp";
    }
    return "device";
}

// The fallback applies only to a missing key; a key stored with an empty value gives "".
std::string text_of(QSettings& s, const char* key, const std::string& fallback = "") {
    return s.value(key, QString::fromStdString(fallback)).toString().toStdString();
}

// Reads one ticket's group through a settings object of its own, so the caller's current group
// does not matter. Every field is read whatever the kind, which keeps the folder, printer and
// address of the kinds not in use.
tickets::Output load_output(const char* group) {
    SettingsFile s;
    s.beginGroup(group);
    tickets::Output o;
    const std::string kind = text_of(s, "output", "pdf");
    // An unknown word falls through to PDF, so a mistyped file still gives a usable output.
    o.kind = kind == "none"      ? tickets::OutputKind::none
             : kind == "printer" ? tickets::OutputKind::printer
             : kind == "escpos"  ? tickets::OutputKind::escpos
                                 : tickets::OutputKind::pdf;
    o.folder = text_of(s, "folder");
    o.printer = text_of(s, "printer");
    const std::string via = text_of(s, "via", "device");
    o.target.via = via == "queue" ? tickets::Via::queue
                   : via == "tcp" ? tickets::Via::tcp
                                  : tickets::Via::device;
    o.target.address = text_of(s, "address");
    o.format.columns = tickets::columns_for_paper(s.value("paper", 58).toInt());
    bool ok = false;
    const int page = s.value("code_page", 17).toInt(&ok);
    // A stored page that is not a number or lies outside 0 to 255 becomes 17: both "abc" and 300
    // load as 17.
    o.format.code_page = ok && page >= 0 && page <= 255 ? page : 17;
    o.format.charset = text_of(s, "charset", "CP866");
    s.endGroup();
    return o;
}

// Writes the keys load_output reads. The caller's settings object is shared between both tickets,
// so the group must be closed at the end, or the driver's keys would land under pizzeria/driver.
void save_output(QSettings& s, const char* group, const tickets::Output& o) {
    s.beginGroup(group);
    s.setValue("output", kind_key(o.kind));
    s.setValue("folder", QString::fromStdString(o.folder));
    s.setValue("printer", QString::fromStdString(o.printer));
    s.setValue("via", via_key(o.target.via));
    s.setValue("address", QString::fromStdString(o.target.address));
    // The paper width in millimetres is stored, not the columns: 48 columns are written as 80, any
    // other count as 58.
    s.setValue("paper", o.format.columns == 48 ? 80 : 58);
    s.setValue("code_page", o.format.code_page);
    s.setValue("charset", QString::fromStdString(o.format.charset));
    s.endGroup();
}

// The item of the output chooser that stands for an output.
int output_item(const tickets::Output& o) {
    switch (o.kind) {
        case tickets::OutputKind::none:
            return 0;
        case tickets::OutputKind::pdf:
            return 1;
        case tickets::OutputKind::printer:
            return 2;
        case tickets::OutputKind::escpos:
            // The three ways of reaching a thermal printer follow each other from item 3, so Via
            // must count from 0 in the order of output_items: a value of 2 selects item 5.
            // read_output subtracts the same 3.
            return 3 + static_cast<int>(o.target.via);
    }
    return 1;
}

}  // namespace

PrintSettings load_print_settings() {
    SettingsFile s;
    PrintSettings out;
    out.pizzeria = load_output("pizzeria");
    out.driver = load_output("driver");
    out.print_on_accept = s.value("print_on_accept", false).toBool();
    return out;
}

void save_print_settings(const PrintSettings& settings) {
    SettingsFile s;
    save_output(s, "pizzeria", settings.pizzeria);
    save_output(s, "driver", settings.driver);
    s.setValue("print_on_accept", settings.print_on_accept);
    // Writes the changes out now instead of leaving them to Qt's delayed write.
    s.sync();
}

std::string print_order_tickets(std::int32_t position, bool changed) {
    auto order = tickets::tickets_of(position);
    // A position that yields no order prints nothing and counts as no failure.
    if (!order) return "";
    // The mark has to be set before print_order, which prints from this copy of the order.
    if (changed) tickets::mark_changed(*order);
    const PrintSettings settings = load_print_settings();
    return tickets::failure_text(tickets::print_order(*order, settings.pizzeria, settings.driver));
}

void print_on_acceptance(std::int32_t position, bool changed) {
    if (!load_print_settings().print_on_accept) return;
    const std::string failed = print_order_tickets(position, changed);
    if (!failed.empty()) ui::ShowMessage(failed);
}

// ---------------------------------------------------------------------------
// The window

TsetupF::TsetupF()
    : ui::TForm("setupF", ui::TFormStyle{"настройки печати", {400, 200, 528, 425}, -11}) {
    // The groups stand side by side: the first begins at 8 and is 249 wide, so 8 more pixels of
    // gap put the second at 265.
    pizzeria_ = make_group("pizzeria", "талон для пиццерии", 8, 0);
    driver_ = make_group("driver", "талон для водителя", 265, 1);
    // The public members are second pointers to the same controls, not further controls; they must
    // be set after make_group has built both groups.
    pizzeriaGB = pizzeria_.GB;
    pizzeria_outCB = pizzeria_.outCB;
    pizzeria_addressCB = pizzeria_.addressCB;
    pizzeria_paperCB = pizzeria_.paperCB;
    pizzeria_pageLE = pizzeria_.pageLE;
    driverGB = driver_.GB;
    driver_outCB = driver_.outCB;
    driver_addressCB = driver_.addressCB;
    driver_paperCB = driver_.paperCB;
    driver_pageLE = driver_.pageLE;
    acceptL = new ui::TLabel(this, "acceptL", "печатать при приёме заказа", {8, 276, 170, 17});
    acceptCB = new ui::TComboBox(this, "acceptCB", "", {184, 272, 73, 21}, 2);
    for (const char* item : accept_items) acceptCB->Items().Add(item);
    // The shop's server for several desks, used from the next start on.
    serverLE = new ui::TLabeledEdit(
        this, "serverLE", "сервер магазина: строка libpq или служба (со следующего запуска)", "",
        {8, 320, 506, 21}, 3);
    serverL = new ui::TLabel(this, "serverL", server_note_text, {8, 344, 506, 17});
    okB = new ui::TButton(this, "okB", "сохранить", {358, 368, 75, 25}, 4);
    closeB = new ui::TButton(this, "closeB", "закрыть", {439, 368, 75, 25}, 5);
    OnShow = [this](ui::TObject* s) { FormShow(s); };
    okB->OnClick = [this](ui::TObject* s) { okBClick(s); };
    closeB->OnClick = [this](ui::TObject* s) { closeBClick(s); };
}

// Builds one ticket's controls, naming each after the given word, so "driver" yields driver_outCB.
// Positions inside are relative to the group box, which lets both tickets share one layout.
TsetupF::TicketControls TsetupF::make_group(const std::string& word, const std::string& caption,
                                            int left, int tab_order) {
    TicketControls c{};
    c.GB = new ui::TGroupBox(this, word + "GB", caption, {left, 8, 249, 257}, tab_order);
    c.outCB = new ui::TComboBox(c.GB, word + "_outCB", "", {8, 24, 233, 21}, 0);
    for (const char* item : output_items) c.outCB->Items().Add(item);
    c.addressL = new ui::TLabel(c.GB, word + "_addressL",
                                "папка, принтер, устройство, очередь или адрес", {8, 56, 233, 17});
    c.addressCB = new ui::TComboBox(c.GB, word + "_addressCB", "", {8, 74, 233, 21}, 1);
    c.paperL = new ui::TLabel(c.GB, word + "_paperL", "бумага термопринтера", {8, 106, 233, 17});
    c.paperCB = new ui::TComboBox(c.GB, word + "_paperCB", "", {8, 124, 233, 21}, 2);
    for (const char* item : paper_items) c.paperCB->Items().Add(item);
    c.pageLE = new ui::TLabeledEdit(c.GB, word + "_pageLE", "кодовая страница (ESC t), 17: CP866",
                                    "17", {8, 176, 81, 21}, 3);
    return c;
}

// Loads one ticket's output into its controls; the address box shows only the field that belongs
// to the current kind.
void TsetupF::show_output(const TicketControls& c, const tickets::Output& o) {
    c.outCB->SetItemIndex(output_item(o));
    c.addressCB->Items().Clear();
    // Printer names are offered for every kind, as suggestions only; the text set below decides
    // what the box shows.
    for (const std::string& name : tickets::printer_names()) c.addressCB->Items().Add(name);
    switch (o.kind) {
        case tickets::OutputKind::pdf:
            // An empty folder means the default one and is shown by its name; read_output turns
            // that name back into "".
            c.addressCB->SetText(o.folder.empty() ? tickets::default_pdf_folder : o.folder);
            break;
        case tickets::OutputKind::printer:
            c.addressCB->SetText(o.printer);
            break;
        case tickets::OutputKind::escpos:
            c.addressCB->SetText(o.target.address);
            break;
        case tickets::OutputKind::none:
            c.addressCB->SetText("");
            break;
    }
    c.paperCB->SetItemIndex(o.format.columns == 48 ? 1 : 0);
    c.pageLE->SetText(ui::IntToStr(o.format.code_page));
}

tickets::Output TsetupF::read_output(const TicketControls& c, tickets::Output o) const {
    // Parsed before anything else is taken from the controls, so a text that is not a number ends
    // the reading at once.
    const int code_page = ui::StrToInt(c.pageLE->Text());
    // Only the low eight bits are kept, which holds the page within the range load_output accepts:
    // 273 becomes 17.
    o.format.code_page = code_page & 0xFF;
    o.format.columns = c.paperCB->ItemIndex() == 1 ? 48 : 32;
    const std::string address = c.addressCB->Text();
    // Only the field of the chosen kind is overwritten. Switching from PDF to a printer, for
    // instance, keeps the folder for a later switch back.
    switch (c.outCB->ItemIndex()) {
        case 0:
            o.kind = tickets::OutputKind::none;
            break;
        case 2:
            o.kind = tickets::OutputKind::printer;
            o.printer = address;
            break;
        case 3:
        case 4:
        case 5:
            o.kind = tickets::OutputKind::escpos;
            o.target.via = static_cast<tickets::Via>(c.outCB->ItemIndex() - 3);
            o.target.address = address;
            break;
        default:  // PDF, also when no item is chosen
            o.kind = tickets::OutputKind::pdf;
            o.folder = address == tickets::default_pdf_folder ? "" : address;
            break;
    }
    return o;
}

// Runs at each showing, so edits left by closing without saving are replaced with the stored
// values.
void TsetupF::FormShow(ui::TObject* /*Sender*/) {
    const PrintSettings s = load_print_settings();
    show_output(pizzeria_, s.pizzeria);
    show_output(driver_, s.driver);
    acceptCB->SetItemIndex(s.print_on_accept ? 1 : 0);
    serverLE->SetText(server_link::setting());
}

void TsetupF::okBClick(ui::TObject* /*Sender*/) {
    // The stored settings are the base because the window does not show everything: the charset
    // and the addresses of unused kinds come through unchanged.
    PrintSettings s = load_print_settings();
    s.pizzeria = read_output(pizzeria_, s.pizzeria);
    // Both groups are read before anything is written, so a bad code page in either one leaves the
    // file as it was and the window open.
    s.driver = read_output(driver_, s.driver);
    s.print_on_accept = acceptCB->ItemIndex() == 1;
    save_print_settings(s);
    server_link::save_setting(serverLE->Text());
    Close();
}

void TsetupF::closeBClick(ui::TObject* /*Sender*/) { Close(); }
