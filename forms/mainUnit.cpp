// The main window: its controls, the load, save, refresh and order buttons,
// the Enter key of the editor box, and the showing and closing of the window.
// The views, the row buttons, the cell editor and the report have their own
// files.
#include "forms/mainUnit.h"

#include <algorithm>

#include "forms/serverLink.h"
#include "forms/setupUnit.h"
#include "forms/zakazUnit.h"
#include "store/shift.h"
#include "store/tables.h"

TmainF* mainF = nullptr;

namespace {

const char* const close_cancelled_text =
    "данные не сохранены, окно не закрыто: освободите место на диске, затем нажмите "
    "«сохранить» или закройте окно ещё раз";
const char* const closed_unsaved_text =
    "данные не сохранены: изменения после последнего сохранения потеряны";
const char* const print_orders_only_text = "печать: талоны печатаются из списка заказов";
const char* const print_choose_row_text = "печать: выберите строку заказа";

}  // namespace

TmainF::TmainF() : ui::TForm("mainF", ui::TFormStyle{"Molvaran", {62, 379, 1292, 391}, -11}) {
    using ui::TButton;
    using ui::TRadioButton;

    SG = new ui::TStringGrid(this, "SG", {0, 8, 1097, 321}, 0, 8, 10, 1,
                             {64, 88, 64, 64, 299, 64, 64, 64});
    machineRB = new TRadioButton(this, "machineRB", "машины", {1104, 264, 73, 17}, 1);
    pizzeriaRB = new TRadioButton(this, "pizzeriaRB", "пицерии", {1104, 288, 73, 17}, 2);
    zakazRB = new TRadioButton(this, "zakazRB", "заказы", {1104, 312, 73, 17}, 3, true);
    prodRB = new TRadioButton(this, "prodRB", "продукты", {1104, 240, 73, 17}, 4);
    loadB = new TButton(this, "loadB", "загрузить", {1192, 272, 73, 25}, 5);
    saveB = new TButton(this, "saveB", "сохранить", {1192, 304, 73, 25}, 6);
    addB = new TButton(this, "addB", "добавить", {1104, 8, 75, 25}, 7);
    deleteB = new TButton(this, "deleteB", "удалить", {1104, 40, 75, 25}, 8);
    reloadB = new TButton(this, "reloadB", "обновить", {1192, 8, 75, 25}, 9);
    GroupBox1 = new ui::TGroupBox(this, "GroupBox1", "редактор элемента", {1104, 72, 169, 105}, 10);
    editLE = new ui::TLabeledEdit(GroupBox1, "editLE", "нужное значение(и enter)", "",
                                  {8, 40, 153, 21}, 0, 3);
    submitB = new TButton(GroupBox1, "submitB", "ОК", {8, 64, 153, 25}, 1);
    zakazB = new TButton(this, "zakazB", "заказ", {1192, 40, 75, 25}, 11);
    tovarRB = new TRadioButton(this, "tovarRB", "товары", {1104, 216, 73, 17}, 12);
    pizzaB = new TButton(this, "pizzaB", "самые популярные пиццы", {1104, 184, 171, 25}, 13);
    // The customer book, in the same group as the five tables.
    klientRB = new TRadioButton(this, "klientRB", "клиенты", {1192, 240, 73, 17}, 15);
    changeB = new TButton(this, "changeB", "изменить заказ", {1184, 212, 91, 25}, 14);
    statusL = new ui::TLabel(this, "statusL", "", {0, 333, 937, 17});
    // At the right end of the status line, under the grid: they keep to the
    // window's bottom and right edges, so they take no height of their own.
    printB = new TButton(this, "printB", "печать", {945, 333, 75, 25}, 16);
    setupB = new TButton(this, "setupB", "настройки", {1022, 333, 75, 25}, 17);

    OnShow = [this](ui::TObject* s) { FormShow(s); };
    OnClose = [this](ui::TObject* s, ui::TCloseAction& a) { FormClose(s, a); };
    SG->OnClick = [this](ui::TObject* s) { SGClick(s); };
    machineRB->OnClick = [this](ui::TObject* s) { machineRBClick(s); };
    pizzeriaRB->OnClick = [this](ui::TObject* s) { pizzeriaRBClick(s); };
    zakazRB->OnClick = [this](ui::TObject* s) { zakazRBClick(s); };
    zakazRB->OnMouseDown = [this](ui::TObject* s, ui::TMouseButton b, ui::TShiftState sh, int x,
                                  int y) { zakazRBMouseDown(s, b, sh, x, y); };
    prodRB->OnClick = [this](ui::TObject* s) { prodRBClick(s); };
    loadB->OnClick = [this](ui::TObject* s) { loadBClick(s); };
    saveB->OnClick = [this](ui::TObject* s) { saveBClick(s); };
    addB->OnClick = [this](ui::TObject* s) { addBClick(s); };
    changeB->OnClick = [this](ui::TObject* s) { changeBClick(s); };
    deleteB->OnClick = [this](ui::TObject* s) { deleteBClick(s); };
    reloadB->OnClick = [this](ui::TObject* s) { reloadBClick(s); };
    editLE->OnKeyPress = [this](ui::TObject* s, char& key) { editLEKeyPress(s, key); };
    submitB->OnClick = [this](ui::TObject* s) { submitBClick(s); };
    zakazB->OnClick = [this](ui::TObject* s) { zakazBClick(s); };
    tovarRB->OnClick = [this](ui::TObject* s) { tovarRBClick(s); };
    pizzaB->OnClick = [this](ui::TObject* s) { pizzaBClick(s); };
    klientRB->OnClick = [this](ui::TObject* s) { klientRBClick(s); };
    printB->OnClick = [this](ui::TObject* s) { printBClick(s); };
    setupB->OnClick = [this](ui::TObject* s) { setupBClick(s); };
    arrange_desk();
    keep_view_texts_ = store::add_records_change_hook([this] {
        if (!editing_cell_) SG->KeepRowSourceTexts();
    });
}

