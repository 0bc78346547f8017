// The in-memory tables and the operations by which the windows load, save,
// grow and shrink them: the six of the shop, and the two of the order desk
// (the customer book and the delivery details of the orders). The tables
// exist once in the process.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "store/clock.h"
#include "store/file_io.h"
#include "store/records.h"
#include "store/references.h"

namespace store {

// Thrown when a table cannot get the storage it needs; the table is left as
// it was. The message is meant for the operator.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the store's messages go; the windows connect it to their message box.
using MessageHook = std::function<void(const std::string& utf8_text)>;
void set_message_hook(MessageHook hook);
void show_message(const std::string& utf8_text);

// The allocator of the tables: like std::allocator, except that a record
// made without a value (as by resize) is left uninitialised instead of being
// zeroed. Loading fills the new storage straight from the file, so zeroing it
// first would only add a pass over the memory. Growing a table with resize()
// therefore gives records of unknown bytes: new records come through append.
// Every other way of making a record (push_back, resize with a value, copies)
// behaves as usual.
//
// Storage of big_storage bytes or more comes straight from the kernel, in
// whole pages of its own, which load_table asks to be large pages.
inline constexpr std::size_t big_storage = std::size_t{1} << 20;
void* map_storage(std::size_t bytes);  // throws std::bad_alloc
void unmap_storage(void* p, std::size_t bytes) noexcept;
// Asks for large pages (2 MiB) for big storage not yet touched, so that
// filling it costs a page fault every 2 MiB, not every 4 KiB. Where the
// kernel offers no large pages this changes nothing.
void advise_large_pages(void* data, std::size_t bytes) noexcept;

template <class T>
struct uninitialized_allocator : std::allocator<T> {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = uninitialized_allocator<U>;
    };
    uninitialized_allocator() = default;
    template <class U>
    uninitialized_allocator(const uninitialized_allocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        if (n * sizeof(T) >= big_storage) return static_cast<T*>(map_storage(n * sizeof(T)));
        return std::allocator<T>::allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) >= big_storage) {
            unmap_storage(p, n * sizeof(T));
        } else {
            std::allocator<T>::deallocate(p, n);
        }
    }

    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

struct TableRows;

// The details of an order with no details: no address, no note, no customer.
inline constexpr dostavka details_none = {{}, {}, -1, 0};

// Whether details say anything: they differ from details_none in some byte.
inline bool details_say_something(const dostavka& details) {
    return std::memcmp(&details, &details_none, sizeof details) != 0;
}

// Whether a table may stand for records past those it holds, and the record
// it stands for there (nullptr for a table that holds every record it has). Only the delivery
// details have one: they hold records up to the last order whose details say something (or as far
// as their file went), and every order past those has none.
template <class R>
inline constexpr bool has_fill_record = false;
template <>
inline constexpr bool has_fill_record<dostavka> = true;
template <class R>
inline constexpr const R* fill_record = nullptr;
template <>
inline constexpr const dostavka* fill_record<dostavka> = &details_none;

template <class R>
class Table {
public:
    using record_type = R;
    // One contiguous array of records; positions 0 to count - 1.
    using storage_type = std::vector<R, uninitialized_allocator<R>>;

    // The table's names are those of table_names (store/records.h).
    //
    // A table of the order desk is `optional`: a shop without its file is a
    // shop from before the desk, so a missing file is an empty table without
    // a message, and a table whose file is missing is not written while it
    // holds nothing the missing file would not give back.
    constexpr explicit Table(TableId id)
        : id_(id),
          name_(names_of(id).table),
          file_name_(names_of(id).file),
          optional_(is_desk_table(id)) {}
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // The records held in memory, positions 0 to count() - 1.
    std::uint32_t count() const { return static_cast<std::uint32_t>(rows_.size()); }
    bool empty() const { return rows_.empty(); }
    // The records the table stands for: those it holds, then as many again
    // of its fill record (fill_record) as it does not hold. For a table
    // without a fill record, count().
    std::uint32_t length() const { return count() + implied_; }
    // The records past those held, each the fill record.
    std::uint32_t implied() const { return implied_; }

