// Printing from the windows: "печать" and Ctrl+P in the main window, the
// settings window, printing on acceptance, and the failures, which never
// touch the order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "forms/mainUnit.h"
#include "forms/serverLink.h"
#include "forms/setupUnit.h"
#include "forms/testAccess.h"
#include "forms/zakazUnit.h"
#include "store/clock.h"
#include "store/tables.h"
#include "tests/support/forms_fixture.h"
#include "tests/support/records.h"
#include "tests/tickets/escpos_decode.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Reads the file as raw bytes, since the printer stream holds control codes that must reach the
// decoder unchanged. A file that can't be opened gives an empty string, not an error.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class PrintTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        // Slips left by an earlier run would satisfy the existence checks below, so the folder
        // goes before each test as well as after it.
        fs::remove_all("slips");
        // The date becomes part of the slip file names, so the tests can expect names such as
        // 2026-12-26-0001-driver.pdf only while it is fixed.
        store::set_date_source(store::fixed_date({2026, 12, 26}));
        save_print_settings({});  // the defaults
        store::append(store::pizzerias,
                      make_pizzeria({.name = "Пиццерия «Этна»", .short_name = "Этна"}));
        // Three vehicles are enough to give one to each of the three orders that the longest test
        // ends with, even if all are due together.
        for (const char* name : {"Газель", "Ларгус", "Нива"})
            store::append(store::mashines, make_vehicle({.name = name, .delivery_time = 20}));
        store::append(
            store::tovars,
            make_goods({.type = 1, .name = "Пицца Маргарита", .short_name = "Марг", .price = 350}));
        store::append(store::zakazs, make_order({.customer = "Иван",
                                                 .phone = "+7 916 000-00-01",
                                                 .price = 350,
                                                 .delivery_at = 900}));
        // Here zakaz and tovar are table positions counted from 0; the same order is № 1 in the
        // status line and 0001 in the slip names.
        store::append(store::zakaz_tovars, make_line({.count = 1, .zakaz = 0, .tovar = 0}));
        store::sync_details();
        // The view opens after the tables are filled, so the grid has the order in row 1, below
        // the headings in row 0.
        show(mainF->zakazRB);
    }
    void TearDown() override {
        // The settings are kept in a configuration file and not in the tables, so a printer chosen
        // by one test would carry over to the next without this reset.
        save_print_settings({});
        fs::remove_all("slips");
        FormsTest::TearDown();
    }
    // Accepts an order of one Маргарита through the order window.
    void accept_order() {
        zakazF->Show();
        zakazF->LEname->SetText("Мария");
        zakazF->numberLE->SetText("+7 903 000-00-02");
        zakazF->adresLE->SetText("ул. Мира, 5");
        zakazF->noteLE->SetText("код 55");
        zakazF->timeLE->SetText("30");
        ZakazAccess::set_pizzeria(*zakazF, 1);
        zakazF->countLE->SetText("1");
        // The goods must be selected and the count filled in before addBClick, which puts them
        // into the order that sendBClick then accepts.
        zakazF->showLB->SetItemIndex(0);
        zakazF->addBClick(zakazF->addB);
        // Drops whatever was recorded while the form was being filled, so a later take() shows
        // only what the acceptance itself reported.
        sink().lines.clear();
        zakazF->sendBClick(zakazF->sendB);
    }
};

TEST_F(PrintTest, PrintPrintsBothTicketsOfTheCurrentRowAsPdfByDefault) {
    mainF->SG->SetCurrent(1, 1);
    mainF->printB->Click();
    EXPECT_EQ(mainF->statusL->Caption(), "талоны заказа № 1 напечатаны");
    EXPECT_TRUE(sink().take().empty());
    // This form of file_size throws when the file is missing, so the check covers both that the
    // slip exists and that it isn't empty.
    EXPECT_GT(fs::file_size("slips/2026-12-26-0001-pizzeria.pdf"), 0u);
    EXPECT_GT(fs::file_size("slips/2026-12-26-0001-driver.pdf"), 0u);
}