TmainF::~TmainF() {
    if (mainF == this) mainF = nullptr;
}

void TmainF::FormShow(ui::TObject* /*Sender*/) {
    // On a server the start has loaded the shop.
    if (!server_link::desk()) loadB->Click();
    zakazRBClick(this);
    if (server_link::desk() && !watching_) {
        watching_ = true;
        server_link::start_watch([this] { watch_server(); });
    }
}

// A closing save that could not save every table it tried would throw the
// session away: the close is cancelled once, with the tables kept, so the
// operator can make room and save. Closing again saves again and then ends,
// whatever happens: that is the operator's choice. Tables refused before
// writing (never loaded, write-protected) are the operator's own on purpose
// and cancel nothing. A signal or the end of the session cannot wait: what
// can be saved is saved, and the program ends.
void TmainF::FormClose(ui::TObject* /*Sender*/, ui::TCloseAction& Action) {
    // On a server every change was committed when it was made. The desk ends
    // first, while it still holds the tables: it keeps them as its snapshot
    // for the next start.
    if (server_link::desk()) {
        SG->DropRowSource();
        server::Desk::set_current(nullptr);
        store::release_all();
        return;
    }
    saveB->Click();
    if (!last_save_.complete()) {
        if (!ui::Application->TerminationRequested() && !close_cancelled_) {
            close_cancelled_ = true;
            ui::ShowMessage(close_cancelled_text);
            Action = ui::TCloseAction::caNone;
            return;
        }
        ui::ShowMessage(closed_unsaved_text);
    }
    // The window closes for good: its view need not outlive the tables.
    SG->DropRowSource();
    store::release_all();
}

// The shift is read with the orders, whose minutes count from its midnight.
// On a server: the other desks' changes applied, and the table shown anew.
void TmainF::loadBClick(ui::TObject* /*Sender*/) {
    if (server_link::desk()) {
        catch_up_and_show();
        return;
    }
    store::load_all();
    store::load_shift(store::zakaz_count() > 0);
}

// On a server there is nothing left to save: the status line says so.
void TmainF::saveBClick(ui::TObject* /*Sender*/) {
    if (server_link::desk()) {
        statusL->SetCaption(server_link::all_on_server_text);
        return;
    }
    save_tables();
}

// Every save of the window comes here: the save button, the closing save and
// the row buttons. A save that wrote every table it tried renews the cancel
// of a closing save that fails.
void TmainF::save_tables() {
    if (server_link::desk()) return;
    saved_tables(store::save_all());
}

void TmainF::saved_tables(const store::SaveReport& report) {
    last_save_ = report;
    if (last_save_.complete()) close_cancelled_ = false;
}

