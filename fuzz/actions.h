// The fuzz target's operator: the actions it takes in the three windows, each
// drawn from the input with its operands, and the start state of the windows
// that every input begins from.
//
// Handlers run through the application's Dispatch, as the message loop runs
// them, so an exception ends in the error box exactly as it does in the
// program. Actions check what must hold after them (see fuzz/checks.h).
#pragma once

#include <functional>
#include <span>
#include <string>

#include "fuzz/fuzz_input.h"

namespace fuzz {

// Runs a handler as the message loop runs it.
void run(const std::function<void()>& handler);

// Removes a data file, or whatever is in its place.
void clear_data_file(const char* name);
// Writes a data file with these bytes.
void write_data_file(const char* name, const std::string& bytes);

// Remembers the controls of every window and the main window's grid as they
// are: once, right after the windows are created.
void remember_start_state();
// Puts the windows' state and their controls back as remembered, and empties
// the state the order window and the goods editor keep for the whole run.
void restore_start_state();
// Closes the order window and the goods editor where they are on screen.
void close_order_and_goods_windows();

// One action: its name, and what it does with the input. The action adds its
// operands to the step, which starts as its name.
struct Action {
    const char* name;
    void (*act)(FuzzInput& in, std::string& step);
};

// The actions in the order the input's action byte picks them (some twice,
// to be picked more often). The order is part of what an input means: a
// change to it makes the inputs in fuzz/corpus take other actions.
std::span<const Action> actions();

}  // namespace fuzz
