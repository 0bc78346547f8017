// An operator new that fails on demand, for tests of what happens when memory
// cannot be had. Linking tests/support/failing_new.cpp into a test executable
// replaces that executable's operator new.
#pragma once

#include <cstddef>

namespace testing_support {

// Allocations through operator new of at least this many bytes throw
// std::bad_alloc while it is not zero.
extern std::size_t fail_new_from;

}  // namespace testing_support
