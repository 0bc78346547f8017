// molvaran-data: looks into, exports and builds the data files.
//
//   molvaran-data export FILE.dat [--table NAME]       CSV on standard output
//   molvaran-data export --server SERVER TABLE          the same of the server's table
//                                                      (its record or file name)
//   molvaran-data import FILE.dat [--table NAME] < CSV  builds FILE.dat (refused while
//                                                      the program has its directory open)
//   molvaran-data check DIR                             lists broken references
//   molvaran-data check --server SERVER                 the same on the server's shop
//   molvaran-data files                                 the six data files' names, one
//                                                      a line, in the program's order:
//                                                      those every shop has (the order
//                                                      desk's klient.dat and dostavka.dat
//                                                      a shop may lack)
//   molvaran-data close-day [DIR] [--dry-run]           archives the day's orders with
//                                                      the shift report, empties the
//                                                      order files
//   molvaran-data close-day --server SERVER [DIR] [--dry-run]
//                                                      archives the server's orders into
//                                                      DIR and empties its order tables
//   molvaran-data push DIR SERVER                       uploads the shop of DIR into an
//                                                      empty schema on a PostgreSQL server
//   molvaran-data pull SERVER DIR                       writes the server's shop into DIR
//                                                      as its data files
//
// SERVER is a libpq connection string or URI, or a service name of
// pg_service.conf; the shop is the schema its search_path names.
//
// The table is known from the file's name (tovar.dat, zakaz.dat, ...);
// --table names it by its record name for a file of any other name.
#include <sys/stat.h>

#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "server/connection.h"
#include "server/shop.h"
#include "store/journal.h"
#include "store/lock.h"
#include "store/records.h"
#include "tools/data/close_day.h"
#include "tools/data/commands.h"
#include "tools/data/layout.h"
#include "tools/data/server_commands.h"

namespace {

constexpr int usage_status = 2;

int usage(const std::string& why) {
    if (!why.empty()) std::cerr << "molvaran-data: " << why << "\n";
    std::cerr << "usage: molvaran-data export FILE.dat [--table NAME]\n"
                 "       molvaran-data export --server SERVER TABLE\n"
                 "       molvaran-data import FILE.dat [--table NAME] < FILE.csv\n"
                 "       molvaran-data check DIR\n"
                 "       molvaran-data check --server SERVER\n"
                 "       molvaran-data files\n"
                 "       molvaran-data close-day [DIR] [--dry-run]\n"
                 "       molvaran-data close-day --server SERVER [DIR] [--dry-run]\n"
                 "       molvaran-data push DIR SERVER\n"
                 "       molvaran-data pull SERVER DIR\n"
                 "tables:";
    const char* comma = " ";
    for (const store::TableNames& names : store::table_names) {
        std::cerr << comma << names.record;
        comma = ", ";
    }
    std::cerr << "\n";
    return usage_status;
}

// Takes the directory's lock for a command that reads or writes all its
// files, after finishing what a killed program left. False, after saying
// why, when the command must not go on.
bool lock_directory(store::DirectoryLock& lock, const std::string& dir, const char* nothing) {
    switch (lock.acquire(dir)) {
        case store::DirectoryLock::State::busy:
            std::cerr << "molvaran-data: " << store::absolute_directory(dir)
                      << " is open in a running copy of the program";
            if (lock.holder() > 0) std::cerr << " (process " << lock.holder() << ")";
            std::cerr << "; " << nothing << "\n";
            return false;
        case store::DirectoryLock::State::unavailable:
            std::cerr << "molvaran-data: no lock file can be made in "
                      << store::absolute_directory(dir)
                      << "; a running copy of the program there would not be noticed\n";
            break;
        case store::DirectoryLock::State::refused:
            std::cerr << "molvaran-data: " << lock.message() << "; " << nothing << "\n";
            return false;
        case store::DirectoryLock::State::none:
        case store::DirectoryLock::State::held:
            break;
    }
    // What a killed program left is finished or refused first, as its start
    // would: a journal left behind must never undo the command's work.
    if (lock.state() == store::DirectoryLock::State::held) {
        const store::Recovery rec = store::recover_data_directory(dir);
        if (!rec.refused.empty()) std::cerr << "molvaran-data: " << rec.refused << "\n";
        if (!rec.failures.empty()) {
            for (const std::string& f : rec.failures) std::cerr << "molvaran-data: " << f << "\n";
            std::cerr << "molvaran-data: the journal of " << store::absolute_directory(dir)
                      << " cannot be finished; " << nothing << "\n";
            return false;
        }
    }
    return true;
}

// push DIR SERVER and pull SERVER DIR.
int push_or_pull(const std::string& command, const std::vector<std::string>& operands) {
    if (operands.size() != 2)
        return usage(command == "push" ? "push takes a directory and a server"
                                       : "pull takes a server and a directory");
    const bool push = command == "push";
    const std::string& dir = push ? operands[0] : operands[1];
    const std::string& target = push ? operands[1] : operands[0];
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::cerr << "molvaran-data: " << dir << " is no directory\n";
        return usage_status;
    }
    const char* nothing = push ? "nothing pushed" : "nothing pulled";
    store::DirectoryLock lock;
    if (!lock_directory(lock, dir, nothing)) return 1;
    try {
        server::Connection c(target);
        return push ? server::push_dir(dir, c, std::cout, std::cerr)
                    : server::pull_dir(c, dir, std::cout, std::cerr);
    } catch (const server::Error& e) {
        std::cerr << "molvaran-data: " << e.what() << "\n" << nothing << "\n";
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage("");
    const std::string command = args[0];
    if (command == "-h" || command == "--help" || command == "help") {
        usage("");
        return 0;
    }

    if (command == "files") {
        if (args.size() > 1) return usage("files takes no arguments");
        for (std::size_t i = 0; i < store::table_count; ++i) {
            if (store::is_desk_table(static_cast<store::TableId>(i))) continue;
            std::cout << store::table_names[i].file << "\n";
        }
        return std::cout.flush() ? 0 : 1;
    }

    if (command == "close-day") {
        bool dry_run = false;
        std::optional<std::string> server;
        std::vector<std::string> dirs;
        bool options_done = false;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (!options_done && args[i] == "--dry-run") {
                dry_run = true;
            } else if (!options_done && args[i] == "--server") {
                if (i + 1 >= args.size()) return usage("--server needs a server");
                server = args[++i];
            } else if (!options_done && args[i].rfind("--server=", 0) == 0) {
                server = args[i].substr(9);
            } else if (!options_done && args[i] == "--") {
                options_done = true;
            } else if (!options_done && args[i].size() > 1 && args[i][0] == '-') {
                return usage("unknown option " + args[i]);
            } else {
                dirs.push_back(args[i]);
            }
        }
        if (dirs.size() > 1) return usage("close-day takes at most one directory");
        if (server) {
            return data::close_day_server(*server, dirs.empty() ? "." : dirs[0], dry_run, std::cout,
                                          std::cerr);
        }
        return data::close_day(dirs.empty() ? "." : dirs[0], dry_run, std::cout, std::cerr);
    }

