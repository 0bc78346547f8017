// Tickets on an ESC/POS thermal printer: the bytes of a ticket, and the ways
// they reach the printer (a device file, a raw queue of CUPS, a TCP port).
//
// Only the few commands a ticket needs are written: initialise (ESC @), the
// code page (ESC t n), bold (ESC E n), character size (GS ! n), feed
// (ESC d n) and the cut (GS V 66 0).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tickets/ticket.h"

namespace tickets {

// The paper and the characters of a thermal printer.
struct EscPosFormat {
    int columns = 32;               // 32 on 58 mm paper, 48 on 80 mm
    int code_page = 17;             // the number ESC t selects; 17 is CP866 on most printers
    std::string charset = "CP866";  // the encoding of that code page (as iconv names it)
};

// The characters a line of `columns` holds, for a paper width in mm (58 or
// 80; other widths count as 58).
int columns_for_paper(int millimetres);

// The text in the code page: every character the code page has as its byte,
// a few it lacks as their nearest plain look-alike ("×" as "x", dashes as
// "-", quotes as '"'), anything else as "?". Cyrillic letters are in every
// Cyrillic code page, so they never become "?" there. False in `lossless`
// when any character became "?". An unknown charset throws
// std::invalid_argument.
std::string encode(std::string_view utf8, const std::string& charset, bool* lossless = nullptr);

// The text as lines of at most `columns` characters, broken between words;
// a word longer than a line is broken inside.
std::vector<std::string> wrap(std::string_view utf8, int columns);

// The bytes of a ticket: initialise, select the code page, each line wrapped
// at the width (a heading in bold double height, the price to collect in
// bold double size, which holds half as many characters a line, a total in
// bold), then a feed and the cut.
std::string escpos_bytes(const Ticket& ticket, const EscPosFormat& format);

// How the bytes reach the printer, and its address: a device file
// ("/dev/usb/lp0"), the name of a raw queue of CUPS, or "host" or
// "host:port" (9100 unless given).
enum class Via { device, queue, tcp };
struct EscPosTarget {
    Via via = Via::device;
    std::string address;
};

// Sends the bytes; "" when they were all written, the reason otherwise (in
// the operator's words). Gives up after a few seconds when a TCP printer
// does not answer.
std::string send(const EscPosTarget& target, std::string_view bytes);

}  // namespace tickets
