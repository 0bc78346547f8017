/*
 * Brings up a throwaway PostgreSQL cluster by running initdb and pg_ctl as child processes, and
 * hands one shared instance to the whole test program. start_new finds the programs, makes the
 * directory, picks the user, runs initdb, writes the settings and forks the guardian before the
 * first start; stop and start may then alternate on the same data directory. The cluster, its
 * socket and its logs lie under dir_. A failed start_new leaves its reason in why_, which
 * shared_server copies out before the Server is destroyed.
 */
#include "tests/support/pg_server.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <system_error>

namespace pgtest {
namespace fs = std::filesystem;

namespace {

bool executable(const fs::path& p) { return ::access(p.c_str(), X_OK) == 0; }

// The directory of initdb, pg_ctl and postgres, or empty.
std::string find_bindir() {
    // A directory given in the environment is final: if it has no executable initdb the answer is
    // empty, and the system's directories are not tried.
    if (const char* env = std::getenv("MOLVARAN_PG_BINDIR"); env && *env) {
        return executable(fs::path(env) / "initdb") ? env : "";
    }
    std::vector<fs::path> versions;
    std::error_code ec;
    // With the error code, a missing directory gives an empty range instead of an exception.
    for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        if (executable(e.path() / "bin" / "initdb") && executable(e.path() / "bin" / "pg_ctl"))
            versions.push_back(e.path() / "bin");
    }
    // The newest version: compare the numbers, not the texts ("9" < "15").
    std::sort(versions.begin(), versions.end(), [](const fs::path& a, const fs::path& b) {
        // Each path ends in /bin, so the version is its parent's name: /usr/lib/postgresql/15/bin
        // gives 15.
        return std::atoi(a.parent_path().filename().c_str()) <
               std::atoi(b.parent_path().filename().c_str());
    });
    if (!versions.empty()) return versions.back();
    if (executable("/usr/bin/initdb") && executable("/usr/bin/pg_ctl")) return "/usr/bin";
    return "";
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

Server::~Server() {
    // The stop comes first because pg_ctl finds the server through the data directory. Closing
    // guard_ wakes the guardian, which by then normally has nothing left to stop or remove.
    if (running_) stop("immediate");
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    if (guard_ >= 0) ::close(guard_);
}

int Server::run(const std::string& program, const std::vector<std::string>& args,
                const std::string& output_file) {
    std::vector<std::string> argv{bindir_ + "/" + program};
    argv.insert(argv.end(), args.begin(), args.end());
    // execv wants a null-terminated array of mutable pointers. These point into the strings of
    // argv, which must not change from here on.
    std::vector<char*> cargs;
    cargs.reserve(argv.size() + 1);
    for (std::string& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Opened before the change of user, so with the test's own rights. Appending lets
        // pg_ctl.out collect the output of each start and stop.
        const int out = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, 0);
        if (switch_user_) {
            // The order counts: once setuid has given up root, the process could no longer drop
            // its groups or change its group id.
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0)
                ::_exit(125);
        }
        // The server's messages in English and its locale independent of
        // the test's environment.
        ::setenv("LC_ALL", "C", 1);
        ::unsetenv("PGDATA");
        ::unsetenv("PGHOST");
        ::unsetenv("PGPORT");
        if (::chdir(dir_.c_str()) != 0) ::_exit(126);
        ::execv(cargs[0], cargs.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A child ended by a signal also gives -1, so callers need only compare with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Server::start_new() {
    bindir_ = find_bindir();
    if (bindir_.empty()) {
        why_ =
            "initdb and pg_ctl not found (install the postgresql package: scripts/deps.sh test, "
            "or set MOLVARAN_PG_BINDIR)";
        return false;
    }
    // mkdtemp replaces the X's in place, so tmpl holds the real name afterwards. The new directory
    // is open to its owner alone, hence the chown below under root.
    std::string tmpl = (fs::temp_directory_path() / "molvaran-pg-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        why_ = "cannot make a temporary directory";
        return false;
    }
    dir_ = tmpl;
    if (::geteuid() == 0) {
        const char* name = std::getenv("MOLVARAN_PG_USER");
        if (!name || !*name) name = "nobody";
        const passwd* pw = ::getpwnam(name);
        if (!pw) {
            why_ = std::string("running as root, and there is no user ") + name +
                   " to run the server as (set MOLVARAN_PG_USER)";
            return false;
        }
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
        switch_user_ = true;
        if (::chown(dir_.c_str(), uid_, gid_) != 0) {
            why_ = "cannot hand " + dir_ + " to user " + name;
            return false;
        }
        // Every directory above must let the server's user through.
        for (fs::path p = fs::path(dir_).parent_path(); p != p.root_path(); p = p.parent_path()) {
            struct stat st {};
            if (::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0) {
                why_ = p.string() + " is closed to user " + name + "; set TMPDIR elsewhere";
                return false;
            }
        }
    }
    const std::string out = dir_ + "/initdb.out";
    const int rc = run(
        "initdb",
        {"-D", dir_ + "/data", "-U", superuser(), "-A", "trust", "-E", "UTF8", "--locale=C", "-N"},
        out);
    if (rc != 0) {
        why_ = "initdb failed (" + std::to_string(rc) + "): " + read_text(out);
        return false;
    }
    // Settings for a scratch server: no TCP, no fsync, few connections' worth
    // of memory.
    {
        // PostgreSQL takes the last value given for a setting, so lines appended here win over
        // those initdb wrote.
        std::ofstream conf(dir_ + "/data/postgresql.conf", std::ios::app);
        conf << "\nlisten_addresses = ''\n"
             << "unix_socket_directories = '" << dir_ << "'\n"
             << "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
             << "max_connections = 40\nshared_buffers = 32MB\n";
    }
    // The guardian: it waits for the end of the pipe, which comes when the
    // test program ends in whatever way (and the desks it forked with it),
    // and then stops a server still running and removes the directory.
    int fds[2];
    // Close-on-exec keeps the write end out of pg_ctl and the server it starts; otherwise the
    // server would hold the pipe open and the guardian would never wake.
    if (::pipe2(fds, O_CLOEXEC) == 0) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[1]);
            ::setsid();  // out of the test's process group and its signals
            char byte;
            // Nothing is written to the pipe, so read returns 0 once the last write end is closed;
            // only an interrupted read is repeated.
            while (::read(fds[0], &byte, 1) < 0 && errno == EINTR) {
            }
            if (fs::exists(dir_ + "/data/postmaster.pid")) {
                // The fork copied this object, so run still knows the directories and the user
                // here.
                run("pg_ctl", {"-D", dir_ + "/data", "-m", "immediate", "-w", "-s", "stop"},
                    "/dev/null");
            }
            std::error_code ec;
            fs::remove_all(dir_, ec);
            ::_exit(0);
        }
        ::close(fds[0]);
        if (pid > 0) {
            // Kept open for the life of the Server. If the pipe or the fork fails, guard_ stays -1
            // and the destructor alone cleans up.
            guard_ = fds[1];
        } else {
            ::close(fds[1]);
        }
    }
    if (!start()) {
        why_ = "the server did not start: " + log();
        return false;
    }
    return true;
}

