/*
 * Composes the pizzeria's and the driver's tickets of an order from the store's tables. tickets_of
 * reads the order, resolves its references through the small helpers and adds the finished lines
 * in the order they are printed. References are positions in tables, checked with has before they
 * are used as an index, and stored text is converted to UTF-8 on the way. mark_changed then works
 * on the finished tickets, while pdf_file_name needs only the order's number and the kind of
 * ticket.
 */
#include "tickets/ticket.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "codec/cp1251.h"
#include "codec/text.h"
#include "store/records.h"
#include "store/shift.h"
#include "store/tables.h"

namespace tickets {

namespace {

// What a reference that names no record prints, as in the orders view.
const char* const gone_text = "none";

// A record's long name, or its short one where the long one is empty.
template <std::size_t N, std::size_t M>
std::string name_of(const char (&name)[N], const char (&short_name)[M]) {
    // The choice is made on the stored text, before conversion, so only the name that will be
    // printed is converted.
    const std::string_view full = codec::text_of(name);
    return codec::cp1251_to_utf8(full.empty() ? codec::text_of(short_name) : full);
}

std::string pizzeria_text(std::int32_t position) {
    if (!store::pizzerias.has(position)) return gone_text;
    const store::pizzeria& p = store::pizzerias[static_cast<std::size_t>(position)];
    return name_of(p.name, p.short_name);
}

std::string mashine_text(std::int32_t position) {
    if (!store::mashines.has(position)) return gone_text;
    return codec::utf8_of(store::mashines[static_cast<std::size_t>(position)].name);
}

// The composition of the order at `position`: "name × count" for each of its
// lines, in the order they stand in zakaz_tovars.
std::vector<std::string> entries_of(std::int32_t position) {
    // An order does not list its own lines; each line holds the position of its order, so the
    // whole table is searched. An order without lines gives an empty list.
    std::vector<std::string> out;
    for (const store::zakaz_tovar& line : store::zakaz_tovars) {
        if (line.zakaz != position) continue;
        std::string entry;
        if (store::tovars.has(line.tovar)) {
            const store::tovar& t = store::tovars[static_cast<std::size_t>(line.tovar)];
            entry = name_of(t.name, t.short_name);
        } else {
            // A line whose goods are gone keeps its place and its count, for example "none × 2".
            entry = gone_text;
        }
        entry += " × ";
        entry += std::to_string(line.count);
        out.push_back(std::move(entry));
    }
    return out;
}

void add(Ticket& t, Style style, std::string text) { t.lines.push_back({style, std::move(text)}); }

}  // namespace

// The word also goes into the PDF's title and the name of the print job, so a change here shows
// there too.
const char* kind_word(Kind kind) { return kind == Kind::pizzeria ? "pizzeria" : "driver"; }

Delivery delivery_of(std::int32_t position) {
    // The details are looked up by the order's own position; without this check an order with none
    // would be used as an index all the same.
    if (!store::dostavkas.has(position)) return {};
    const store::dostavka& d = store::details_of(position);
    return {codec::utf8_of(d.address), codec::utf8_of(d.note)};
}

std::optional<OrderTickets> tickets_of(std::int32_t position) {
    if (!store::zakazs.has(position)) return std::nullopt;
    const store::zakaz& order = store::zakazs[static_cast<std::size_t>(position)];
    // Read once, so that the due time and the departure time are both worked out from the same
    // start of day.
    const std::int32_t today_starts = store::read_shift_clock().today_starts;
    OrderTickets out;
    // Positions count from 0 and printed numbers from 1: position 27 is order 28.
    out.number = static_cast<std::uint32_t>(position) + 1u;
    const std::string number = "Заказ № " + std::to_string(out.number);
    const std::string pizzeria = "Пиццерия: " + pizzeria_text(order.pizzeria);
    const std::string due = "К сроку: " + store::shift_clock_text(order.delivery_at, today_starts);
    const std::string vehicle = "Машина: " + mashine_text(order.mashine);
    const std::string customer = "Клиент: " + codec::utf8_of(order.customer);
    const std::string price = std::to_string(order.price);
    // The texts both tickets share are made once above, so the two cannot disagree about the due
    // time, vehicle, customer, price or composition.
    const std::vector<std::string> entries = entries_of(position);

    Ticket& p = out.pizzeria;
    p.kind = Kind::pizzeria;
    add(p, Style::heading, number);
    add(p, Style::text, pizzeria);
    add(p, Style::text, due);
    add(p, Style::text, "Выезд: " + store::shift_clock_text(order.depart_at, today_starts));
    add(p, Style::text, vehicle);
    add(p, Style::text, "Состав:");
    for (const std::string& e : entries) add(p, Style::text, e);
    add(p, Style::text, customer);
    add(p, Style::bold, "Итого: " + price);

    // Phone, address and note go only on the driver's ticket; the pizzeria's has the departure
    // time instead.
    const Delivery delivery = delivery_of(position);
    Ticket& d = out.driver;
    d.kind = Kind::driver;
    add(d, Style::heading, number + ", доставка");
    add(d, Style::text, due);
    add(d, Style::text, vehicle);
    add(d, Style::text, pizzeria);
    add(d, Style::text, customer);
    add(d, Style::text, "Телефон: " + codec::utf8_of(order.phone));
    add(d, Style::text, "Адрес: " + delivery.address);
    add(d, Style::text, "Примечание: " + delivery.note);
    add(d, Style::text, "Состав:");
    for (const std::string& e : entries) add(d, Style::text, e);
    add(d, Style::large, "К оплате: " + price);
    return out;
}

// Nothing looks for an earlier mark, so each call adds one more line to both tickets. Call it
// once, before printing.
void mark_changed(OrderTickets& order) {
    for (Ticket* t : {&order.pizzeria, &order.driver}) {
        // A ticket without lines has no title to step over, and begin() + 1 would point past its
        // end; the mark then becomes its only line.
        const auto after_title = t->lines.empty() ? t->lines.end() : t->lines.begin() + 1;
        t->lines.insert(after_title, Line{Style::large, "ИЗМЕНЁН"});
    }
}

std::string pdf_file_name(std::uint32_t number, Kind kind) {
    // The date is the store's shift date at the time of the call, not one kept in the order.
    // Printing the same order again under the same date gives the same name, so the new PDF
    // replaces the earlier one.
    const store::CivilDate date = store::shift_date();
    char head[40];
    // Zeros pad the number to four digits, which keeps names sorted by order within a day: 28
    // becomes 0028. A longer number such as 12345 is written in full.
    std::snprintf(head, sizeof head, "%04d-%02d-%02d-%04u-", date.year, date.month, date.day,
                  number);
    return std::string(head) + kind_word(kind) + ".pdf";
}

}  // namespace tickets
