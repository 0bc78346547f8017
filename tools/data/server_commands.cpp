#include "tools/data/server_commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "server/columns.h"
#include "server/connection.h"
#include "server/lock.h"
#include "server/schema.h"
#include "server/shop.h"
#include "store/clock.h"
#include "store/file_io.h"
#include "store/journal.h"
#include "store/lock.h"
#include "store/records.h"
#include "tools/data/commands.h"
#include "tools/data/shift_report.h"

namespace data {
namespace {

using store::Fd;

std::string reason(int err) { return std::strerror(err); }

// A table of the snapshot by its record name.
std::string_view bytes_of(const server::ShopSnapshot& s, const std::string& name) {
    for (std::size_t k = 0; k < server::tables().size() && k < s.tables.size(); ++k) {
        if (name == server::tables()[k].name) return s.tables[k].bytes;
    }
    return {};
}

template <class R>
std::vector<R> records_of(std::string_view bytes) {
    std::vector<R> rs(bytes.size() / sizeof(R));
    if (!rs.empty())
        std::memcpy(static_cast<void*>(rs.data()), bytes.data(), rs.size() * sizeof(R));
    return rs;
}

// Reads the shop in one snapshot; the schema's name into `schema`.
std::optional<server::ShopSnapshot> read_snapshot(const std::string& server, std::string& schema,
                                                  std::ostream& err) {
    try {
        server::Connection c(server);
        schema = c.shop_schema();
        return server::read_shop(c);
    } catch (const server::Error& e) {
        err << "molvaran-data: " << e.what() << "\n";
        return std::nullopt;
    }
}

// The shop as the data files would hold it: an empty table of the order
// desk stands for the file a shop from before the desk lacks.
bool missing_file(const Layout& l, std::string_view bytes) { return l.optional() && bytes.empty(); }

// The day the shift began: the date the shop records (table shift), never
// after today. Where none is recorded yet (no desk has started on the shop
// since it came from a version without it, or from files without a shift
// record), the day of the first log entry since the last close that brought
// orders (an order taken, or a push of a shop with orders), in the local
// time of this machine; today when the log names none.
std::string shift_day(server::Connection& c) {
    if (const std::optional<store::CivilDate> recorded = server::recorded_shift(c)) {
        return store::date_text(std::min(*recorded, store::today()));
    }
    const server::Result r = c.exec(
        "SELECT extract(epoch FROM min(at))::bigint FROM log WHERE seq > "
        "(SELECT coalesce(max(seq), 0) FROM log WHERE operation = 'close-day') "
        "AND (rows @> '[{\"table\": \"zakaz\"}]' "
        "OR (operation = 'push' AND coalesce((rows->>'zakaz')::bigint, 0) > 0))");
    const store::CivilDate now = store::today();
    if (r.rows() != 1 || r.is_null(0, 0)) return store::date_text(now);
    const auto t = static_cast<std::time_t>(r.number(0, 0));
    std::tm local{};
    if (::localtime_r(&t, &local) == nullptr) return store::date_text(now);
    const store::CivilDate began{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    return store::date_text(store::valid_date(began) && began < now ? began : now);
}

ShiftReport report_of(const server::ShopSnapshot& s, const std::string& date) {
    const auto goods = records_of<store::tovar>(bytes_of(s, "tovar"));
    const auto pizzerias = records_of<store::pizzeria>(bytes_of(s, "pizzeria"));
    const auto vehicles = records_of<store::mashine>(bytes_of(s, "mashine"));
    const std::string_view orders = bytes_of(s, "zakaz");
    const std::string_view lines = bytes_of(s, "zakaz_tovar");
    return make_shift_report(date, goods, pizzerias, vehicles, orders.data(),
                             orders.size() / sizeof(store::zakaz), lines.data(),
                             lines.size() / sizeof(store::zakaz_tovar));
}

// --- The folders of server closes ---

// What names the shop in a close's mark: the server's cluster, its
// database, and its schema by name and oid, which no other shop shares.
struct Shop {
    std::string cluster, database, schema, oid;
    std::string mark_head() const {
        return "molvaran close-day --server\nserver " + cluster + "\ndatabase " + database +
               "\nschema " + schema + " " + oid + "\n";
    }
};

// Outside a transaction: a statement refused here spoils none.
Shop shop_of(server::Connection& c) {
    Shop s;
    s.schema = c.shop_schema();
    s.database = std::string(c.exec("SELECT current_database()").value(0, 0));
    s.oid = std::string(
        c.exec("SELECT oid FROM pg_namespace WHERE nspname = current_schema()").value(0, 0));
    try {
        s.cluster =
            std::string(c.exec("SELECT system_identifier FROM pg_control_system()").value(0, 0));
    } catch (const server::Error&) {
        s.cluster = "unknown";  // a server that does not tell its cluster
    }
    return s;
}

// 128 random bits as 32 hex digits.
std::string new_token() {
    unsigned char bits[16];
    std::size_t got = 0;
    while (got < sizeof bits) {
        const ssize_t n = ::getrandom(bits + got, sizeof bits - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw server::Error("no random numbers for the close's token: " + reason(errno));
        got += static_cast<std::size_t>(n);
    }
    static const char hex[] = "0123456789abcdef";
    std::string t;
    for (const unsigned char b : bits) {
        t.push_back(hex[b >> 4]);
        t.push_back(hex[b & 15]);
    }
    return t;
}

std::string token_entry(const std::string& token) {
    return "[{\"op\": \"archive\", \"token\": \"" + token + "\"}]";
}

bool committed(server::Connection& c, const std::string& token) {
    return c.exec("SELECT 1 FROM log WHERE operation = 'close-day' AND rows @> $1::jsonb",
                  {server::Param(token_entry(token))})
               .rows() > 0;
}

// The files a server close puts in its folder: nothing else is removed.
std::vector<std::string> close_file_names() {
    std::vector<std::string> names;
    for (const Layout& l : layouts()) names.push_back(l.file);
    names.emplace_back("report.csv");
    names.emplace_back("report.html");
    names.emplace_back(server_close_mark_name);  // last
    return names;
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_close_folder_name(const std::string& name) {
    const std::size_t n = std::strlen(server_close_prefix);
    return name.size() == n + 6 && name.compare(0, n, server_close_prefix) == 0;
}

std::string read_small_file(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return {};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 65536) return {};
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return text;
}

// A close's folder archive/NAME as its mark describes it.
struct Pending {
    enum class Kind {
        unmarked,  // no mark: an empty folder of a close killed at its start
        partial,   // a mark that is not whole: its close never committed
        ours,      // a close of this shop, with its token and date
        other,     // a whole mark of another shop
    } kind;
    std::string token, date;
};

Pending read_pending(const std::string& folder, const Shop& shop) {
    struct stat st {};
    const std::string mark = folder + "/" + server_close_mark_name;
    if (::lstat(mark.c_str(), &st) != 0) return {Pending::Kind::unmarked, {}, {}};
    const std::string text = read_small_file(mark);
    const std::string generic = "molvaran close-day --server\n";
    // The tail: "token " + 32 hex digits + "\ndate YYYY-MM-DD\n".
    const std::size_t tail = 6 + 32 + 1 + 5 + 10 + 1;
    const auto whole_tail = [&](std::size_t at) {
        if (text.size() != at + tail || text.compare(at, 6, "token ") != 0 ||
            text.compare(at + 38, 6, "\ndate ") != 0 || text.back() != '\n') {
            return false;
        }
        for (std::size_t i = at + 6; i < at + 38; ++i) {
            if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
        }
        return store::parse_date(std::string_view(text).substr(at + 44, 10)).has_value();
    };
    const std::string head = shop.mark_head();
    if (text.compare(0, head.size(), head) == 0 && whole_tail(head.size())) {
        return {Pending::Kind::ours, text.substr(head.size() + 6, 32),
                text.substr(head.size() + 44, 10)};
    }
    // Whole, but of another shop: its tail is there and its head is ours in
    // form.
    if (text.compare(0, generic.size(), generic) == 0 && text.size() > tail &&
        whole_tail(text.size() - tail)) {
        return {Pending::Kind::other, {}, {}};
    }
    return {Pending::Kind::partial, {}, {}};
}

// Removes a close's folder: only the files a close makes, then the folder.
// False when it stays.
bool remove_folder(const std::string& folder) {
    for (const std::string& file : close_file_names()) {
        const std::string path = folder + "/" + file;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) (void)::unlink(path.c_str());
    }
    if (::rmdir(folder.c_str()) != 0) return false;
    store::sync_directory(store::archive_dir_name);
    return true;
}

// Puts a close's folder in place as archive/DATE, DATE-2, ..., never over
// an existing folder, and takes its mark out. The name placed, or "" with
// `why` set.
std::string place_folder(const std::string& folder, const std::string& date, std::string& why) {
    for (unsigned long n = 1; n < 1000; ++n) {
        std::string name = n == 1 ? date : date + "-" + std::to_string(n);
        const std::string to = std::string(store::archive_dir_name) + "/" + name;
        int r = ::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without RENAME_NOREPLACE: the archive's lock
            // keeps other server closes out, so looking first is enough.
            struct stat st {};
            if (::lstat(to.c_str(), &st) == 0) {
                errno = EEXIST;
            } else {
                r = ::rename(folder.c_str(), to.c_str());
            }
        }
        if (r != 0 && errno == EEXIST) continue;
        if (r != 0) {
            why = "cannot put " + folder + " in place as " + to + ": " + reason(errno);
            return {};
        }
        store::sync_directory(store::archive_dir_name);
        if (::unlink((to + "/" + server_close_mark_name).c_str()) == 0) store::sync_directory(to);
        return name;
    }
    why = "no free name for the archive of " + date + " in " + store::archive_dir_name;
    return {};
}

// A mark left in a placed archive by a close killed right after placing it.
void remove_stray_marks() {
    DIR* d = ::opendir(store::archive_dir_name);
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        if (store::is_archive_name(e->d_name)) names.emplace_back(e->d_name);
    }
    ::closedir(d);
    for (const std::string& name : names) {
        const std::string folder = std::string(store::archive_dir_name) + "/" + name;
        const std::string mark = folder + "/" + server_close_mark_name;
        struct stat st {};
        if (::lstat(mark.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(mark.c_str()) == 0) {
            store::sync_directory(folder);
        }
    }
}

struct Finished {
    std::vector<std::string> placed;  // archives put in place
    bool failed = false;
};

// Finishes or removes the folders of earlier closes of this shop, under the
// shop's lock: a close whose token the log holds was committed, and its
// folder goes in place; any other never was, and goes. Folders of other
// shops stay.
Finished finish_earlier_closes(server::Connection& c, const Shop& shop, const std::string& where,
                               std::ostream& err) {
    Finished f;
    remove_stray_marks();
    DIR* d = ::opendir(store::archive_dir_name);
    if (d == nullptr) return f;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        if (is_close_folder_name(e->d_name)) names.emplace_back(e->d_name);
    }
    ::closedir(d);
    for (const std::string& name : names) {
        const std::string folder = std::string(store::archive_dir_name) + "/" + name;
        if (!is_directory(folder)) continue;
        const Pending p = read_pending(folder, shop);
        if (p.kind == Pending::Kind::other) {
            err << "molvaran-data: warning: " << where << "/" << folder
                << " is an unfinished close of another shop; close-day --server with that "
                   "shop's server finishes it\n";
            continue;
        }
        if (p.kind == Pending::Kind::ours && committed(c, p.token)) {
            std::string why;
            const std::string placed = place_folder(folder, p.date, why);
            if (placed.empty()) {
                err << "molvaran-data: " << why << "\n";
                f.failed = true;
                continue;
            }
            f.placed.push_back(placed);
            continue;
        }
        // Never committed: a close writes its mark first and syncs it before
        // its commit. Without a mark the folder of a close is empty.
        const bool removed = p.kind == Pending::Kind::unmarked ? ::rmdir(folder.c_str()) == 0
                                                               : remove_folder(folder);
        if (!removed) {
            err << "molvaran-data: " << where << "/" << folder
                << " is an unfinished close that was never committed, and cannot be removed"
                   " (it holds files a close does not make)\n";
            f.failed = true;
        }
    }
    return f;
}

std::string write_new_file(const std::string& path, std::string_view bytes, Fd& out) {
    out.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (out.get() < 0) return "cannot create " + path + ": " + reason(errno);
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t w = ::write(out.get(), bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return "cannot write " + path + ": " + reason(w < 0 ? errno : EIO);
        done += static_cast<std::size_t>(w);
    }
    return {};
}

// Builds the close's folder: the mark first, then the data files as the
// shop's files would hold them and the report; all synced, the folder's
// entry in archive/ too, before this returns. `folder` is set as soon as
// the folder exists.
std::string build_folder(const server::ShopSnapshot& s, const ShiftReport& report,
                         const std::string& mark, std::string& folder) {
    std::string temp = std::string(store::archive_dir_name) + "/" + server_close_prefix + "XXXXXX";
    if (::mkdtemp(temp.data()) == nullptr) {
        return std::string("cannot create a folder in ") + store::archive_dir_name + ": " +
               reason(errno);
    }
    folder = temp;
    std::vector<std::pair<std::string, std::string_view>> files;
    files.emplace_back(temp + "/" + server_close_mark_name, mark);
    for (const Layout& l : layouts()) {
        const std::string_view bytes = bytes_of(s, l.name);
        if (missing_file(l, bytes)) continue;
        files.emplace_back(temp + "/" + l.file, bytes);
    }
    const std::string csv = report_csv(report);
    const std::string html = report_html(report);
    files.emplace_back(temp + "/report.csv", csv);
    files.emplace_back(temp + "/report.html", html);

    std::vector<Fd> fds(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (std::string why = write_new_file(files[i].first, files[i].second, fds[i]);
            !why.empty()) {
            return why;
        }
        if (i == 0) {
            // mkdtemp makes the folder private; an archive is as open as any
            // new folder would be.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            if (::chmod(temp.c_str(), 0777 & ~mask) != 0)
                return "cannot set the mode of " + temp + ": " + reason(errno);
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (store::sync_fd(fds[i].get()) != 0 || !fds[i].close()) {
            return "cannot write " + files[i].first + ": " + reason(errno);
        }
    }
    for (const std::string& dir : {temp, std::string(store::archive_dir_name)}) {
        Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.get() < 0 || store::sync_fd(fd.get()) != 0) {
            return "cannot sync " + dir + ": " + reason(errno);
        }
    }
    return {};
}

// The log entry of a close: the tables emptied and the close's token.
std::string close_entry(const server::ShopSnapshot& s, const std::string& token,
                        const std::string& date) {
    std::string rows = "[";
    for (const char* table : {"zakaz", "zakaz_tovar", "dostavka"}) {
        const std::size_t n = bytes_of(s, table).size() / server::table_named(table).record_size;
        rows += std::string("{\"op\": \"clear\", \"table\": \"") + table +
                "\", \"count\": " + std::to_string(n) + "}, ";
    }
    return rows + "{\"op\": \"archive\", \"token\": \"" + token + "\", \"date\": \"" + date +
           "\"}]";
}

constexpr const char* emptied_tables = "zakaz, zakaz_tovar and dostavka";

}  // namespace