bool Server::start() {
    const int rc =
        run("pg_ctl", {"-D", dir_ + "/data", "-l", dir_ + "/server.log", "-w", "-s", "start"},
            dir_ + "/pg_ctl.out");
    running_ = rc == 0;
    return running_;
}

bool Server::stop(const char* mode) {
    const int rc =
        run("pg_ctl", {"-D", dir_ + "/data", "-m", mode, "-w", "-s", "stop"}, dir_ + "/pg_ctl.out");
    // A failed stop leaves running_ set, so the destructor tries once more.
    if (rc == 0) running_ = false;
    return rc == 0;
}

std::string Server::conninfo(const std::string& db) const {
    // libpq takes a host that begins with a slash as the directory of a Unix socket, here the one
    // written to postgresql.conf.
    return "host=" + dir_ + " user=" + superuser() + " dbname=" + db;
}

std::string Server::log() const { return read_text(dir_ + "/server.log"); }

namespace {

std::string& reason() {
    static std::string r;
    return r;
}

struct SharedServer {
    std::unique_ptr<Server> server;
    bool tried = false;
};

SharedServer& shared() {
    static SharedServer s;  // destroyed at exit, which stops the server
    return s;
}

}  // namespace

Server* shared_server() {
    SharedServer& s = shared();
    if (!s.tried) {
        // Set before the attempt, so a failure is not repeated for each test: later calls return
        // null at once.
        s.tried = true;
        auto server = std::make_unique<Server>();
        if (server->start_new()) {
            s.server = std::move(server);
        } else {
            reason() = server->unavailable();
            std::cerr << "pg_server: " << reason() << "\n";
        }
    }
    return s.server.get();
}

const std::string& unavailable_reason() { return reason(); }

}  // namespace pgtest
