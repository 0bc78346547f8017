// Where each of an order's tickets goes, and printing both.
#pragma once

#include <string>
#include <vector>

#include "tickets/escpos.h"
#include "tickets/ticket.h"

namespace tickets {

enum class OutputKind { none, pdf, printer, escpos };

// The output of one ticket, as the desk's settings give it.
struct Output {
    OutputKind kind = OutputKind::pdf;
    std::string folder;   // PDF: the folder; "" for slips/ in the data directory
    std::string printer;  // a system printer's name
    EscPosTarget target;  // a thermal printer
    EscPosFormat format;
};

// The folder PDF tickets go to when none is set.
inline constexpr const char* default_pdf_folder = "slips";

// The name of the output in messages: the folder, the printer, the device,
// the queue or the address.
std::string output_name(const Output& output);

// One ticket that did not print: the printer's name and the reason.
struct Failure {
    Kind kind;
    std::string printer;
    std::string reason;
};

// Prints both tickets of an order, each to its output; an output of kind
// none prints nothing. The failures, in the order pizzeria, driver.
std::vector<Failure> print_order(const OrderTickets& order, const Output& pizzeria,
                                 const Output& driver);

// The operator's message of the failures: one line each, naming the ticket,
// the printer and the reason.
std::string failure_text(const std::vector<Failure>& failures);

}  // namespace tickets