    // Whether a stored reference names a record of this table.
    bool has(std::int32_t position) const {
        return position >= 0 && static_cast<std::uint32_t>(position) < length();
    }

    // The records, for reading. A record changes only through edit_record
    // and the store's operations below (append, remove_at, the removals of
    // store/references.h, replace_records, load_table), which keep the change
    // hooks and the file bookkeeping right. A position past the held ones
    // gives the fill record; begin() to end() and data() are the held ones.
    const R& operator[](std::size_t i) const {
        if constexpr (has_fill_record<R>) {
            if (i >= rows_.size()) return *fill_record<R>;
        }
        return rows_[i];
    }
    const R* begin() const { return rows_.data(); }
    const R* end() const { return rows_.data() + rows_.size(); }
    const R* data() const { return rows_.data(); }
    const storage_type& rows() const { return rows_; }

    TableId id() const { return id_; }
    const char* name() const { return name_; }
    const char* file_name() const { return file_name_; }
    bool optional() const { return optional_; }
    // The messages for a file that cannot be opened for reading or writing.
    std::string load_message() const { return std::string("не могу открыть файл ") + file_name_; }
    std::string save_message() const {
        return std::string("не могу открыть ") + file_name_ + " для записи";
    }

    // Whether the table's file exists but its content is not what the table
    // holds, because the last load_table could not read it (too large, a
    // read error, no permission, not a plain file). Saving then would
    // destroy records that never reached memory, so save_table refuses
    // until a load succeeds or the file is gone.
    bool file_unread() const { return file_unread_; }
    void set_file_unread(bool unread) { file_unread_ = unread; }

    // Whether the file holds exactly the records in memory, byte for byte.
    // True after a load or save of the whole table; every change of the
    // table clears it. Whoever changes records in place calls mark_changed()
    // or goes through edit_record.
    bool file_matches() const { return file_matches_; }
    void set_file_matches(bool matches) const {
        file_matches_ = matches;
        file_aligned_ = matches;
    }
    void mark_changed() {
        file_matches_ = false;
        file_aligned_ = false;
    }

    // Whether the file holds the table's records at their positions, as many
    // as the table has, apart from changes of single records in place
    // (edit_record) not yet saved: new records can then be committed by
    // appending them to its end, and the changes wait for the next save.
    // True where file_matches() is and after a durable append; a removal, a
    // record appended but not made durable, or a partial record at the
    // file's end clears it.
    bool file_aligned() const { return file_aligned_; }
    void set_file_aligned(bool aligned) const { file_aligned_ = aligned; }

    // The record at position i, which must exist, for a change in place: the
    // change hooks run first (see add_records_change_hook), and the file no
    // longer holds the table, though its positions still line up. A record
    // past the held ones makes the table hold every record first (hold_all).
    R& edit_record(std::size_t i) {
        if (i >= rows_.size()) hold_all();
        records_will_change();
        file_matches_ = false;
        return rows_[i];
    }

    // Makes the table hold its records up to position `end` (at most
    // length()), the fill record at each it did not hold; the records it
    // stands for stay the same. Throws StoreError, with the table unchanged,
    // when no storage can be had.
    void hold_up_to(std::size_t end);
    void hold_all() { hold_up_to(length()); }

private:
    TableId id_;
    // The store's own ways to the records: these operations, and the store's
    // sources through store/rows_p.h.
    friend struct TableRows;
    template <class T>
    friend void append(Table<T>& table, const T& record);
    template <class T>
    friend void remove_at(Table<T>& table, std::int32_t position);
    template <class T, class Test>
    friend void remove_where(Table<T>& table, Test test);
    template <class T, class Test, class Keep>
    friend void remove_where_keeping(Table<T>& table, Test test, Keep keep);

    const char* name_;
    const char* file_name_;
    bool optional_;
    bool file_unread_ = false;
    mutable bool file_matches_ = false;  // facts about the file, not the records
    mutable bool file_aligned_ = false;
    std::uint32_t implied_ = 0;  // records past rows_, each *fill_record<R>
    storage_type rows_;
};