int check_server(const std::string& server, std::ostream& out, std::ostream& err) {
    std::string schema;
    const std::optional<server::ShopSnapshot> s = read_snapshot(server, schema, err);
    if (!s) return 2;
    std::vector<TableContents> tables(layouts().size());
    for (std::size_t k = 0; k < layouts().size(); ++k) {
        const Layout& l = layouts()[k];
        tables[k].records = bytes_of(*s, l.name);
        tables[k].missing = missing_file(l, tables[k].records);
    }
    return check_tables(tables, "schema " + schema, out, err);
}

int export_server(const std::string& server, const Layout& layout, std::ostream& out,
                  std::ostream& err) {
    std::string schema;
    const std::optional<server::ShopSnapshot> s = read_snapshot(server, schema, err);
    if (!s) return 1;
    return export_records(layout, bytes_of(*s, layout.name),
                          "schema " + schema + ", table " + layout.name, out, err);
}

int close_day_server(const std::string& server, const std::string& dir, bool dry_run,
                     std::ostream& out, std::ostream& err) {
    if (!std::filesystem::is_directory(dir)) {
        err << "molvaran-data: " << dir << " is not a directory\n";
        return 2;
    }
    const std::string where = store::absolute_directory(dir);

    if (dry_run) {
        try {
            server::Connection c(server);
            const std::string schema = c.shop_schema();
            server::check_schema(c);
            server::Transaction tx(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
            const server::ShopSnapshot s = server::read_shop(c);
            if (bytes_of(s, "zakaz").empty() && bytes_of(s, "zakaz_tovar").empty()) {
                out << "no orders in schema " << schema << ": nothing to archive\n";
                return 0;
            }
            const ShiftReport report = report_of(s, shift_day(c));
            tx.commit();
            write_report_text(report, out);
            out << "\ndry run: nothing archived, nothing emptied\n";
            return 0;
        } catch (const server::Error& e) {
            err << "molvaran-data: " << e.what() << "\n";
            return 1;
        }
    }

    std::string folder;  // the close's folder, once made
    bool sent_commit = false;
    std::optional<ShiftReport> report;
    Fd archive;
    try {
        server::Connection c(server);
        server::check_schema(c);
        const Shop shop = shop_of(c);

        if (::chdir(dir.c_str()) != 0) {
            err << "molvaran-data: cannot enter " << where << ": " << reason(errno) << "\n";
            return 1;
        }
        if (::mkdir(store::archive_dir_name, 0755) == 0) {
            store::sync_directory(".");
        } else if (errno != EEXIST) {
            err << "molvaran-data: cannot create " << where << "/" << store::archive_dir_name
                << ": " << reason(errno) << "; nothing closed\n";
            return 1;
        }
        // One server close at a time archives into one directory.
        archive.reset(
            ::open(store::archive_dir_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (archive.get() < 0) {
            err << "molvaran-data: " << where << "/" << store::archive_dir_name
                << " is not a directory; nothing closed\n";
            return 1;
        }
        if (::flock(archive.get(), LOCK_EX | LOCK_NB) != 0) {
            err << "molvaran-data: another close-day is archiving into " << where << "/"
                << store::archive_dir_name << "; nothing closed\n";
            return 1;
        }

        std::optional<server::Transaction> tx(std::in_place, c);
        server::lock_shop(c);

        const Finished earlier = finish_earlier_closes(c, shop, where, err);
        if (earlier.failed) {
            err << "molvaran-data: nothing closed\n";
            return 1;
        }
        if (!earlier.placed.empty()) {
            // The orders those closes took are archived and gone from the
            // server; what came since waits for the next close.
            for (const std::string& name : earlier.placed) {
                out << "finished the close of schema " << shop.schema << " into " << where << "/"
                    << store::archive_dir_name << "/" << name
                    << ": its orders were archived and emptied already\n";
            }
            if (const std::int64_t since = c.exec("SELECT count(*) FROM zakaz").number(0, 0)) {
                out << "the " << since
                    << " orders taken since stay on the server for the next close\n";
            }
            return 0;
        }

        const server::ShopSnapshot s = server::read_shop(c);
        if (bytes_of(s, "zakaz").empty() && bytes_of(s, "zakaz_tovar").empty()) {
            out << "no orders in schema " << shop.schema << ": nothing to archive\n";
            return 0;
        }
        const std::string date = shift_day(c);
        report = report_of(s, date);
        const std::string token = new_token();
        const std::string mark = shop.mark_head() + "token " + token + "\ndate " + date + "\n";
        if (const std::string why = build_folder(s, *report, mark, folder); !why.empty()) {
            if (!folder.empty()) remove_folder(folder);
            err << "molvaran-data: " << why << "\nnothing closed: the orders stay in schema "
                << shop.schema << "\n";
            return 1;
        }

        for (const char* table : {"zakaz", "zakaz_tovar", "dostavka"}) {
            c.exec(("DELETE FROM \"" + std::string(table) + "\"").c_str());
        }
        // The shift ends with its orders: the next first order begins one.
        c.exec("UPDATE shift SET day = NULL");
        const server::Result entry = c.exec(
            "INSERT INTO log (desk, operation, rows) VALUES ($1, 'close-day', $2::jsonb) "
            "RETURNING seq",
            {server::Param("molvaran-data close-day"), server::Param(close_entry(s, token, date))});
        c.exec("SELECT pg_notify($1, $2)", {server::Param(server::shop_channel(shop.schema)),
                                            server::Param(std::string(entry.value(0, 0)))});
        sent_commit = true;
        try {
            tx->commit();
        } catch (const server::Error& e) {
            // The server's refusal of the commit, on a connection that still
            // answers, rolled it back; any other failure leaves it unknown.
            bool rolled_back = false;
            if (!e.sqlstate().empty()) {
                try {
                    c.exec("SELECT 1");
                    rolled_back = true;
                } catch (const server::Error&) {
                }
            }
            if (!rolled_back) throw;
            remove_folder(folder);
            err << "molvaran-data: " << e.what() << "\nnothing closed: the orders stay in schema "
                << shop.schema << "\n";
            return 1;
        }
        tx.reset();

        std::string why;
        const std::string name = place_folder(folder, date, why);
        if (name.empty()) {
            err << "molvaran-data: " << why << "\nthe orders of schema " << shop.schema
                << " are emptied and archived in " << where << "/" << folder
                << "; close-day --server puts the archive in place\n";
            return 1;
        }
        write_report_text(*report, out);
        out << "\narchived in " << where << "/" << store::archive_dir_name << "/" << name << "; "
            << emptied_tables << " emptied in schema " << shop.schema << "\n";
        return 0;
    } catch (const std::exception& e) {
        // The server's failure, or memory that ran out.
        err << "molvaran-data: " << e.what() << "\n";
        if (folder.empty()) {
            err << "nothing closed\n";
            return 1;
        }
        if (!sent_commit) {
            // The transaction never reached its commit: the server dropped it.
            remove_folder(folder);
            err << "nothing closed: the orders stay on the server\n";
            return 1;
        }
    }

    // The commit's outcome is unknown: ask the server, on a connection of
    // its own, once the shop's lock shows the transaction over.
    err << "molvaran-data: the server did not confirm the commit; asking it on a new "
           "connection\n";
    try {
        server::Connection c(server);
        const Shop shop = shop_of(c);
        server::Transaction tx(c);
        server::lock_shop(c);
        const Finished f = finish_earlier_closes(c, shop, where, err);
        if (!f.failed && f.placed.size() == 1) {
            write_report_text(*report, out);
            out << "\nthe server took the close: archived in " << where << "/"
                << store::archive_dir_name << "/" << f.placed[0] << "; " << emptied_tables
                << " emptied in schema " << shop.schema << "\n";
            return 0;
        }
        if (!f.failed) {
            err << "nothing closed: the server did not take the close, and the orders stay in "
                   "schema "
                << shop.schema << "\n";
            return 1;
        }
    } catch (const server::Error& e) {
        err << "molvaran-data: " << e.what() << "\n";
    }
    err << "the server did not say whether it took the close; its archive is kept unfinished in "
        << where << "/" << folder
        << ": close-day --server on this directory puts it in place if the server took the "
           "close, or removes it\n";
    return 1;
}

}  // namespace data
