// The words of an operator-script line and the texts the driver prints.
#pragma once

#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace script {

struct Word {
    std::string text;
    bool quoted = false;  // stood in double quotes
};

// A line that cannot be split; the message is the reason.
class LineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The lines of a script: a line ends at \n, a \r before it is dropped, and a
// byte order mark at the start of the text is no part of the first line.
std::vector<std::string> read_lines(std::istream& in);

// Splits a line into blank-separated words. A word in double quotes may hold
// blanks, with \" for a quote and \\ for a backslash.
std::vector<Word> split_line(std::string_view line);

// The text in double quotes, with " and \ escaped as in script lines.
std::string quoted(std::string_view text);

// The text on one line: every line break (\r\n, \n or \r) becomes \n.
std::string one_line(std::string_view text);

// "HH:MM" as a minute of the day, or -1.
int parse_clock(std::string_view text);

// A non-negative decimal number of at most nine digits, or -1.
int parse_count(std::string_view text);

// "WxH", two numbers of 1 to 99999 joined by an x: the width and the height.
// False for anything else.
bool parse_size(std::string_view text, int* width, int* height);

// A key of a `key` line: a name (Enter, F3, a letter, a digit) after any of
// the modifiers Ctrl+, Shift+ and Alt+, each at most once, in any order.
struct KeyChord {
    std::string name;
    bool ctrl = false, shift = false, alt = false;
};

// Splits off the modifiers; the name is left as written. False when a
// modifier stands twice or no name follows them.
bool split_key(std::string_view text, KeyChord* chord);

}  // namespace script
