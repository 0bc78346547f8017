// The popular pizzas report: every pizza ranked by the number of order lines
// that name it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "forms/mainUnit.h"
#include "forms/mainViews.h"
#include "store/records.h"
#include "store/tables.h"

namespace {

constexpr GridColumn report_columns[] = {
    {"№", 40}, {"Имя", 400}, {"короткое имя", 100}, {"цена", 40}, {"популярность", 80},
};

// The report's rows, made when the grid draws or reads them: row n shows
// the pizza ranked n, from the goods table, which the main window keeps from
// changing under it, and its popularity as counted when the report was made.
class ReportRows final : public ui::GridRowSource {
public:
    ReportRows(std::vector<std::uint32_t> pizzas, std::vector<std::uint32_t> popularity)
        : pizzas_(std::move(pizzas)), popularity_(std::move(popularity)) {}

    std::size_t count() const { return pizzas_.size(); }

    void Text(int col, int row, std::string& out, std::size_t /*enough*/) const override {
        const auto n = static_cast<std::size_t>(row - 1);
        if (row < 1 || n >= pizzas_.size()) return;
        const std::uint32_t i = pizzas_[n];
        if (!store::tovars.has(static_cast<std::int32_t>(i))) return;
        const store::tovar& t = store::tovars[i];
        switch (col) {
            case 0:
                out = ui::IntToStr(row);
                break;
            case 1:
                codec::append_cp1251_to_utf8(out, codec::text_of(t.name));
                break;
            case 2:
                codec::append_cp1251_to_utf8(out, codec::text_of(t.short_name));
                break;
            case 3:
                out = ui::UIntToStr(static_cast<std::uint32_t>(t.price));
                break;
            case 4:
                out = ui::UIntToStr(popularity_[i]);
                break;
            default:
                break;
        }
    }

private:
    std::vector<std::uint32_t> pizzas_;      // goods positions, most popular first
    std::vector<std::uint32_t> popularity_;  // by goods position
};

}  // namespace

void TmainF::pizzaBClick(ui::TObject* /*Sender*/) {
    // Each order line counts once, whatever its quantity, for the pizza it
    // names; lines naming other goods or no goods record count for nothing.
    // Counted and ranked first: without the memory for it the grid stays as
    // it was.
    const std::uint32_t goods = store::tovar_count();
    std::vector<std::uint32_t> popularity(goods, 0);
    for (const store::zakaz_tovar& line : store::zakaz_tovars) {
        if (store::tovars.has(line.tovar)) ++popularity[static_cast<std::size_t>(line.tovar)];
    }
    std::vector<std::uint32_t> pizzas;
    for (std::uint32_t i = 0; i < goods; ++i) {
        if (store::is_pizza(store::tovars[i].type)) pizzas.push_back(i);
    }
    // Most popular first; equal popularity keeps table order.
    std::stable_sort(pizzas.begin(), pizzas.end(), [&](std::uint32_t a, std::uint32_t b) {
        return popularity[a] > popularity[b];
    });
    auto rows = std::make_unique<ReportRows>(std::move(pizzas), std::move(popularity));

    // The report's shape first, in one step: a grid that cannot take it
    // stays as it was.
    SG->SetShape(static_cast<int>(std::size(report_columns)), static_cast<int>(rows->count()) + 1);
    submitB->SetEnabled(false);
    // The fixed rows stay as the last view left them.
    set_grid_header(std::span<const GridColumn>(report_columns));
    report_shown = true;
    // No order is marked here; each popularity has a bar behind it, as long
    // as its share of the largest one.
    SG->ClearRowMarks();
    SG->SetBarColumn(4);
    SG->SetRowCount(static_cast<int>(rows->count()) + 1);
    SG->SetRowSource(1, std::move(rows));
}
