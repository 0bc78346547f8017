// The popular pizzas report: every pizza ranked by the number of order lines
// that name it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "forms/mainUnit.h"
#include "forms/mainViews.h"
#include "store/records.h"
#include "store/tables.h"

namespace {

template <std::size_t N>
std::string utf8_of(const char (&area)[N]) {
    return codec::cp1251_to_utf8(codec::text_of(area));
}

constexpr GridColumn report_columns[] = {
    {"№", 40}, {"Имя", 400}, {"короткое имя", 100}, {"цена", 40}, {"популярность", 80},
};

}  // namespace

void TmainF::pizzaBClick(ui::TObject* /*Sender*/) {
    submitB->SetEnabled(false);
    // The fixed rows stay as the last view left them.
    set_grid_header(report_columns);
    report_shown = true;
    // No order is marked here; each popularity has a bar behind it, as long
    // as its share of the largest one.
    SG->ClearRowMarks();
    SG->SetBarColumn(4);

    // Each order line counts once, whatever its quantity, for the pizza it
    // names; lines naming other goods or no goods record count for nothing.
    const std::uint32_t goods = store::tovar_count();
    std::vector<std::uint32_t> popularity(goods, 0);
    for (const store::zakaz_tovar& line : store::zakaz_tovars) {
        if (store::tovars.has(line.tovar)) ++popularity[static_cast<std::size_t>(line.tovar)];
    }
    std::vector<std::uint32_t> pizzas;
    for (std::uint32_t i = 0; i < goods; ++i) {
        if (store::tovars[i].type == 1) pizzas.push_back(i);
    }
    // Most popular first; equal popularity keeps table order.
    std::stable_sort(pizzas.begin(), pizzas.end(), [&](std::uint32_t a, std::uint32_t b) {
        return popularity[a] > popularity[b];
    });

    SG->SetRowCount(static_cast<int>(pizzas.size()) + 1);
    for (std::size_t n = 0; n < pizzas.size(); ++n) {
        const std::uint32_t i = pizzas[n];
        const store::tovar& t = store::tovars[i];
        const int row = static_cast<int>(n) + 1;
        SG->SetCells(0, row, ui::IntToStr(row));
        SG->SetCells(1, row, utf8_of(t.name));
        SG->SetCells(2, row, utf8_of(t.short_name));
        SG->SetCells(3, row, ui::UIntToStr(static_cast<std::uint32_t>(t.price)));
        SG->SetCells(4, row, ui::IntToStr(popularity[i]));
    }
}