// The records a table stands for past those it holds, as they go to its file.
template <class R>
Repeated fill_of(const Table<R>& table) {
    if constexpr (has_fill_record<R>) {
        return {fill_record<R>, sizeof(R), table.implied()};
    } else {
        (void)table;
        return {};
    }
}

extern Table<tovar> tovars;
extern Table<pizzeria> pizzerias;
extern Table<mashine> mashines;
extern Table<zakaz> zakazs;
extern Table<product> products;
extern Table<zakaz_tovar> zakaz_tovars;
// The customer book, and the delivery details: one record per order, at the
// order's position, held only as far as needed (see sync_details).
extern Table<klient> klients;
extern Table<dostavka> dostavkas;

inline std::uint32_t tovar_count() { return tovars.count(); }
inline std::uint32_t pizzeria_count() { return pizzerias.count(); }
inline std::uint32_t mashine_count() { return mashines.count(); }
inline std::uint32_t zakaz_count() { return zakazs.count(); }
inline std::uint32_t product_count() { return products.count(); }
inline std::uint32_t zakaz_tovar_count() { return zakaz_tovars.count(); }
inline std::uint32_t klient_count() { return klients.count(); }
// The details the table stands for: one per order once synced.
inline std::uint32_t dostavka_count() { return dostavkas.length(); }

// details_none, as a value.
inline dostavka no_details() { return details_none; }

// The details of the order at the position: its record, or no_details()
// where the table does not hold one.
inline const dostavka& details_of(std::int32_t position) {
    return position >= 0 ? dostavkas[static_cast<std::size_t>(position)] : details_none;
}

// Gives dostavkas exactly one record per order: missing details (a shop
// without dostavka.dat, or one shorter than zakaz.dat) become no_details(),
// extra ones are dropped. Their file keeps what it holds until the next save.
// The records of no_details() past the last one held are not held, only
// stood for (Table::length), except in the memory-only mode, where every
// record is held as a server's shop has them. Saves write one record per
// order all the same. load_all and every save call it; throws StoreError
// when no storage can be had, with the table unchanged.
void sync_details();

// Replaces the table by its file's records: 1, or -1 after a message when the
// file cannot be opened, is too large (above max_table_bytes) or cannot be
// read whole; the table then keeps its records. Throws StoreError, with the
// table unchanged, when no storage for the records can be had.
template <class R>
int load_table(Table<R>& table);

// Writes the table to its file, crash-safely: 1, or -1 after a message when it
// could not be written (the file on disk then stays as it was, and no
// temporary file is left).
template <class R>
int save_table(const Table<R>& table);

// Calls f with each table in the fixed order: tovars, pizzerias, mashines,
// zakazs, products, zakaz_tovars, then the desk's klients and dostavkas.
template <class F>
void for_each_table(F&& f) {
    f(tovars);
    f(pizzerias);
    f(mashines);
    f(zakazs);
    f(products);
    f(zakaz_tovars);
    f(klients);
    f(dostavkas);
}

// load_table for every table in the fixed order, then sync_details. A
// failure of one table does not stop the others; the messages come in the
// same order.
void load_all();

// What save_all did: how many tables it wrote, how many it refused before
// writing (a file that was never loaded, or that is write-protected or no
// plain file: the operator's own choice), and how many it could not write.
struct SaveReport {
    int saved = 0;
    int refused = 0;
    int failed = 0;
    bool complete() const { return failed == 0; }
};

// Saves every table as one commit (dostavkas first brought to one record per
// order), so that the files on disk are always
// of one generation. The new file of every table is written and synced
// first; if any of them cannot be written, no file is replaced and every
// table stays in memory for the next save. Only then are the files replaced,
// under a journal record that a start after a crash finishes (see
// store/journal.h). Tables refused before writing stay out of the commit with
// their messages and never hold the others back. The messages come in the
// fixed order of the tables.
SaveReport save_all();

