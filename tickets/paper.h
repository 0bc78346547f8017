// Tickets on paper through Qt: a PDF file, or a system printer of CUPS.
// Both are drawn by the same painter, on a strip 80 mm wide.
#pragma once

#include <string>
#include <vector>

#include "tickets/ticket.h"

namespace tickets {

// Writes the ticket as a PDF file at `path` (replaced when it exists);
// "" on success, the reason otherwise. Needs a QGuiApplication.
std::string print_pdf(const Ticket& ticket, const std::string& path);

// Prints the ticket on the system printer of that name; "" when the job was
// handed to the printing system, the reason otherwise.
std::string print_on_printer(const Ticket& ticket, const std::string& printer);

// The names of the system printers, as Qt Print Support lists them.
std::vector<std::string> printer_names();

}  // namespace tickets
