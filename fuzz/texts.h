// Texts and numbers the fuzz target's operator types, drawn from the input:
// numbers of every size and spelling, words with and without Windows-1251
// equivalents, long repeats cut anywhere, raw bytes.
#pragma once

#include <string>

#include "fuzz/fuzz_input.h"

namespace fuzz {

// No keyboard types a NUL character, and no record text holds one; every
// other byte, invalid UTF-8 included, is fair game. The text without its NULs.
std::string typeable(std::string s);

// Mostly something a number field may be given: small, large, past 32 bits,
// edge values, signs and blanks around digits, long digit runs, nothing.
std::string number_text(FuzzInput& in);

// Any text at all, numbers included.
std::string any_text(FuzzInput& in);

}  // namespace fuzz
