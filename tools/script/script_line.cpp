/*
 * Cuts script text into lines and words, reads times, counts, sizes and key chords out of single
 * strings, and turns text back into quoted or one-line form. The functions share no state, so they
 * can be called in any order. Bad input is reported in two ways: split_line throws LineError with
 * the reason, while the parsers return -1 or false and leave their output arguments untouched.
 */
#include "tools/script/script_line.h"

#include <utility>

namespace script {

std::vector<std::string> read_lines(std::istream& in) {
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // An empty list means this is the first line, so the same three bytes further down stay
        // part of the text.
        if (lines.empty() && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<Word> split_line(std::string_view line) {
    std::vector<Word> words;
    std::size_t i = 0;
    const auto blank = [&](std::size_t k) { return line[k] == ' ' || line[k] == '\t'; };
    while (true) {
        while (i < line.size() && blank(i)) ++i;
        if (i >= line.size()) break;
        Word w;
        if (line[i] == '"') {
            w.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\') {
                    // The index already stands past the backslash here, so a backslash at the very
                    // end of the line is refused as well.
                    if (i >= line.size() || (line[i] != '"' && line[i] != '\\')) {
                        throw LineError("a backslash in a text must be followed by \" or \\");
                    }
                    w.text += line[i++];
                } else {
                    w.text += c;
                }
            }
            if (!closed) throw LineError("a text is not closed by a double quote");
            // Without this check "a"b would come out as two words although no blank parts them.
            if (i < line.size() && !blank(i)) throw LineError("a blank must follow a text");
        } else {
            while (i < line.size() && !blank(i)) {
                if (line[i] == '"') throw LineError("a double quote inside a word");
                w.text += line[i++];
            }
        }
        // A pair of quotes with nothing between them still gives a word, empty and marked as
        // quoted.
        words.push_back(std::move(w));
    }
    return words;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string one_line(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            // Skips the \n of a \r\n pair, so that the pair gives one break and not two.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\\n";
        } else if (text[i] == '\n') {
            out += "\\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

int parse_clock(std::string_view text) {
    if (text.size() != 5 || text[2] != ':') return -1;
    for (const std::size_t k : {0u, 1u, 3u, 4u}) {
        if (text[k] < '0' || text[k] > '9') return -1;
    }
    const int h = (text[0] - '0') * 10 + (text[1] - '0');
    const int m = (text[3] - '0') * 10 + (text[4] - '0');
    if (h > 23 || m > 59) return -1;
    // 09:30 gives 9 * 60 + 30 = 570; the largest result is 1439, for 23:59.
    return h * 60 + m;
}

bool parse_size(std::string_view text, int* width, int* height) {
    // Splits at the first x; a second one lands in the height, where parse_count refuses it.
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    const std::string_view w = text.substr(0, x), h = text.substr(x + 1);
    if (w.size() > 5 || h.size() > 5) return false;
    const int wn = parse_count(w), hn = parse_count(h);
    if (wn < 1 || hn < 1) return false;
    *width = wn;
    *height = hn;
    return true;
}

bool split_key(std::string_view text, KeyChord* chord) {
    KeyChord out;
    while (true) {
        bool* flag = nullptr;
        std::size_t length = 0;
        // Each pass takes one modifier off the front, until none matches: Ctrl+Shift+F3 sets two
        // flags and leaves F3. The match is case-sensitive, and Ctrl++ leaves + as the name.
        for (const auto& [prefix, f] : {std::pair<std::string_view, bool*>{"Ctrl+", &out.ctrl},
                                        {"Shift+", &out.shift},
                                        {"Alt+", &out.alt}}) {
            if (text.starts_with(prefix)) {
                flag = f;
                length = prefix.size();
            }
        }
        if (flag == nullptr) break;
        if (*flag) return false;
        *flag = true;
        text.remove_prefix(length);
    }
    if (text.empty()) return false;
    out.name = std::string(text);
    *chord = std::move(out);
    return true;
}

int parse_count(std::string_view text) {
    // Nine digits give at most 999999999, which fits a 32-bit int, so the sum below cannot
    // overflow.
    if (text.empty() || text.size() > 9) return -1;
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace script
