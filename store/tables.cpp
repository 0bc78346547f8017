#include "store/tables.h"

#include <cstdio>
#include <utility>

#include "store/file_io.h"

namespace store {

Table<tovar> tovars("tovar.dat", "не могу открыть файл tovar.dat",
                    "не могу открыть tovar.dat для записи");
Table<pizzeria> pizzerias("pizzeria.dat", "не могу открыть файл pizzeria.dat",
                          "не могу открыть pizzeria.dat для записи");
Table<mashine> mashines("mashine.dat", "не могу открыть файл mashine.dat",
                        "не могу открыть mashine.dat для записи");
Table<zakaz> zakazs("zakaz.dat", "не могу открыть файл zakaz.dat",
                    "не могу открыть zakaz.dat для записи");
Table<product> products("product.dat", "не могу открыть файл product.dat",
                        "не могу открыть product.dat для записи");
Table<zakaz_tovar> zakaz_tovars("zakaz_tovar.dat", "не могу открыть файл zakaz_tovar.dat",
                                "не могу открыть zakaz_tovar.dat для записи");

namespace {

MessageHook& message_hook() {
    static MessageHook hook;
    return hook;
}

}  // namespace

void set_message_hook(MessageHook hook) { message_hook() = std::move(hook); }

void show_message(const std::string& text) {
    if (message_hook()) {
        message_hook()(text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

void throw_no_memory(const char* file_name) {
    throw StoreError(std::string("недостаточно памяти для таблицы из файла ") + file_name);
}

template <class R>
int load_table(Table<R>& table) {
    std::vector<R> fresh;
    const IoResult r = read_records(table.file_name(), sizeof(R), [&](std::size_t n) {
        try {
            fresh.resize(n);
        } catch (const std::bad_alloc&) {
            throw_no_memory(table.file_name());
        } catch (const std::length_error&) {
            throw_no_memory(table.file_name());
        }
        return reinterpret_cast<char*>(fresh.data());
    });
    switch (r.status) {
        case IoStatus::ok:
            table.rows().swap(fresh);
            return 1;
        case IoStatus::open_failed:
            show_message(table.load_message());
            return -1;
        case IoStatus::too_large:
            show_message(std::string("файл ") + table.file_name() +
                         " слишком велик, таблица не загружена");
            return -1;
        case IoStatus::read_failed:
        case IoStatus::write_failed:
            break;
    }
    show_message(std::string("ошибка чтения файла ") + table.file_name() +
                 ", таблица не загружена");
    return -1;
}

template <class R>
int save_table(const Table<R>& table) {
    const IoResult r =
        write_file_atomically(table.file_name(), table.data(), table.count() * sizeof(R));
    if (r) return 1;
    if (r.status == IoStatus::open_failed) {
        show_message(table.save_message());
    } else {
        show_message(std::string("ошибка записи ") + table.file_name() +
                     ", файл на диске не изменён");
    }
    return -1;
}

#define STORE_INSTANTIATE(R)                  \
    template int load_table<R>(Table<R>&);    \
    template int save_table<R>(const Table<R>&)
STORE_INSTANTIATE(tovar);
STORE_INSTANTIATE(pizzeria);
STORE_INSTANTIATE(mashine);
STORE_INSTANTIATE(zakaz);
STORE_INSTANTIATE(product);
STORE_INSTANTIATE(zakaz_tovar);
#undef STORE_INSTANTIATE

void load_all() {
    load_table(tovars);
    load_table(pizzerias);
    load_table(mashines);
    load_table(zakazs);
    load_table(products);
    load_table(zakaz_tovars);
}

void save_all() {
    save_table(tovars);
    save_table(pizzerias);
    save_table(mashines);
    save_table(zakazs);
    save_table(products);
    save_table(zakaz_tovars);
}

void release_all() {
    std::vector<tovar>().swap(tovars.rows());
    std::vector<pizzeria>().swap(pizzerias.rows());
    std::vector<mashine>().swap(mashines.rows());
    std::vector<zakaz>().swap(zakazs.rows());
    std::vector<zakaz_tovar>().swap(zakaz_tovars.rows());
    std::vector<product>().swap(products.rows());
}

}  // namespace store
