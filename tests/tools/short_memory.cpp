// Loaded before the program (LD_PRELOAD), makes every new anonymous mapping
// larger than SHORT_MEMORY_MAP_LIMIT_MB mebibytes fail with ENOMEM, as it
// fails in a process short of address space. For the sanitizer build, whose
// shadow memory rules out a real address-space limit (ulimit -v): the
// sanitizer's own allocator maps through system calls of its own and is not
// affected, so what fails is the storage the program maps itself.
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace {

using MmapFn = void* (*)(void*, std::size_t, int, int, int, off_t);

std::size_t limit_bytes() {
    const char* text = std::getenv("SHORT_MEMORY_MAP_LIMIT_MB");
    return text ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) << 20 : 0;
}

}  // namespace

extern "C" void* mmap(void* addr, std::size_t length, int prot, int flags, int fd, off_t offset) {
    static const auto next = reinterpret_cast<MmapFn>(dlsym(RTLD_NEXT, "mmap"));
    // Read at every call: the first calls come before the environment may be
    // read.
    const std::size_t limit = limit_bytes();
    if (limit > 0 && (flags & MAP_ANONYMOUS) != 0 && (flags & MAP_FIXED) == 0 && length > limit) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return next(addr, length, prot, flags, fd, offset);
}
