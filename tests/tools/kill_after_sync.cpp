// Loaded before a program (LD_PRELOAD) to kill it at one chosen instant: with
// SIGKILL, right after the Nth successful fsync of a file or folder whose
// name is $KILL_AFTER_SYNC (N is $KILL_AFTER_SYNC_COUNT, 1 unless set). The
// state a crash leaves there is then the same on every run.
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    static int seen = 0;
    const int r = real(fd);
    const char* want = std::getenv("KILL_AFTER_SYNC");
    if (r != 0 || want == nullptr || *want == '\0') return r;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0) return r;
    path[n] = '\0';
    const char* slash = std::strrchr(path, '/');
    if (std::strcmp(slash ? slash + 1 : path, want) != 0) return r;
    const char* count = std::getenv("KILL_AFTER_SYNC_COUNT");
    if (++seen >= (count ? std::atoi(count) : 1)) ::raise(SIGKILL);
    return r;
}