// save_all in two steps, for a caller with work of its own to do before the
// messages of the save are shown: the constructor writes and replaces the
// files on the calling thread, and finish() tells what save_all tells, in
// the same words. Gone unfinished, it finishes first.
//
// The writing stays on the calling thread: a save of a large shop needs as
// much new page cache as the files hold, and the pages a thread has just
// given back are had soonest by that same thread. Measured at 10^6 orders,
// a delete whose files went to the disk on a thread of their own, while the
// view was filled anew, took 1.2 to 1.6 times as long as one that writes
// first and fills after.
class SavingAll {
public:
    SavingAll();
    SavingAll(const SavingAll&) = delete;
    SavingAll& operator=(const SavingAll&) = delete;
    ~SavingAll();
    SaveReport finish();

    struct State;  // the store's own; save_all goes through it too

private:
    std::unique_ptr<State> state_;
};

// Empties the tables and gives their storage back, in the order tovars,
// pizzerias, mashines, zakazs, zakaz_tovars, products, klients, dostavkas.
void release_all();

[[noreturn]] void throw_no_memory(const char* file_name);
[[noreturn]] void throw_table_full(const char* file_name);

template <class R>
void Table<R>::hold_up_to(std::size_t end) {
    if constexpr (has_fill_record<R>) {
        end = std::min<std::size_t>(end, length());
        const std::size_t held = rows_.size();
        if (end <= held) return;
        try {
            rows_.resize(end, *fill_record<R>);
        } catch (const std::bad_alloc&) {
            throw_no_memory(file_name_);
        } catch (const std::length_error&) {
            throw_no_memory(file_name_);
        }
        implied_ -= static_cast<std::uint32_t>(end - held);
    } else {
        (void)end;
    }
}

// Adds a copy of the record as the new last record, after the records the
// table stands for (held first). Throws StoreError when no
// storage can be had, or when the table would outgrow what load_table accepts
// (max_table_bytes); the table is then unchanged.
template <class R>
void append(Table<R>& table, const R& record) {
    auto& rows = table.rows_;
    if (table.length() >= max_table_bytes / sizeof(R)) throw_table_full(table.file_name());
    if (table.implied_ > 0) table.hold_all();
    try {
        rows.push_back(record);
        table.mark_changed();
    } catch (const std::bad_alloc&) {
        throw_no_memory(table.file_name());
    } catch (const std::length_error&) {
        throw_no_memory(table.file_name());
    }
}

// Replaces every record of the table by `records`, with storage for at least
// `room` records, as a load from memory: the change hooks run, and the file no
// longer holds the table. Throws StoreError, with the table unchanged, when
// no storage can be had or the records would outgrow max_table_bytes.
template <class R>
void replace_records(Table<R>& table, std::span<const R> records, std::size_t room = 0);
// The same with storage of the table's own kind, which the table takes over;
// nothing is copied.
template <class R>
void replace_records(Table<R>& table, typename Table<R>::storage_type&& records);

// The shared mode (server/desk.h): the tables live on a server, which keeps
// every change, and the data files are not the shop's. While it is on,
// append_order, change_order and append_tovar change the tables in memory
// only, write no file and return true. Off by default.
void set_memory_only(bool on);
bool memory_only();

// Appends an accepted order: its lines as the last records of zakaz_tovars,
// in their order, then the order as the last record of zakazs. All or
// nothing: when either table cannot grow, StoreError is thrown and both keep
// their records.
//
// The order is then made durable before the call returns: its records are
// appended to the ends of the two files under a journal record, so that a
// crash leaves either the order with all its lines or nothing of it. The cost
// does not grow with the tables, and only the new records are written: a
// change of a record in place not yet saved stays for the next save. Where a
// file's records do not line up with its table (a record appended but not
// on disk, a removal not yet saved, a torn end), both tables are written
// whole as one commit instead. When the disk cannot take
// the order, the operator is told that it is accepted but not yet on disk;
// it stays in memory and reaches the files with the next save. Returns
// whether the order is on disk.
//
// The order's delivery details go with it, at its position in dostavkas,
// and so does its customer's change in the book: a new customer appended
// (`customer.position` = the count of klients) or one updated in place; a
// customer of position -1 changes nothing. All of it is under the same
// journal record.
struct CustomerChange {
    std::int32_t position = -1;
    klient record{};
};
bool append_order(const zakaz& order, std::span<const zakaz_tovar> lines, const dostavka& details,
                  const CustomerChange& customer);
