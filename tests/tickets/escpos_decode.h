// Reads back what an ESC/POS ticket sends: the commands and the printed
// lines, decoded from the code page, with the size each line is printed in.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tickets_test {

// Turns the raw bytes of a ticket back into values a test can compare. read_escpos walks the bytes
// once, keeping the size and bold last set, and at each line feed has decode convert the gathered
// text to UTF-8. A command or control byte it does not know goes into unknown and the walk goes
// on, while a command cut short or text that cannot be converted throws. characters and
// printed_width then measure the decoded lines.
struct PrintedLine {
    std::string text;   // UTF-8
    std::uint8_t size;  // GS ! n in force
    bool bold;
};

struct Printout {
    int inits = 0;
    std::vector<int> code_pages;  // each ESC t n
    int cuts = 0;
    std::vector<PrintedLine> lines;
    std::vector<std::string> unknown;  // commands no ticket should send
};

inline std::string decode(std::string_view bytes, const char* charset) {
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no iconv");
    // No UTF-8 character is longer than four bytes, so text in a single-byte charset such as CP866
    // fits and one iconv call is enough.
    std::string out(bytes.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size(), out_left = out.size();
    char* o = out.data();
    const std::size_t r = iconv(cd, &in, &in_left, &o, &out_left);
    // Closed before the result is checked, so the throw below does not leak the descriptor.
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1)) throw std::runtime_error("undecodable text");
    out.resize(out.size() - out_left);
    return out;
}

inline Printout read_escpos(std::string_view b, const char* charset = "CP866") {
    Printout p;
    std::uint8_t size = 0;
    bool bold = false;
    std::string text;
    std::size_t i = 0;
    // Counts n from the command's first byte, so it must run before b[i + 1] or a later byte is
    // read.
    const auto need = [&](std::size_t n) {
        if (i + n > b.size()) throw std::runtime_error("command cut short");
    };
    while (i < b.size()) {
        const auto c = static_cast<unsigned char>(b[i]);
        if (c == 0x1b) {
            need(2);
            const char cmd = b[i + 1];
            if (cmd == '@') {
                ++p.inits;
                i += 2;
            } else if (cmd == 't') {
                need(3);
                p.code_pages.push_back(static_cast<unsigned char>(b[i + 2]));
                i += 3;
            } else if (cmd == 'E') {
                need(3);
                bold = b[i + 2] != 0;
                i += 3;
            } else if (cmd == 'd') {
                need(3);
                // The feed amount is skipped, as fed paper adds no PrintedLine.
                i += 3;
            } else {
                p.unknown.push_back(std::string(b.substr(i, 2)));
                i += 2;
            }
        } else if (c == 0x1d) {
            need(2);
            const char cmd = b[i + 1];
            if (cmd == '!') {
                need(3);
                size = static_cast<std::uint8_t>(b[i + 2]);
                i += 3;
            } else if (cmd == 'V') {
                need(4);
                ++p.cuts;
                i += 4;
            } else {
                p.unknown.push_back(std::string(b.substr(i, 2)));
                i += 2;
            }
        } else if (c == '\n') {
            // The line takes the size and bold in force at its line feed, even if they changed
            // midway. Both carry over to the next line.
            p.lines.push_back({decode(text, charset), size, bold});
            text.clear();
            ++i;
        } else if (c < 0x20) {
            p.unknown.push_back(std::string(1, static_cast<char>(c)));
            ++i;
        } else {
            text += static_cast<char>(c);
            ++i;
        }
    }
    if (!text.empty()) p.unknown.push_back("text after the last line: " + text);
    return p;
}

// The number of characters of a UTF-8 text.
inline std::size_t characters(const std::string& s) {
    std::size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are not counted, so the three bytes of "№"
    // count as one.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// The width a line takes, in characters of the normal size.
inline std::size_t printed_width(const PrintedLine& l) {
    // Bit 0x10 of the size doubles the width: 16 characters at size 0x11 fill 32 columns.
    return characters(l.text) * ((l.size & 0x10) ? 2 : 1);
}

}  // namespace tickets_test
