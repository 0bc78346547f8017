// Small helpers over the POSIX file calls, private to the store.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include "store/file_io.h"

namespace store {
namespace posix {

using store::Fd;

// The directory part of a path ("." for a bare name) and its last part.
inline std::string dir_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

inline std::string base_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What keeps a file from being one the program may write or move: "" for a
// regular file with a single link, else what it is, for the operator.
inline std::string not_plain_file(const struct stat& st) {
    if (S_ISREG(st.st_mode)) {
        if (st.st_nlink == 1) return {};
        return "файл с несколькими жёсткими ссылками (" + std::to_string(st.st_nlink) + ")";
    }
    if (S_ISLNK(st.st_mode)) return "символическая ссылка";
    if (S_ISDIR(st.st_mode)) return "каталог";
    if (S_ISFIFO(st.st_mode)) return "канал";
    if (S_ISSOCK(st.st_mode)) return "сокет";
    return "файл устройства";
}

// `bytes` rounded up to whole pages of memory.
inline std::size_t whole_pages(std::size_t bytes) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

}  // namespace posix
}  // namespace store