// The same without details or customer.
bool append_order(const zakaz& order, std::span<const zakaz_tovar> lines);

// Changes the accepted order at position k, which must exist, in place: the
// order record becomes `order`, and its lines (those whose zakaz is k) are
// replaced by `lines`, each of which must have zakaz k. The new lines take
// the places of the old ones in their order; more lines than before go to the
// end of zakaz_tovars. Fewer leave the places after the last new one free,
// and the table ends as many lines sooner: each other line past its new end
// fills a freed place below it, and the lines of that line's own order from
// the first past that place on each move up to the place of the one before,
// so that they keep their order (lines naming no order count as one order).
// No other line moves, and every line keeps its bytes. All or nothing:
// StoreError when the lines cannot grow, with
// both tables unchanged.
//
// The change is then made durable as one commit before the call returns: the
// records are written where they stand in the two files under a journal
// record of the bytes they replace, so that a crash leaves either the old
// order with all its lines or the new one, never a mix. The cost grows with
// the lines written (at most those of the order and of the orders of the
// lines at the end), not with the tables, up to what one journal record
// holds; beyond that, or where the files do not line up with the tables,
// both tables are written whole as one commit. When the disk cannot take it,
// the operator is told that the change is made but not yet on disk. Returns
// whether it is on disk.
//
// The order's delivery details become `details`, and its customer's change
// in the book goes with it as with append_order, under the same journal
// record. Without them the order keeps its details and no customer changes.
bool change_order(std::int32_t k, const zakaz& order, std::span<const zakaz_tovar> lines,
                  const dostavka& details, const CustomerChange& customer);
bool change_order(std::int32_t k, const zakaz& order, std::span<const zakaz_tovar> lines);

// One line of zakaz_tovars copied over another as a change takes lines out:
// rows[to] = rows[from], in the order made. Whoever keeps the lines' places
// beside the store (the rows of a shop's server, their ids) makes the same
// moves, so that the lines stand in the same places everywhere.
struct LineMove {
    std::size_t to;
    std::size_t from;
};
// change_order, telling the moves it made (none where the order kept or
// gained lines) in `moves_made`.
bool change_order(std::int32_t k, const zakaz& order, std::span<const zakaz_tovar> lines,
                  const dostavka& details, const CustomerChange& customer,
                  std::vector<LineMove>* moves_made);

// Appends a goods record made in the goods editor, durably in the same way.
bool append_tovar(const tovar& record);

// A pass over a large table is shared out among a few processors: memory
// gives one processor far less than it gives several. parts_for says into
// how many parts a pass over `bytes` bytes is split (1 for a small table);
// in_parts runs work(0) to work(parts - 1) at once, each but the first on a
// thread of its own, and waits for all. A thread that cannot be made leaves
// its part to the caller. The work must not throw.
std::size_t parts_for(std::size_t bytes);
void in_parts(std::size_t parts, const std::function<void(std::size_t)>& work);

// Moves the records at positions k + 1 to n - 1 of the `n` records of `size`
// bytes at `data` one position down, in parts at once for a large table.
void move_down_one(void* data, std::size_t size, std::size_t k, std::size_t n);

// Removes the record at the position; a position outside the table does
// nothing. The later records move one position down.
template <class R>
void remove_at(Table<R>& table, std::int32_t position) {
    static_assert(std::is_trivially_copyable_v<R>);
    if (!table.has(position)) return;
    records_will_change();
    auto& rows = table.rows_;
    if (static_cast<std::size_t>(position) < rows.size()) {
        move_down_one(rows.data(), sizeof(R), static_cast<std::size_t>(position), rows.size());
        rows.pop_back();
    } else {
        --table.implied_;  // one of the fill records past the held ones
    }
    table.mark_changed();
}

