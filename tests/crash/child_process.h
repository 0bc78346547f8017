// Running the program's tools as child processes from the crash tests: a
// child in a given directory, standard input from a file, standard output
// through a pipe the test reads, standard error into a file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace crash_test {

// The main of a crash test program: `run`, with an exception that escapes
// it (a file-system error, an option that is no number) failing the run
// with its text.
inline int guarded_main(int (*run)(int, char**), int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

struct Child {
    pid_t pid = -1;
    int out = -1;  // read end of the child's standard output
};

// Starts argv[0] with the arguments in `dir`; its standard input reads
// `input`, its standard error goes to `errors` (truncated first).
inline Child spawn(const std::vector<std::string>& argv, const std::string& dir,
                   const std::string& input, const std::string& errors) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Nothing but system calls between fork and exec.
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (in < 0 || err < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(fds[1], 1);
        ::dup2(err, 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    return Child{pid, fds[0]};
}

// Reads the pipe until its writer is gone.
inline std::string read_all(int fd) {
    std::string got;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

inline int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

struct Ended {
    int status = 0;  // as waitpid gives it
    std::string out;
    bool exited_with(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// Runs a child to its end and collects its standard output.
inline Ended run(const std::vector<std::string>& argv, const std::string& dir,
                 const std::string& input, const std::string& errors) {
    const Child c = spawn(argv, dir, input, errors);
    Ended e;
    e.out = read_all(c.out);
    ::close(c.out);
    e.status = wait_for(c.pid);
    return e;
}

inline std::string describe_status(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

inline std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));  // cut short by the kill
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The end of a run in the scratch directory `root`: a failed run keeps it
// and names the data directory in it for a look at what the kills left,
// a passed one removes it. The exit status.
inline int leave_scratch(const std::string& root, const std::string& data_dir, bool failed) {
    std::filesystem::current_path(root);
    if (failed) {
        std::printf("the data directory is kept in %s\n", data_dir.c_str());
        return 1;
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}

// A fresh directory under the system's temporary directory.
inline std::string make_scratch(const char* stem) {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return templ;
}

}  // namespace crash_test
