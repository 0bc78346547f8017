/*
 * Sends each ticket of an order to its own output and collects what went wrong. print_order pairs
 * the tickets with their outputs, and print_one picks the way to print by the kind of output. An
 * empty reason means success; any other text becomes a Failure, which failure_text later turns
 * into the operator's message.
 */
#include "tickets/print.h"

#include <QDir>
#include <QString>

#include "tickets/paper.h"

namespace tickets {

namespace {

// Shared by printing and by output_name, so a message names the same folder the file was meant
// for.
std::string pdf_folder(const Output& o) {
    return o.folder.empty() ? std::string(default_pdf_folder) : o.folder;
}

std::string print_one(const Ticket& ticket, std::uint32_t number, const Output& o) {
    switch (o.kind) {
        case OutputKind::none:
            return "";
        case OutputKind::pdf: {
            const QString folder = QString::fromStdString(pdf_folder(o));
            // mkpath also creates missing parent folders and succeeds when the folder is already
            // there.
            if (!QDir().mkpath(folder)) return "папка не создаётся";
            return print_pdf(
                ticket, QDir(folder)
                            .filePath(QString::fromStdString(pdf_file_name(number, ticket.kind)))
                            .toStdString());
        }
        case OutputKind::printer:
            // An empty name is answered here, so the operator reads that no printer is chosen
            // rather than that it was not found.
            if (o.printer.empty()) return "принтер не выбран";
            return print_on_printer(ticket, o.printer);
        case OutputKind::escpos:
            return send(o.target, escpos_bytes(ticket, o.format));
    }
    return "";
}

}  // namespace

std::string output_name(const Output& o) {
    switch (o.kind) {
        case OutputKind::none:
            return "нет";
        case OutputKind::pdf:
            return "PDF в " + pdf_folder(o);
        case OutputKind::printer:
            return o.printer;
        case OutputKind::escpos:
            switch (o.target.via) {
                case Via::device:
                    return o.target.address;
                case Via::queue:
                    return "очередь " + o.target.address;
                case Via::tcp:
                    return "tcp " + o.target.address;
            }
    }
    return "";
}

std::vector<Failure> print_order(const OrderTickets& order, const Output& pizzeria,
                                 const Output& driver) {
    std::vector<Failure> out;
    // The pairs hold pointers, so neither tickets nor outputs are copied, and their order fixes
    // the order of the failures.
    for (const auto& [ticket, output] :
         {std::pair{&order.pizzeria, &pizzeria}, std::pair{&order.driver, &driver}}) {
        std::string reason;
        // An exception becomes the reason for this ticket alone, so the driver's ticket is still
        // tried after the pizzeria's has thrown.
        try {
            reason = print_one(*ticket, order.number, *output);
        } catch (const std::exception& e) {
            reason = e.what();
        }
        if (!reason.empty()) out.push_back({ticket->kind, output_name(*output), reason});
    }
    return out;
}

std::string failure_text(const std::vector<Failure>& failures) {
    std::string out;
    for (const Failure& f : failures) {
        // The line break goes between failures, so the message does not end with one, and no
        // failures give an empty text.
        if (!out.empty()) out += '\n';
        out += f.kind == Kind::pizzeria ? "Талон для пиццерии" : "Талон для водителя";
        out += " не напечатан: ";
        out += f.printer;
        out += ": ";
        out += f.reason;
    }
    return out;
}

}  // namespace tickets
