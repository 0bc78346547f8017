// How a fuzzer input is laid out, shared by the target and the seed maker.
//
//   u16    the minute of the day the clock reads at first (modulo 1440)
//   byte   missing files: bit i set means data file i does not exist
//   8 x u16  the length of each data file (modulo max_file_bytes + 1)
//   ...    the bytes of the eight files, one after the other
//   ...    the operator's actions, each an action byte and its operands
//
// The files are those of the store's tables, in the order store::for_each_table
// visits them. A file whose bytes run past the end of the input is as long as
// what is left.
#pragma once

#include <cstddef>

namespace fuzz {

// The number of data files, one per table of the store; the target checks at
// start that the store has as many.
inline constexpr std::size_t data_file_count = 8;

// A few dozen records of each table: enough for every reference and every
// list to matter, small enough that one input runs in milliseconds.
inline constexpr std::size_t max_file_bytes = 4096;

// The longest run of actions taken from one input.
inline constexpr int max_actions = 300;

}  // namespace fuzz