    std::string table;
    std::optional<std::string> server;
    std::vector<std::string> operands;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--table") {
            if (i + 1 >= args.size()) return usage("--table needs a record name");
            table = args[++i];
        } else if (args[i].rfind("--table=", 0) == 0) {
            table = args[i].substr(8);
        } else if (args[i] == "--server") {
            if (i + 1 >= args.size()) return usage("--server needs a server");
            server = args[++i];
        } else if (args[i].rfind("--server=", 0) == 0) {
            server = args[i].substr(9);
        } else if (args[i].size() > 1 && args[i][0] == '-' && args[i] != "--") {
            return usage("unknown option " + args[i]);
        } else if (args[i] != "--") {
            operands.push_back(args[i]);
        }
    }
    if (server && command != "check" && command != "export") {
        return usage(command == "push" || command == "pull" || command == "import"
                         ? command + " takes no --server"
                         : "unknown command " + command);
    }
    if (command == "push" || command == "pull") {
        if (!table.empty()) return usage(command + " takes no --table");
        return push_or_pull(command, operands);
    }
    if (server && command == "check") {
        if (!table.empty()) return usage("check takes no --table");
        if (!operands.empty()) return usage("check --server takes no directory");
        return data::check_server(*server, std::cout, std::cerr);
    }
    if (server) {
        // export --server SERVER TABLE, the table by its record or file name.
        if (operands.size() + (table.empty() ? 0 : 1) != 1) {
            return usage("export --server takes one table: its record name (or --table NAME)");
        }
        const std::string& name = table.empty() ? operands[0] : table;
        const data::Layout* layout = data::layout_named(name);
        if (!layout) layout = data::layout_of_file(name);
        if (!layout) return usage("no table " + name);
        return data::export_server(*server, *layout, std::cout, std::cerr);
    }
    if (operands.size() != 1) return usage(command + " takes one file or directory");
    const std::string& target = operands[0];

    if (command == "check") {
        if (!table.empty()) return usage("check takes no --table");
        return data::check_dir(target, std::cout, std::cerr);
    }
    if (command != "export" && command != "import") return usage("unknown command " + command);

    const data::Layout* layout =
        table.empty() ? data::layout_of_file(target) : data::layout_named(table);
    if (!layout) {
        return usage(table.empty() ? "cannot tell the table of " + target +
                                         " from its name; name it with --table"
                                   : "no table " + table);
    }

    if (command == "export") return data::export_table(*layout, target, std::cout, std::cerr);

    std::ostringstream in;
    in << std::cin.rdbuf();
    if (std::cin.bad()) {
        std::cerr << "cannot read standard input\n";
        return 1;
    }
    // The program must not have the directory open: its next save would
    // undo the import, or the import its orders.
    const auto slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : target.substr(0, slash);
    store::DirectoryLock lock;
    if (!lock_directory(lock, dir, "nothing imported")) return 1;
    return data::import_table(*layout, target, in.str(), std::cerr);
}
