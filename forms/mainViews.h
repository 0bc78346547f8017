// What the views of the main window share, apart from the window's own
// declaration: the column tables and the texts of references that name no
// record.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "forms/typedTexts.h"
#include "platform/ui.h"
#include "store/records.h"

// One column of the grid: its header text and its width in pixels.
struct GridColumn {
    const char* header;
    int width;
};

// The decimal text of a number, kept in a buffer of its own.
class Decimal {
public:
    explicit Decimal(std::int64_t value)
        : length_(static_cast<std::size_t>(
              std::to_chars(digits_, digits_ + sizeof digits_, value).ptr - digits_)) {}
    std::string_view text() const { return {digits_, length_}; }

private:
    char digits_[20];  // room for the lowest 64-bit value
    std::size_t length_;
};

// One column of a view of records of type R: its header, what its cells show
// and which field an edit of a cell writes. The one table of a view's
// columns is read both by the view and by the cell editor.
template <class R>
struct ViewColumn {
    const char* header;
    int width;
    // The text of the cell of a record; null where the view makes the text
    // itself (the "№" column, the texts drawn from other tables or the clock).
    void (*show)(const R& record, std::string& out) = nullptr;
    // Writes the editor's text into the field behind the cell and returns the
    // text as stored (a text field), or "" (an integer field: the text is
    // converted first, and a text that is not a whole number throws before
    // anything is written). Null where no field stands behind the cell.
    std::string (*write)(R& record, const std::string& text, TypedTexts& typed) = nullptr;
    // Whether a click on a cell of the column disables "ОК".
    bool ok_off = false;
};

namespace view_fields {

template <class R, auto Area>
void show_text(const R& r, std::string& out) {
    codec::append_cp1251_to_utf8(out, codec::text_of(r.*Area));
}
template <class R, auto Area>
std::string write_text(R& r, const std::string& text, TypedTexts& typed) {
    return typed.put(r.*Area, text);
}
template <class R, auto Number>
void show_number(const R& r, std::string& out) {
    out = Decimal(r.*Number).text();
}
template <class R, auto Number>
std::string write_number(R& r, const std::string& text, TypedTexts&) {
    r.*Number = ui::StrToInt(text);
    return {};
}

}  // namespace view_fields

// The columns that stand for a field: a text area, shown in UTF-8, or a
// 32-bit integer, shown in decimal.
template <class R, auto Area>
constexpr ViewColumn<R> text_column(const char* header, int width) {
    return {header, width, &view_fields::show_text<R, Area>, &view_fields::write_text<R, Area>};
}
template <class R, auto Number>
constexpr ViewColumn<R> number_column(const char* header, int width) {
    return {header, width, &view_fields::show_number<R, Number>,
            &view_fields::write_number<R, Number>};
}
// A column whose texts the view makes and behind which no field stands.
template <class R>
constexpr ViewColumn<R> made_column(const char* header, int width, bool ok_off = false) {
    return {header, width, nullptr, nullptr, ok_off};
}

// The columns of each view, in grid order. Column 0 shows the record's
// position + 1; a click there disables "ОК", except in the orders view,
// where every click enables it, since no cell there has a field.
inline constexpr ViewColumn<store::zakaz> orders_columns[] = {
    made_column<store::zakaz>("№", 40),         made_column<store::zakaz>("Имя заказщика", 140),
    made_column<store::zakaz>("№ машины", 100), made_column<store::zakaz>("время", 100),
    made_column<store::zakaz>("заказ", 400),    made_column<store::zakaz>("пиццерия", 100),
    made_column<store::zakaz>("тел.", 100),     made_column<store::zakaz>("цена", 80),
};
inline constexpr ViewColumn<store::pizzeria> pizzerias_columns[] = {
    made_column<store::pizzeria>("№", 40, true),
    text_column<store::pizzeria, &store::pizzeria::name>("Имя", 600),
    text_column<store::pizzeria, &store::pizzeria::short_name>("короткое имя", 120),
    text_column<store::pizzeria, &store::pizzeria::contact>("данные для связи", 300),
};
inline constexpr ViewColumn<store::mashine> mashines_columns[] = {
    made_column<store::mashine>("№", 40, true),
    text_column<store::mashine, &store::mashine::name>("Имя", 120),
    number_column<store::mashine, &store::mashine::delivery_time>("время доставки", 120),
    made_column<store::mashine>("свободна", 120),  // judged when the view is filled
};
inline constexpr ViewColumn<store::product> products_columns[] = {
    made_column<store::product>("№", 40, true),
    text_column<store::product, &store::product::name>("Имя", 420),
    number_column<store::product, &store::product::quantity>("количество", 40),
    number_column<store::product, &store::product::price>("цена", 40),
    number_column<store::product, &store::product::pizzeria>("пиццерия", 100),
};
inline constexpr ViewColumn<store::tovar> tovars_columns[] = {
    made_column<store::tovar>("№", 40, true),
    text_column<store::tovar, &store::tovar::name>("Имя", 400),
    text_column<store::tovar, &store::tovar::short_name>("короткое имя", 100),
    number_column<store::tovar, &store::tovar::time>("время", 40),
    number_column<store::tovar, &store::tovar::price>("цена", 40),
    number_column<store::tovar, &store::tovar::pizzeria>("пиццерия", 100),
    made_column<store::tovar>("продукты", 600, true),  // the products' names
};

// The customer book: its four texts are edited as the reference tables'
// are; the number of orders and the date of the last one are the book's own.
inline constexpr ViewColumn<store::klient> klients_columns[] = {
    made_column<store::klient>("№", 40, true),
    text_column<store::klient, &store::klient::phone>("телефон", 120),
    text_column<store::klient, &store::klient::name>("имя", 200),
    text_column<store::klient, &store::klient::address>("адрес", 300),
    text_column<store::klient, &store::klient::note>("примечание", 200),
    made_column<store::klient>("заказов", 60, true),
    made_column<store::klient>("последний заказ", 110, true),  // DD.MM.YYYY
};

// What a view shows in place of a record that a stored reference does not
// name (a position past the end of its table after deletions): "none".
extern const char* const missing_reference_text;

// The name of the vehicle at a position of mashines, or "none".
std::string mashine_text(std::int32_t position);

// The products text of a goods record: "none", replaced by the name of the
// product in slot 0, then ", " and the name for each later slot in use; each
// slot not -1 is shown, a slot naming no product as "none".
std::string products_text(const store::tovar& goods);

// A date kept as YYYYMMDD, as DD.MM.YYYY; "" for 0 (none).
std::string date_text(std::int32_t yyyymmdd);
