// A small strict reader and writer of comma-separated values (RFC 4180):
// fields split by commas, rows ended by LF or CRLF, a field in double quotes
// may hold commas, quotes (doubled) and line breaks. Anything else - a quote
// inside an unquoted field, text after a closing quote, a bare CR, an
// unclosed quote - is an error with its line and column.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace data {

struct Cell {
    std::string text;
    std::size_t line;  // 1-based line of the input where the cell starts
};

struct Row {
    std::size_t line;  // 1-based line where the row starts
    std::vector<Cell> cells;
};

struct CsvError : std::runtime_error {
    CsvError(std::size_t line_, std::size_t column_, const std::string& what)
        : std::runtime_error(what), line(line_), column(column_) {}
    std::size_t line;
    std::size_t column;  // 1-based
};

// Splits the whole input into rows. A leading UTF-8 byte order mark is
// skipped; the line break after the last row is optional. Throws CsvError,
// with `rows` then holding the rows before the one in error.
void parse_csv(std::string_view input, std::vector<Row>& rows);

// Appends a field, in double quotes only when it needs them: a comma, quote,
// CR or LF inside, or a space or tab at either end.
void put_csv_field(std::string& out, std::string_view field);

}  // namespace data
