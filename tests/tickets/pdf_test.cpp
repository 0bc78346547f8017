// PDF tickets of an order of the sample shop, read back with pdftotext.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

#include "tests/tickets/shop.h"
#include "tickets/paper.h"
#include "tickets/print.h"

namespace {

namespace fs = std::filesystem;

// The text of a PDF file as pdftotext extracts it, lines joined by blanks;
// nullopt when pdftotext cannot be run.
std::optional<std::string> pdf_text(const fs::path& pdf) {
    const std::string cmd = "pdftotext -enc UTF-8 -nopgbrk '" + pdf.string() + "' - 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (::pclose(p) != 0) return std::nullopt;
    for (char& c : out) {
        if (c == '\n') c = ' ';
    }
    return out;
}

bool have_pdftotext() { return std::system("pdftotext -v >/dev/null 2>&1") == 0; }

class PdfTickets : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("pdf-tickets-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        tickets_test::sample_shop(dir_ / "shop");
    }
    void TearDown() override {
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

// Every field of both tickets is in the text of their PDF files, Cyrillic
// intact, under the names of the shift's date and the order's number, in
// slips/ of the data directory by default.
TEST_F(PdfTickets, EveryFieldIsInTheTextOfBothTickets) {
    if (!have_pdftotext()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const auto order = tickets::tickets_of(0);
    ASSERT_TRUE(order);
    const tickets::Output pdf;  // the default: PDF files in slips/
    const auto failures = tickets::print_order(*order, pdf, pdf);
    ASSERT_TRUE(failures.empty()) << tickets::failure_text(failures);
    const fs::path slips = dir_ / "shop" / "slips";
    const fs::path pizzeria = slips / "2026-12-26-0001-pizzeria.pdf";
    const fs::path driver = slips / "2026-12-26-0001-driver.pdf";
    ASSERT_TRUE(fs::is_regular_file(pizzeria));
    ASSERT_TRUE(fs::is_regular_file(driver));

    const auto p = pdf_text(pizzeria);
    ASSERT_TRUE(p);
    for (const char* field : {"Заказ № 1", "Пиццерия: Пиццерия «Везувий»", "К сроку: 11:20",
                              "Выезд: 10:50", "Машина: Газель", "Состав:", "Пицца Маргарита × 2",
                              "Клиент: Иван Петров", "Итого: 620"}) {
        EXPECT_NE(p->find(field), std::string::npos) << field << " not in: " << *p;
    }
    const auto d = pdf_text(driver);
    ASSERT_TRUE(d);
    for (const char* field : {"Заказ № 1, доставка", "К сроку: 11:20", "Телефон: +7 916 111-22-33",
                              "Адрес: ул. Ленина, д. 1, кв. 3", "Примечание: домофон 3К",
                              "Клиент: Иван Петров", "К оплате: 620"}) {
        EXPECT_NE(d->find(field), std::string::npos) << field << " not in: " << *d;
    }
    // Every line of the model is in the text.
    for (const auto& [t, text] : {std::pair{&order->pizzeria, *p}, std::pair{&order->driver, *d}}) {
        for (const tickets::Line& l : t->lines) {
            EXPECT_NE(text.find(l.text), std::string::npos) << l.text;
        }
    }
}

TEST_F(PdfTickets, AFolderThatCannotBeMadeIsNamed) {
    const auto order = tickets::tickets_of(0);
    ASSERT_TRUE(order);
    std::FILE* f = std::fopen("blocker", "w");
    ASSERT_TRUE(f);
    std::fclose(f);
    tickets::Output pdf;
    pdf.folder = "blocker/slips";
    tickets::Output none;
    none.kind = tickets::OutputKind::none;
    const auto failures = tickets::print_order(*order, pdf, none);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].printer, "PDF в blocker/slips");
    EXPECT_EQ(failures[0].reason, "папка не создаётся");
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// A shop folder from elsewhere may hold links at the names the tickets take:
// a symbolic link or a second (hard) name of a file outside the folder. The
// ticket replaces the name; the file it named stays as it was.
TEST_F(PdfTickets, ALinkAtATicketsNameIsReplacedNotWrittenThrough) {
    const auto order = tickets::tickets_of(0);
    ASSERT_TRUE(order);
    const fs::path slips = dir_ / "shop" / "slips";
    fs::create_directories(slips);
    const fs::path symlinked = dir_ / "symlinked.txt";
    const fs::path hard_linked = dir_ / "hard-linked.txt";
    for (const fs::path& victim : {symlinked, hard_linked}) {
        std::FILE* f = std::fopen(victim.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs("the user's own", f);
        std::fclose(f);
    }
    fs::create_symlink(symlinked, slips / "2026-12-26-0001-pizzeria.pdf");
    fs::create_hard_link(hard_linked, slips / "2026-12-26-0001-driver.pdf");
    const tickets::Output pdf;
    const auto failures = tickets::print_order(*order, pdf, pdf);
    ASSERT_TRUE(failures.empty()) << tickets::failure_text(failures);
    for (const fs::path& victim : {symlinked, hard_linked}) {
        EXPECT_EQ(fs::file_size(victim), std::string("the user's own").size()) << victim;
    }
    for (const char* name : {"2026-12-26-0001-pizzeria.pdf", "2026-12-26-0001-driver.pdf"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(slips / name))) << name;
        EXPECT_GT(fs::file_size(slips / name), 0u) << name;
        EXPECT_EQ(fs::hard_link_count(slips / name), 1u) << name;
    }
    // Nothing of the writing is left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(slips), fs::directory_iterator()), 2);
}
