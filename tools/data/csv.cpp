/*
 * Reads CSV text into rows of cells and writes single fields back out. The parser moves one index
 * forward through the input, an outer pass per row and an inner pass per field. It counts line
 * feeds as it goes, those inside quotes too, so cells and errors carry true input lines. The
 * writer emits no commas or row ends; its caller adds them.
 */
#include "tools/data/csv.h"

namespace data {

void parse_csv(std::string_view in, std::vector<Row>& rows) {
    rows.clear();
    std::size_t i = 0;
    if (in.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
    std::size_t line = 1;

    while (i < in.size()) {
        // A blank line still makes a row, with one empty cell; a line break at the very end of the
        // input starts no further row.
        Row row{line, {}};
        for (;;) {  // one field per pass
            const std::size_t column = row.cells.size() + 1;
            Cell cell{{}, line};
            if (i < in.size() && in[i] == '"') {
                ++i;
                for (;;) {
                    if (i >= in.size()) {
                        // Reports the line of the opening quote, since the counter has by now run
                        // on to the end of the input.
                        throw CsvError(cell.line, column, "the quoted field is never closed");
                    }
                    const char c = in[i++];
                    if (c == '"') {
                        if (i < in.size() && in[i] == '"') {
                            cell.text.push_back('"');
                            ++i;
                            continue;
                        }
                        break;
                    }
                    if (c == '\n') ++line;
                    cell.text.push_back(c);
                }
                if (i < in.size() && in[i] != ',' && in[i] != '\n' && in[i] != '\r') {
                    throw CsvError(line, column,
                                   "text after the closing quote (a quote inside a quoted field "
                                   "is written twice)");
                }
            } else {
                while (i < in.size() && in[i] != ',' && in[i] != '\n' && in[i] != '\r') {
                    if (in[i] == '"') {
                        throw CsvError(line, column,
                                       "a quote inside a field that does not start with one");
                    }
                    cell.text.push_back(in[i++]);
                }
            }
            row.cells.push_back(std::move(cell));

            // Tested after the cell is stored, so "a," at the end of the input gives two cells,
            // the second empty.
            if (i >= in.size()) break;
            if (in[i] == ',') {
                ++i;
                continue;
            }
            if (in[i] == '\r') {
                if (i + 1 >= in.size() || in[i + 1] != '\n') {
                    throw CsvError(line, column, "a carriage return not followed by a line feed");
                }
                ++i;
            }
            ++i;  // the line feed
            ++line;
            break;
        }
        rows.push_back(std::move(row));
    }
}

void put_csv_field(std::string& out, std::string_view f) {
    // parse_csv keeps such blanks even without quotes; a reader that trims its fields would lose
    // them.
    const bool edge_blank = !f.empty() && (f.front() == ' ' || f.front() == '\t' ||
                                           f.back() == ' ' || f.back() == '\t');
    if (!edge_blank && f.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(f);
        return;
    }
    out.push_back('"');
    for (char c : f) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

}  // namespace data