// Shows the selected table anew. The goods are shown anew too, so that goods
// added in the goods editor can be seen without choosing the table again.
// On a server the other desks' changes are applied first (F5).
void TmainF::reloadBClick(ui::TObject* /*Sender*/) {
    if (server_link::desk()) {
        catch_up_and_show();
        return;
    }
    show_selected();
}

void TmainF::show_selected() {
    if (zakazRB->Checked()) {
        zakazRBClick(this);
    } else if (pizzeriaRB->Checked()) {
        pizzeriaRBClick(this);
    } else if (machineRB->Checked()) {
        machineRBClick(this);
    } else if (prodRB->Checked()) {
        prodRBClick(this);
    } else if (tovarRB->Checked()) {
        tovarRBClick(this);
    } else if (klientRB->Checked()) {
        klientRBClick(this);
    }
}

// Both tickets of the order in the current row, while the orders are shown.
// A ticket that cannot print changes nothing of the order: the operator is
// told which printer failed and why.
void TmainF::printBClick(ui::TObject* /*Sender*/) {
    if (!zakazRB->Checked() || report_shown) {
        statusL->SetCaption(print_orders_only_text);
        return;
    }
    int row = SG->Row();
    if (server_link::desk()) {
        // The order the row shows, wherever other desks' changes put it.
        const std::int64_t id = shown_id(row);
        row = id == 0 ? 0 : server_link::desk()->position_of(store::TableId::zakaz, id) + 1;
    }
    if (row < 1 || !store::zakazs.has(row - 1)) {
        statusL->SetCaption(print_choose_row_text);
        return;
    }
    const std::string number = std::to_string(row);
    const std::string failed = print_order_tickets(row - 1);
    if (failed.empty()) {
        statusL->SetCaption("талоны заказа № " + number + " напечатаны");
        return;
    }
    statusL->SetCaption("талоны заказа № " + number + " не напечатаны");
    ui::ShowMessage(failed);
}

void TmainF::setupBClick(ui::TObject* /*Sender*/) {
    if (setupF) setupF->Show();
}

void TmainF::zakazBClick(ui::TObject* /*Sender*/) {
    if (zakazF) zakazF->open_new();
}

// The order in the current row of the orders view, in the order window to
// be changed; anything else shown, or a row without an order, does nothing.
void TmainF::changeBClick(ui::TObject* /*Sender*/) {
    if (!zakazRB->Checked() || report_shown || !zakazF) return;
    std::int32_t k = SG->Row() - 1;
    if (server::Desk* desk = server_link::desk()) {
        // The order the row shows, as the server has it now.
        const std::int64_t id = shown_id(SG->Row());
        if (id == 0) return;
        server_link::catch_up();
        k = desk->position_of(store::TableId::zakaz, id);
        if (k < 0) {
            ui::ShowMessage(server::removed_elsewhere_text);
            return;
        }
    }
    if (!store::zakazs.has(k)) return;
    zakazF->open_change(k);
}

void TmainF::editLEKeyPress(ui::TObject* /*Sender*/, char& Key) {
    if (Key == 13) submitB->Click();
}

// A click on the selected radio button raises no click, so a press on the
// orders button shows the orders anew, with fresh minutes left. While the
// button is not selected the view does nothing, and the click that follows
// selects it and shows the orders.
void TmainF::zakazRBMouseDown(ui::TObject* /*Sender*/, ui::TMouseButton /*Button*/,
                              ui::TShiftState /*Shift*/, int /*X*/, int /*Y*/) {
    zakazRBClick(this);
}

// ---------------------------------------------------------------------------
// The desk: the window grows, keys stand for the buttons, and a find bar.

namespace {

// The find bar: its height, and the room it takes from the grid's bottom.
constexpr int find_bar_height = 25;
constexpr int find_bar_room = find_bar_height + 2;
const char* const not_found_text = "не найдено";

}  // namespace

