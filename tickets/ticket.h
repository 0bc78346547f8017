// The two tickets of an order: the pizzeria's, which it cooks from, and the
// driver's, which goes with the order to the door. A ticket is a list of
// lines of UTF-8 text, each with the style it is printed in; every writer
// (PDF, a system printer, an ESC/POS thermal printer) prints the same lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tickets {

enum class Style : std::uint8_t {
    heading,  // bold and larger: the title of the ticket
    text,     // a field or an entry of the composition
    large,    // the price to collect, bold in double size
    bold,     // the total on the pizzeria's ticket
};

struct Line {
    Style style;
    std::string text;
    bool operator==(const Line&) const = default;
};

enum class Kind : std::uint8_t { pizzeria, driver };

struct Ticket {
    Kind kind;
    std::vector<Line> lines;
};

// The word of a ticket's kind in file names: "pizzeria", "driver".
const char* kind_word(Kind kind);

// Where the order goes: its delivery address and the note for the driver
// (entrance, floor, door code), from the order's delivery details; empty
// texts for an order without details.
struct Delivery {
    std::string address;
    std::string note;
};
Delivery delivery_of(std::int32_t position);

// Both tickets of the order at `position` of zakazs, made from the tables as
// they stand; nullopt when the position names no order. Goods, pizzerias and
// vehicles that are gone print as the orders view shows them ("none").
struct OrderTickets {
    std::uint32_t number = 0;  // the order's row in the orders view
    Ticket pizzeria;
    Ticket driver;
};
std::optional<OrderTickets> tickets_of(std::int32_t position);

// Marks both tickets of an order that was changed after it was accepted:
// "ИЗМЕНЁН" in large type under each title, so that the pizzeria and the
// driver throw the first tickets away.
void mark_changed(OrderTickets& order);

// The file name of a ticket printed to a folder:
// "2026-12-26-0028-pizzeria.pdf" for order 28 of the shift of that day.
std::string pdf_file_name(std::uint32_t number, Kind kind);

}  // namespace tickets
