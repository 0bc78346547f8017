// The popular pizzas report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/mainUnit.h"
#include "store/records.h"
#include "store/tables.h"
#include "tests/support/forms_fixture.h"
#include "tests/support/records.h"

namespace {

using testing_support::FormsTest;
using testing_support::make_goods;
using testing_support::make_line;

// Goods whose short name is the first three letters of the name.
void add_goods(store::int8 type, const std::string& name, std::int32_t price) {
    // substr counts bytes, so names here stay in ASCII; a longer Cyrillic name in UTF-8 would be
    // cut inside a letter. A name under three characters is its own short name. The order of calls
    // sets the table positions, from 0, that add_line refers to.
    store::append(
        store::tovars,
        make_goods({.type = type, .name = name, .short_name = name.substr(0, 3), .price = price}));
}

// A line naming the goods; the type in the line's copy does not matter.
void add_line(std::int32_t tovar, std::int32_t count = 1) {
    // The copy says side dish even for pizzas, so a report that trusted it, and not the goods
    // table, would list the wrong rows.
    store::append(store::zakaz_tovars,
                  make_line({.item = make_goods({.type = 2}), .count = count, .tovar = tovar}));
}

// The report's rows below the header, each as "rank|name|short|price|pop".
std::vector<std::string> report_rows() {
    // Starts at row 1 to skip the headings; a grid with the header alone gives an empty list.
    std::vector<std::string> out;
    ui::TStringGrid* g = mainF->SG;
    for (int r = 1; r < g->RowCount(); ++r) {
        std::string row;
        for (int c = 0; c < g->ColCount(); ++c) row += (c ? "|" : "") + g->Cells(c, r);
        out.push_back(row);
    }
    return out;
}

class Report : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        // The view is opened while the goods table is still empty, which leaves the grid without a
        // fixed row. Tests add their goods afterwards.
        mainF->prodRB->SetChecked(true);
        mainF->prodRBClick(nullptr);
    }
};

TEST_F(Report, HeadersWidthsAndButtonState) {
    add_goods(1, "a", 1);
    // Enabled by hand first, so that the disabled state checked below can only come from the
    // report.
    mainF->submitB->SetEnabled(true);
    mainF->pizzaBClick(nullptr);
    ui::TStringGrid* g = mainF->SG;
    ASSERT_EQ(g->ColCount(), 5);
    const std::vector<std::string> headers = {"№", "Имя", "короткое имя", "цена", "популярность"};
    const std::vector<int> widths = {40, 400, 100, 40, 80};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(g->Cells(c, 0), headers[c]);
        EXPECT_EQ(g->ColWidths(c), widths[c]);
    }
    EXPECT_FALSE(mainF->submitB->Enabled());
    EXPECT_EQ(g->RowCount(), 2);
    // The empty products view left no fixed row, and the report adds none.
    EXPECT_EQ(g->FixedRows(), 0);
    EXPECT_TRUE(mainF->prodRB->Checked());
}

TEST_F(Report, NoPizzasShowsTheHeaderRowAlone) {
    add_goods(2, "side", 5);
    add_goods(0, "odd", 5);
    // Both goods have an order line, so being ordered is not enough to be listed: the type must be
    // 1.
    add_line(0);
    add_line(1);
    mainF->pizzaBClick(nullptr);
    EXPECT_EQ(mainF->SG->RowCount(), 1);
    EXPECT_EQ(mainF->SG->Cells(4, 0), "популярность");
}

TEST_F(Report, RanksByLinesWithTiesInTableOrder) {
    add_goods(1, "alpha", 100);  // 0: 1 line (quantity 3)
    add_goods(2, "side", 10);    // 1: side dish, 3 lines, not listed
    add_goods(1, "beta", -1);    // 2: 2 lines
    add_goods(1, "gamma", 300);  // 3: 1 line
    add_goods(1, "delta", 400);  // 4: no line
    add_goods(7, "other", 1);    // 5: no known kind, not listed
    add_goods(1, "eps", 500);    // 6: 2 lines
    // Positions run from 0 to 6, so 9, -1 and 7, the first past the end, name no goods and must be
    // passed over. Position 1 gets three lines, 2 and 6 two each, 3 and 5 one each.
    for (std::int32_t t : {1, 2, 1, 6, 3, 2, 1, 6, 5, 9, -1, 7}) add_line(t);
    // A quantity of 3 still counts as one line, which ties alpha with gamma instead of putting it
    // first.
    add_line(0, 3);
    mainF->pizzaBClick(nullptr);
    EXPECT_EQ(report_rows(), (std::vector<std::string>{
                                 "1|beta|bet|4294967295|2",
                                 "2|eps|eps|500|2",
                                 "3|alpha|alp|100|1",
                                 "4|gamma|gam|300|1",
                                 "5|delta|del|400|0",
                             }));
}

TEST_F(Report, ManyTiesKeepTableOrder) {
    // Enough pizzas that an unstable sort would reorder equal ones.
    constexpr int n = 60;
    for (int i = 0; i < n; ++i) add_goods(1, "p" + std::to_string(i), i);
    for (int i = 0; i < n; ++i) {
        // The counts repeat as 0, 3, 2, 1, so each popularity from 0 to 3 is shared by 15 pizzas.
        for (int j = 0; j < (i * 7) % 4; ++j) add_line(i);
    }
    mainF->pizzaBClick(nullptr);
    ASSERT_EQ(mainF->SG->RowCount(), n + 1);
    // Starting values that any first row passes: a popularity above every count and a price below
    // position 0.
    int prev_pop = 1 << 30, prev_price = -1;
    for (int r = 1; r <= n; ++r) {
        const int pop = std::stoi(mainF->SG->Cells(4, r));
        const int price = std::stoi(mainF->SG->Cells(3, r));  // the table position
        // Ties the count to its own pizza, so a sort that moved counts without their rows would
        // fail here.
        EXPECT_EQ(pop, (price * 7) % 4);
        EXPECT_TRUE(pop < prev_pop || (pop == prev_pop && price > prev_price)) << "row " << r;
        prev_pop = pop;
        prev_price = price;
    }
}

TEST_F(Report, WithoutOrderLinesPizzasKeepTableOrder) {
    // Neither the names nor the prices are in order, so sorting by either would show.
    add_goods(1, "c", 3);
    add_goods(1, "a", 1);
    add_goods(1, "b", 2);
    mainF->pizzaBClick(nullptr);
    EXPECT_EQ(report_rows(), (std::vector<std::string>{"1|c|c|3|0", "2|a|a|1|0", "3|b|b|2|0"}));
}

TEST_F(Report, KeepsTheFixedRowOfTheLastView) {
    add_goods(1, "a", 1);
    mainF->tovarRB->SetChecked(true);
    mainF->tovarRBClick(nullptr);
    // Makes sure this view did leave a fixed row, unlike the empty one from SetUp; otherwise the
    // check after the report would prove nothing.
    ASSERT_EQ(mainF->SG->FixedRows(), 1);
    mainF->pizzaBClick(nullptr);
    EXPECT_EQ(mainF->SG->FixedRows(), 1);
    EXPECT_EQ(report_rows(), (std::vector<std::string>{"1|a|a|1|0"}));
    EXPECT_TRUE(mainF->tovarRB->Checked());
}

}  // namespace
