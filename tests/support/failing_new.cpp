#include "tests/support/failing_new.h"

#include <cstdlib>
#include <new>

namespace testing_support {

std::size_t fail_new_from = 0;

}  // namespace testing_support

// The replacements pair malloc with free themselves; the compiler, seeing new
// inlined into malloc and delete into free, would warn about a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    if (testing_support::fail_new_from != 0 && n >= testing_support::fail_new_from) {
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (testing_support::fail_new_from != 0 && n >= testing_support::fail_new_from) return nullptr;
    return std::malloc(n ? n : 1);
}
// Every delete that may meet what these gave, so that a sanitizer sees
// malloc paired with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