TEST_F(PrintTest, CtrlPPrintsAsTheButtonDoes) {
    mainF->Show();
    mainF->Widget()->activateWindow();
    mainF->SG->SetCurrent(2, 1);
    // The key goes to the grid's own widget, so the shortcut has to work while the focus is in the
    // table. Activation and focus changes travel through the event queue, hence processEvents
    // before the key press and again after it.
    mainF->SG->SetFocus();
    QApplication::processEvents();
    QTest::keyClick(mainF->SG->Widget(), Qt::Key_P, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(mainF->statusL->Caption(), "талоны заказа № 1 напечатаны");
    EXPECT_TRUE(fs::exists("slips/2026-12-26-0001-driver.pdf"));
}

// On another view, on the report or on the header row, nothing prints; the
// status line says why.
TEST_F(PrintTest, NothingPrintsAwayFromAnOrderRow) {
    show(mainF->pizzeriaRB);
    mainF->SG->SetCurrent(1, 1);
    mainF->printB->Click();
    EXPECT_EQ(mainF->statusL->Caption(), "печать: талоны печатаются из списка заказов");
    show(mainF->zakazRB);
    // The report opens over the orders view without a change of view button, so a checked zakazRB
    // alone doesn't prove that the grid lists orders. Row 1 is chosen again so that only the
    // report can be the reason for the refusal.
    mainF->pizzaBClick(mainF->pizzaB);
    mainF->SG->SetCurrent(1, 1);
    mainF->printB->Click();
    EXPECT_EQ(mainF->statusL->Caption(), "печать: талоны печатаются из списка заказов");
    // No orders: the current cell is on the header row.
    store::release_all();
    show(mainF->zakazRB);
    // With the tables emptied, the header is the only row left. The assertion makes sure the next
    // click meets that case and its different message.
    ASSERT_EQ(mainF->SG->Row(), 0);
    mainF->printB->Click();
    EXPECT_EQ(mainF->statusL->Caption(), "печать: выберите строку заказа");
    EXPECT_TRUE(sink().take().empty());
    // A refused print doesn't even create the output folder.
    EXPECT_FALSE(fs::exists("slips"));
}

// A missing printer and a device that refuses writes: one message names
// both printers and their reasons.
TEST_F(PrintTest, FailuresAreOneMessageNamingThePrinters) {
    PrintSettings s;
    s.pizzeria.kind = tickets::OutputKind::printer;
    s.pizzeria.printer = "нет-такого-принтера";
    s.driver.kind = tickets::OutputKind::escpos;
    // On Linux /dev/full opens normally but fails each write with "no space left", so this reaches
    // the write error and not the open error.
    s.driver.target = {tickets::Via::device, "/dev/full"};
    save_print_settings(s);
    mainF->SG->SetCurrent(1, 1);
    mainF->printB->Click();
    EXPECT_EQ(mainF->statusL->Caption(), "талоны заказа № 1 не напечатаны");
    EXPECT_EQ(
        sink().take(),
        std::vector<std::string>{
            "message: Талон для пиццерии не напечатан: нет-такого-принтера: принтер не найден\n"
            "Талон для водителя не напечатан: /dev/full: устройство не принимает данные (нет "
            "места)"});
    EXPECT_EQ(store::zakaz_count(), 1u);
}

// On acceptance, when asked for: a failure is told once, and the order is
// accepted and in the files all the same.
TEST_F(PrintTest, AFailedPrintOnAcceptanceKeepsTheOrder) {
    PrintSettings s;
    s.print_on_accept = true;
    // An output of kind none is skipped without complaint, which leaves the driver's failure as
    // the only line of the message.
    s.pizzeria.kind = tickets::OutputKind::none;
    s.driver.kind = tickets::OutputKind::escpos;
    s.driver.target = {tickets::Via::device, "/nonexistent/lp0"};
    save_print_settings(s);
    accept_order();
    EXPECT_EQ(sink().take(), std::vector<std::string>{"message: Талон для водителя не напечатан: "
                                                      "/nonexistent/lp0: нет такого устройства"});
    EXPECT_FALSE(zakazF->Visible());
    ASSERT_EQ(store::zakaz_count(), 2u);
    // The files are bare arrays of fixed-size records, so two records' worth of bytes means the
    // order from SetUp and the accepted one are both on disk.
    EXPECT_EQ(fs::file_size("zakaz.dat"), 2 * sizeof(store::zakaz));
    EXPECT_EQ(fs::file_size("dostavka.dat"), 2 * sizeof(store::dostavka));
}

TEST_F(PrintTest, AcceptancePrintsBothTicketsWhenAsked) {
    const fs::path device = fs::absolute("lp0");
    // An ordinary empty file stands for the printer device. It has to exist beforehand, because a
    // missing path is reported as no such device.
    std::ofstream(device).close();
    PrintSettings s;
    s.print_on_accept = true;
    s.pizzeria.kind = tickets::OutputKind::escpos;
    s.pizzeria.target = {tickets::Via::device, device.string()};
    // Both tickets go to the same file, so two cuts in the decoded stream show that the second
    // ticket followed the first and didn't overwrite it.
    s.driver = s.pizzeria;
    save_print_settings(s);
    accept_order();
    EXPECT_TRUE(sink().take().empty());
    const auto p = tickets_test::read_escpos(read_all(device));
    EXPECT_EQ(p.cuts, 2);
    std::string text;
    // Each line gets its line break back, so the searches below match to the end of a line: "Заказ
    // № 2\n" would not be found in "Заказ № 21".
    for (const auto& l : p.lines) text += l.text + "\n";
    EXPECT_NE(text.find("Заказ № 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Адрес: ул. Мира, 5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Примечание: код 55\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Клиент: Мария\n"), std::string::npos) << text;
    fs::remove(device);

    // Not asked: nothing prints.
    s.print_on_accept = false;
    save_print_settings(s);
    // The file is made anew and empty, so a size of 0 after the acceptance means that not one byte
    // was sent.
    std::ofstream(device).close();
    accept_order();
    EXPECT_EQ(fs::file_size(device), 0u);
    EXPECT_EQ(store::zakaz_count(), 3u);
    fs::remove(device);
}

// The settings window shows what is stored and stores what it shows, in
// molvaran/molvaran.conf of the configuration folder.
TEST_F(PrintTest, SetupWindowStoresTheSettings) {
    mainF->setupB->Click();
    ASSERT_TRUE(setupF->Visible());
    EXPECT_EQ(setupF->pizzeria_outCB->Text(), "PDF-файлы");
    EXPECT_EQ(setupF->pizzeria_addressCB->Text(), "slips");
    EXPECT_EQ(setupF->driver_pageLE->Text(), "17");
    EXPECT_EQ(setupF->acceptCB->Text(), "нет");
    // The choices are set by position in the list: 5 is ESC/POS over TCP and 3 a device, as the
    // loaded settings confirm. The target field then holds an address or a path to match.
    setupF->pizzeria_outCB->SetItemIndex(5);
    setupF->pizzeria_addressCB->SetText("192.168.1.50:9100");
    // Position 1 is the wide paper of 48 columns. The driver's paper is left alone and must still
    // load as 32, so the two outputs don't share the value.
    setupF->pizzeria_paperCB->SetItemIndex(1);
    setupF->driver_outCB->SetItemIndex(3);
    setupF->driver_addressCB->SetText("/dev/usb/lp0");
    setupF->driver_pageLE->SetText("7");
    setupF->acceptCB->SetItemIndex(1);
    setupF->okBClick(setupF->okB);
    EXPECT_FALSE(setupF->Visible());

    // Loaded through the same function the program offers, not read from the window's fields, so
    // the values must have passed through storage.
    const PrintSettings s = load_print_settings();
    EXPECT_EQ(s.pizzeria.kind, tickets::OutputKind::escpos);
    EXPECT_EQ(s.pizzeria.target.via, tickets::Via::tcp);
    EXPECT_EQ(s.pizzeria.target.address, "192.168.1.50:9100");
    EXPECT_EQ(s.pizzeria.format.columns, 48);
    EXPECT_EQ(s.driver.target.via, tickets::Via::device);
    EXPECT_EQ(s.driver.target.address, "/dev/usb/lp0");
    EXPECT_EQ(s.driver.format.code_page, 7);
    EXPECT_EQ(s.driver.format.columns, 32);
    EXPECT_TRUE(s.print_on_accept);
    const fs::path conf = fs::path(std::getenv("XDG_CONFIG_HOME")) / "molvaran" / "molvaran.conf";
    // Looking into the raw text also fixes the key's name and the written form of the value, which
    // a save and load round trip would not notice.
    EXPECT_NE(read_all(conf).find("print_on_accept=true"), std::string::npos);

    // Opening the window again must fill the fields from the stored settings, turning the values
    // back into the texts of the lists.
    setupF->Show();
    EXPECT_EQ(setupF->pizzeria_outCB->Text(), "ESC/POS: TCP (порт 9100)");
    EXPECT_EQ(setupF->driver_addressCB->Text(), "/dev/usb/lp0");
    EXPECT_EQ(setupF->acceptCB->Text(), "да");
    setupF->closeBClick(setupF->closeB);
    EXPECT_FALSE(setupF->Visible());
}

// The shop's server is a setting of the same window and file: empty (the
// data files) until one is named, its blanks trimmed, and empty again when
// the field is emptied.
TEST_F(PrintTest, SetupWindowStoresTheServer) {
    mainF->setupB->Click();
    EXPECT_EQ(setupF->serverLE->Text(), "");
    EXPECT_EQ(server_link::setting(), "");
    // Only the blanks at both ends are dropped; those between the parts of the string separate its
    // settings and must stay.
    setupF->serverLE->SetText("  host=db.example dbname=shops sslmode=verify-full ");
    setupF->okBClick(setupF->okB);
    EXPECT_EQ(server_link::setting(), "host=db.example dbname=shops sslmode=verify-full");
    // The other settings keep their values.
    EXPECT_EQ(load_print_settings().pizzeria.kind, tickets::OutputKind::pdf);
    setupF->Show();
    EXPECT_EQ(setupF->serverLE->Text(), "host=db.example dbname=shops sslmode=verify-full");
    setupF->serverLE->SetText("");
    setupF->okBClick(setupF->okB);
    EXPECT_EQ(server_link::setting(), "");
}

}  // namespace