void TmainF::arrange_desk() {
    using ui::akBottom;
    using ui::akLeft;
    using ui::akRight;
    using ui::akTop;

    // The find bar stands where it will open, over the bottom of the grid,
    // hidden until Ctrl+F.
    const ui::TRect grid = SG->Bounds();
    findP = new ui::TPanel(
        this, "findP",
        {grid.left, grid.top + grid.height - find_bar_height, grid.width, find_bar_height}, 14);
    findLE = new ui::TLabeledEdit(findP, "findLE", "найти:", "", {48, 2, 200, 21}, 0, 4);
    findLE->SetLabelPosition(ui::TLabelPosition::lpLeft);
    findL = new ui::TLabel(findP, "findL", "", {256, 2, 240, 21});
    findP->SetAccessibleName("поиск");
    findP->SetVisible(false);
    findLE->OnKeyPress = [this](ui::TObject* s, char& key) { findLEKeyPress(s, key); };

    SG->SetAccessibleName("таблица");
    // A column the operator widened or narrowed keeps that width in its view
    // at every later filling, F5 included.
    SG->OnColumnResized = [this](ui::TObject*, int col, int width) {
        if (shown_columns_ != nullptr) dragged_widths_[shown_columns_][col] = width;
    };

    // Below its designed width the grid narrows first, as the controls to
    // its right keep their distance from the window's right edge; the window
    // goes no smaller than it takes for every control to be reached (the
    // window works that out from the anchors).
    SG->SetAnchors(akLeft | akTop | akRight | akBottom);
    for (ui::TControl* c : Controls()) {
        if (c != SG && c != findP && c != statusL) c->SetAnchors(akTop | akRight);
    }
    statusL->SetAnchors(akLeft | akRight | akBottom);
    printB->SetAnchors(akRight | akBottom);
    setupB->SetAnchors(akRight | akBottom);
    findP->SetAnchors(akLeft | akRight | akBottom);
    // The "not found" text takes the rest of the bar and narrows with it.
    findL->SetBounds({256, 2, std::max(240, grid.width - 256 - 8), 21});
    findL->SetAnchors(akLeft | akTop | akRight);

    SetShortcut("Ctrl+S", [this](ui::TObject*) { saveB->Click(); });
    SetShortcut("F5", [this](ui::TObject*) { reloadB->Click(); });
    SetShortcut("Ctrl+F", [this](ui::TObject* s) { findShortcut(s); });
    SetShortcut("F3", [this](ui::TObject* s) { findNextShortcut(s); });
    SetShortcut("Ctrl+N", [this](ui::TObject*) { zakazB->Click(); });
    SetShortcut("Ctrl+E", [this](ui::TObject*) { changeB->Click(); });
    SetShortcut("Ctrl+P", [this](ui::TObject*) { printB->Click(); });
}

void TmainF::open_find_bar() {
    if (findP->Visible()) return;
    // The bar takes its room from the bottom of the grid.
    const ui::TRect grid = SG->Bounds();
    SG->SetBounds({grid.left, grid.top, grid.width, grid.height - find_bar_room});
    findP->SetBounds(
        {grid.left, grid.top + grid.height - find_bar_height, grid.width, find_bar_height});
    findL->SetCaption("");
    findP->SetVisible(true);
}

void TmainF::close_find_bar() {
    if (!findP->Visible()) return;
    findP->SetVisible(false);
    const ui::TRect grid = SG->Bounds();
    SG->SetBounds({grid.left, grid.top, grid.width, grid.height + find_bar_room});
    SG->SetFocus();
}

void TmainF::findShortcut(ui::TObject* /*Sender*/) {
    open_find_bar();
    findLE->SetFocus();
    findLE->SelectAll();
}

// F3 finds the next match of the find box's text from anywhere in the
// window; with nothing to find it opens the bar, as Ctrl+F does.
void TmainF::findNextShortcut(ui::TObject* Sender) {
    if (findLE->Text().empty()) {
        findShortcut(Sender);
        return;
    }
    find_next();
}

void TmainF::findLEKeyPress(ui::TObject* /*Sender*/, char& Key) {
    if (Key == 13) {
        Key = 0;
        find_next();
    } else if (Key == 27) {
        Key = 0;
        close_find_bar();
    }
}

// The search starts at the cell after the current one and goes on row by
// row, wrapping round at the end, so the current cell is the last one looked
// at: each Enter or F3 moves on to the next match. The match becomes current
// as a move with the keyboard makes it, so the grid's click event copies its
// text into the editor box. A search started from the find box leaves the
// focus there for the next Enter. When nothing matches, the bar says so and
// the current cell stays.
void TmainF::find_next() {
    const std::string text = findLE->Text();
    if (text.empty()) return;
    const bool from_bar = findLE->Focused();
    int col = 0, row = 0;
    if (!SG->FindText(text, &col, &row)) {
        open_find_bar();
        findL->SetCaption(not_found_text);
        return;
    }
    findL->SetCaption("");
    SG->GoToCell(col, row);
    if (from_bar) findLE->SetFocus();
}
