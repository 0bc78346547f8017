// The shops the ticket tests print from: a small one made here, and the
// sample shop of examples/ built by molvaran-data.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "store/clock.h"
#include "store/tables.h"
#include "tests/support/records.h"

namespace tickets_test {

using namespace testing_support;

inline store::dostavka details(const std::string& address, const std::string& note) {
    store::dostavka d = store::no_details();
    put_text(d.address, address);
    put_text(d.note, note);
    return d;
}

// Two pizzerias, two vehicles, three goods; order 0 of customer Анна with
// two entries and its details, order 1 naming a pizzeria, a vehicle and a
// goods item that are gone. The date is 2026-12-26, the clock 18:00.
inline void small_shop() {
    store::set_date_source(store::fixed_date({2026, 12, 26}));
    store::set_clock_source(store::fixed_clock(18 * 60));
    const std::vector<store::pizzeria> pizzerias = {
        make_pizzeria({.name = "Пиццерия на Арбате", .short_name = "Арбат"}),
        make_pizzeria({.name = "", .short_name = "Юг"})};
    const std::vector<store::mashine> mashines = {
        make_vehicle({.name = "А123", .delivery_time = 25}),
        make_vehicle({.name = "В456", .delivery_time = 30})};
    const std::vector<store::tovar> tovars = {
        make_goods({.type = 1, .name = "Пицца Маргарита", .short_name = "Марг", .price = 350}),
        make_goods({.type = 2, .name = "Морс клюквенный", .short_name = "Морс", .price = 90}),
        make_goods({.type = 1, .name = "", .short_name = "Пепп", .price = 400})};
    const std::vector<store::zakaz> zakazs = {make_order({.customer = "Анна Ёлкина",
                                                          .pizzeria = 0,
                                                          .mashine = 1,
                                                          .depart_at = 1105,
                                                          .phone = "+7 916 123-45-67",
                                                          .price = 700,
                                                          .delivery_at = 1135}),
                                              make_order({.customer = "Пётр",
                                                          .pizzeria = 5,
                                                          .mashine = 9,
                                                          .depart_at = 1430,
                                                          .phone = "8 800",
                                                          .price = 400,
                                                          .delivery_at = 1455})};
    const std::vector<store::zakaz_tovar> lines = {make_line({.count = 2, .zakaz = 0, .tovar = 0}),
                                                   make_line({.count = 1, .zakaz = 1, .tovar = 7}),
                                                   make_line({.count = 3, .zakaz = 0, .tovar = 1}),
                                                   make_line({.count = 1, .zakaz = 1, .tovar = 2})};
    const std::vector<store::dostavka> dostavkas = {
        details("ул. Тверская, д. 7, кв. 12", "подъезд 2, этаж 5, код 12#"), store::no_details()};
    store::replace_records<store::pizzeria>(store::pizzerias, pizzerias);
    store::replace_records<store::mashine>(store::mashines, mashines);
    store::replace_records<store::tovar>(store::tovars, tovars);
    store::replace_records<store::zakaz>(store::zakazs, zakazs);
    store::replace_records<store::zakaz_tovar>(store::zakaz_tovars, lines);
    store::replace_records<store::dostavka>(store::dostavkas, dostavkas);
}

// The sample shop of examples/, built into `dir` by molvaran-data and
// loaded from there (the working directory becomes `dir`); the first order
// gets delivery details.
inline void sample_shop(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    const std::string cmd = std::string("bash '") + MOLVARAN_EXAMPLES + "/make-shop.sh' '" +
                            MOLVARAN_DATA_TOOL + "' '" + dir.string() + "' >/dev/null";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("make-shop.sh failed");
    std::filesystem::current_path(dir);
    store::set_date_source(store::fixed_date({2026, 12, 26}));
    store::set_clock_source(store::fixed_clock(11 * 60));
    store::load_all();
    store::dostavkas.edit_record(0) = details("ул. Ленина, д. 1, кв. 3", "домофон 3К");
}

}  // namespace tickets_test