// Removes every record for which the test holds, keeping the others in order.
// The test must not throw. A table that stands for records it does not hold
// holds them first (Table::hold_all).
template <class R, class Test>
void remove_where(Table<R>& table, Test test) {
    if (table.implied() > 0) table.hold_all();  // the fill records are tested too
    records_will_change();
    if (std::erase_if(table.rows_, test) > 0) table.mark_changed();
}

// remove_where and a change of every record that stays, in one pass over the
// table: `keep` gets each remaining record at its new position, in order.
// Neither the test nor keep may throw.
//
// A large table is done in parts at once, as long as few records go: the
// records each part removes are counted first, so that every part knows
// where its records go. A part then writes over the last records of the
// part before it, as many as go before its own, which are read beforehand.
template <class R, class Test, class Keep>
void remove_where_keeping(Table<R>& table, Test test, Keep keep) {
    static_assert(std::is_trivially_copyable_v<R>);
    if (table.implied() > 0) table.hold_all();  // the fill records are tested too
    records_will_change();
    auto& rows = table.rows_;
    R* const first = rows.data();
    const std::size_t n = rows.size();
    // Records [begin, end) to `out`, those from `edge` on read from `saved`.
    const auto compact = [&](std::size_t begin, std::size_t end, std::size_t out, std::size_t edge,
                             const R* saved) {
        for (std::size_t i = begin; i < end; ++i) {
            const R& in = i < edge ? first[i] : saved[i - edge];
            if (test(in)) continue;
            if (out != i || i >= edge) first[out] = in;
            keep(first[out]);
            ++out;
        }
        return out;
    };
    constexpr std::size_t most_parts = 8, most_moved = 4096;
    const std::size_t parts = std::min(parts_for(n * sizeof(R)), most_parts);
    const auto begin_of = [n, parts](std::size_t p) { return n * p / parts; };
    std::size_t removed[most_parts + 1] = {};
    if (parts > 1) {
        in_parts(parts, [&](std::size_t p) {
            std::size_t count = 0;
            for (std::size_t i = begin_of(p), end = begin_of(p + 1); i < end; ++i) {
                count += test(first[i]) ? 1 : 0;
            }
            removed[p + 1] = count;
        });
        for (std::size_t p = 1; p <= parts; ++p) removed[p] += removed[p - 1];
    }
    // removed[p]: the records removed before part p.
    std::unique_ptr<R[]> saved;
    if (parts > 1 && removed[parts - 1] <= most_moved && removed[parts - 1] > 0) {
        saved.reset(new (std::nothrow) R[removed[parts - 1] * (parts - 1)]);
    }
    std::size_t kept = 0;
    if (parts > 1 && removed[parts - 1] == 0) {
        // Nothing goes before the last part: every part stays where it is.
        in_parts(parts, [&](std::size_t p) {
            const std::size_t end = begin_of(p + 1);
            const std::size_t out = compact(begin_of(p), end, begin_of(p), end, nullptr);
            if (p + 1 == parts) kept = out;
        });
    } else if (saved) {
        for (std::size_t p = 1; p < parts; ++p) {
            std::copy_n(first + begin_of(p) - removed[p], removed[p],
                        saved.get() + (p - 1) * removed[parts - 1]);
        }
        in_parts(parts, [&](std::size_t p) {
            const std::size_t end = begin_of(p + 1);
            const std::size_t edge = p + 1 < parts ? end - removed[p + 1] : end;
            const R* tail = p + 1 < parts ? saved.get() + p * removed[parts - 1] : nullptr;
            const std::size_t out = compact(begin_of(p), end, begin_of(p) - removed[p], edge, tail);
            if (p + 1 == parts) kept = out;
        });
    } else {
        kept = compact(0, n, 0, n, nullptr);
    }
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(kept), rows.end());
    table.mark_changed();
}

}  // namespace store
