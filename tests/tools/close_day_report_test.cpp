// The shift report of close-day on small shops whose figures are worked out
// by hand in the comments.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/records.h"
#include "tools/data/shift_report.h"

namespace {

using namespace testing_support;
using data::GoodsRow;
using data::HourRow;
using data::ShareRow;
using data::ShiftReport;

// The raw bytes of records, as the data files hold them.
template <class R>
std::string bytes_of(const std::vector<R>& rows) {
    return std::string(reinterpret_cast<const char*>(rows.data()), rows.size() * sizeof(R));
}

struct Shop {
    std::vector<store::tovar> goods;
    std::vector<store::pizzeria> pizzerias;
    std::vector<store::mashine> vehicles;
    std::vector<store::zakaz> orders;
    std::vector<store::zakaz_tovar> lines;

    ShiftReport report(std::size_t misalign = 0) const {
        // The files' bytes need not be aligned: they are passed at an offset.
        const std::string pad(misalign, '\0');
        order_bytes = pad + bytes_of(orders);
        line_bytes = pad + bytes_of(lines);
        return data::make_shift_report("2024-05-01", goods, pizzerias, vehicles,
                                       order_bytes.data() + misalign, orders.size(),
                                       line_bytes.data() + misalign, lines.size());
    }
    mutable std::string order_bytes, line_bytes;
};

store::mashine vehicle_of_8_letters() {
    auto m = make_vehicle({.name = "x"});
    std::memcpy(m.name, "ABCDEFGH", 8);  // no terminating zero
    return m;
}

// Goods: 0 pizza, 1 side dish, 2 pizza, 3 type 7, 4 pizza, 5 pizza, 6 side dish.
// Pizzerias 0 and 1; vehicles 0 and 1.
Shop tiny_shop() {
    Shop s;
    s.goods = {
        make_goods({.type = 1, .name = "Маргарита большая", .short_name = "Марг"}),
        make_goods({.type = 2, .name = "Фри", .short_name = "Фри"}),
        make_goods({.type = 1, .name = "Пепперони", .short_name = "Пепп"}),
        make_goods({.type = 7, .name = "Соус", .short_name = "Соус"}),
        make_goods({.type = 1, .name = "Грибная", .short_name = "Гриб"}),
        make_goods({.type = 1, .name = "Сырная", .short_name = "Сыр"}),
        make_goods({.type = 2, .name = "Крылья", .short_name = "Крыл"}),
    };
    s.pizzerias = {make_pizzeria({.name = "Везувий <№1>", .short_name = "Вез"}),
                   make_pizzeria({.name = "Тоскана & \"Ко\"", .short_name = "Тоск"})};
    s.vehicles = {make_vehicle({.name = "Газель"}), vehicle_of_8_letters()};
    s.orders = {
        make_order({.pizzeria = 0, .mashine = 0, .price = 100, .delivery_at = 600}),
        make_order({.pizzeria = 1, .mashine = 5, .price = 0xFFFFFFFFu, .delivery_at = 1500}),
        make_order({.pizzeria = -1, .mashine = 1, .price = 50, .delivery_at = -5}),
        make_order({.pizzeria = 2, .mashine = -1, .price = 7, .delivery_at = 659}),
        make_order({.pizzeria = 0, .mashine = 0, .price = 3, .delivery_at = 1439}),
    };
    s.lines = {
        make_line({.count = 3, .tovar = 0}),       make_line({.count = -2, .tovar = 0}),
        make_line({.count = 5, .tovar = 2}),       make_line({.count = 1, .tovar = 1}),
        make_line({.count = 4, .tovar = 9}),       make_line({.count = 0, .tovar = -1}),
        make_line({.count = 2, .tovar = 3}),       make_line({.count = 0, .tovar = 2}),
        make_line({.count = 3, .tovar = 5}),       make_line({.count = INT_MAX, .tovar = 6}),
        make_line({.count = INT_MAX, .tovar = 6}),
    };
    return s;
}

struct Share {
    std::int64_t position;
    std::string name;
    std::uint64_t orders, revenue;
    bool operator==(const Share&) const = default;
};
std::vector<Share> shares(const std::vector<ShareRow>& rows) {
    std::vector<Share> out;
    out.reserve(rows.size());
    for (const ShareRow& r : rows) out.push_back({r.position, r.name, r.orders, r.revenue});
    return out;
}
void PrintTo(const Share& s, std::ostream* os) {
    *os << "{" << s.position << ", " << s.name << ", " << s.orders << ", " << s.revenue << "}";
}

struct Goods {
    std::int64_t position;
    std::uint64_t units, lines;
    bool operator==(const Goods&) const = default;
};
void PrintTo(const Goods& g, std::ostream* os) {
    *os << "{" << g.position << ", " << g.units << ", " << g.lines << "}";
}

TEST(ShiftReport, TotalsVehiclesAndPizzerias) {
    const ShiftReport r = tiny_shop().report();
    EXPECT_EQ(r.date, "2024-05-01");
    EXPECT_EQ(r.orders, 5u);
    EXPECT_EQ(r.lines, 11u);
    // 100 + 4294967295 (a price of -1) + 50 + 7 + 3.
    EXPECT_EQ(r.revenue, 4294967455u);

    // Orders 0 and 4 took vehicle 0, order 2 vehicle 1; orders 1 (vehicle 5)
    // and 3 (vehicle -1) name none.
    EXPECT_EQ(shares(r.vehicles),
              (std::vector<Share>{
                  {0, "Газель", 2, 103}, {1, "ABCDEFGH", 1, 50}, {-1, "", 2, 4294967302u}}));
    // Pizzeria 2 is past the table's end and -1 is none.
    EXPECT_EQ(shares(r.pizzerias), (std::vector<Share>{{0, "Везувий <№1>", 2, 103},
                                                       {1, "Тоскана & \"Ко\"", 1, 4294967295u},
                                                       {-1, "", 2, 57}}));
    EXPECT_EQ(r.pizzerias[0].short_name, "Вез");
}

TEST(ShiftReport, GoodsByKindThenUnitsSold) {
    const ShiftReport r = tiny_shop().report();
    std::vector<Goods> got;
    for (const GoodsRow& g : r.goods) got.push_back({g.position, g.units, g.lines});
    EXPECT_EQ(got, (std::vector<Goods>{
                       // Pizzas: 2 sold 5 (its second line has count 0);
                       // 0 and 5 sold 3 each and keep table order (0's line of
                       // -2 counts as a line, adds no units); 4 sold nothing.
                       {2, 5, 2},
                       {0, 3, 2},
                       {5, 3, 1},
                       {4, 0, 0},
                       // Side dishes: two lines of 2147483647 add up past 32 bits.
                       {6, 4294967294u, 2},
                       {1, 1, 1},
                       // Goods of type 7.
                       {3, 2, 1},
                       // Lines of goods 9 (gone) and -1.
                       {-1, 4, 2},
                   }));
    EXPECT_EQ(r.goods.front().name, "Пепперони");
    EXPECT_EQ(r.goods.front().short_name, "Пепп");
    EXPECT_EQ(r.goods.front().type, 1);
    EXPECT_EQ(r.goods[6].type, 7);
}

TEST(ShiftReport, UnalignedFileBytesGiveTheSameReport) {
    const Shop shop = tiny_shop();
    EXPECT_EQ(data::report_csv(shop.report(0)), data::report_csv(shop.report(1)));
    EXPECT_EQ(data::report_csv(shop.report(0)), data::report_csv(shop.report(3)));
}

TEST(ShiftReport, HoursOfDueTimes) {
    struct Case {
        std::int32_t delivery_at;
        int hour;  // 24 on: the next day's; -1: the "later" row
    };
    const Case cases[] = {
        {0, 0},     {59, 0},    {60, 1},    {659, 10},     {660, 11},
        {1439, 23}, {1440, 24}, {1500, 25}, {2879, 47},    {2880, -1},
        {-1, -1},   {-60, -1},  {-61, -1},  {INT_MIN, -1}, {INT_MAX, -1},
    };
    for (const Case& c : cases) {
        Shop s;
        s.orders = {make_order({.delivery_at = c.delivery_at})};
        const ShiftReport r = s.report();
        ASSERT_EQ(r.hours.size(), 1u) << c.delivery_at;
        EXPECT_EQ(r.hours[0].hour, c.hour) << c.delivery_at;
        EXPECT_EQ(r.hours[0].orders, 1u) << c.delivery_at;
    }

    // Hours in clock order, the next day's after the day's, "later" last,
    // hours without orders left out.
    const ShiftReport r = tiny_shop().report();
    ASSERT_EQ(r.hours.size(), 4u);
    EXPECT_EQ(r.hours[0].hour, 10);
    EXPECT_EQ(r.hours[0].orders, 2u);
    EXPECT_EQ(r.hours[1].hour, 23);
    EXPECT_EQ(r.hours[1].orders, 1u);
    EXPECT_EQ(r.hours[2].hour, 25);
    EXPECT_EQ(r.hours[2].orders, 1u);
    EXPECT_EQ(r.hours[3].hour, -1);
    EXPECT_EQ(r.hours[3].orders, 1u);
}

TEST(ShiftReport, EmptyTablesAndNoNoneRows) {
    // No goods, pizzerias or vehicles at all: everything is "none".
    Shop bare;
    bare.orders = {make_order({.pizzeria = 0, .mashine = 0, .price = 9, .delivery_at = 700})};
    bare.lines = {make_line({.count = 2, .tovar = 0})};
    ShiftReport r = bare.report();
    EXPECT_EQ(shares(r.vehicles), (std::vector<Share>{{-1, "", 1, 9}}));
    EXPECT_EQ(shares(r.pizzerias), (std::vector<Share>{{-1, "", 1, 9}}));
    ASSERT_EQ(r.goods.size(), 1u);
    EXPECT_EQ(r.goods[0].position, -1);
    EXPECT_EQ(r.goods[0].units, 2u);

    // Every reference good: no "none" rows, and every record listed.
    Shop clean = tiny_shop();
    clean.orders = {make_order({.pizzeria = 1, .mashine = 1, .price = 4, .delivery_at = 61})};
    clean.lines = {make_line({.count = 1, .tovar = 3})};
    r = clean.report();
    EXPECT_EQ(shares(r.vehicles), (std::vector<Share>{{0, "Газель", 0, 0}, {1, "ABCDEFGH", 1, 4}}));
    EXPECT_EQ(r.pizzerias.size(), 2u);
    EXPECT_EQ(r.goods.size(), clean.goods.size());
    for (const GoodsRow& g : r.goods) EXPECT_GE(g.position, 0);
}

TEST(ShiftReport, CsvSectionsWithHeaderRows) {
    const std::string want =
        "shift\n"
        "date\n"
        "2024-05-01\n"
        "\n"
        "orders\n"
        "orders,order_lines,revenue\n"
        "5,11,4294967455\n"
        "\n"
        "vehicles\n"
        "vehicle,name,orders,revenue\n"
        "1,Газель,2,103\n"
        "2,ABCDEFGH,1,50\n"
        "none,,2,4294967302\n"
        "\n"
        "pizzerias\n"
        "pizzeria,short_name,name,orders,revenue\n"
        "1,Вез,Везувий <№1>,2,103\n"
        "2,Тоск,\"Тоскана & \"\"Ко\"\"\",1,4294967295\n"
        "none,,,2,57\n"
        "\n"
        "goods\n"
        "goods,type,short_name,name,units,lines\n"
        "3,1,Пепп,Пепперони,5,2\n"
        "1,1,Марг,Маргарита большая,3,2\n"
        "6,1,Сыр,Сырная,3,1\n"
        "5,1,Гриб,Грибная,0,0\n"
        "7,2,Крыл,Крылья,4294967294,2\n"
        "2,2,Фри,Фри,1,1\n"
        "4,7,Соус,Соус,2,1\n"
        "none,,,,4,2\n"
        "\n"
        "hours\n"
        "hour,orders\n"
        "10,2\n"
        "23,1\n"
        "25,1\n"
        "later,1\n";
    EXPECT_EQ(data::report_csv(tiny_shop().report()), want);
}

// The lines of `text` from the one after `title` up to the next empty line.
std::vector<std::string> section(const std::string& text, const std::string& title) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!inside) {
            inside = line == title;
            continue;
        }
        if (line.empty()) break;
        lines.push_back(line);
    }
    return lines;
}

std::size_t screen_columns(const std::string& s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

TEST(ShiftReport, TextColumnsLineUp) {
    std::ostringstream out;
    data::write_report_text(tiny_shop().report(), out);
    const std::string text = out.str();
    EXPECT_EQ(text.rfind("Смена 2024-05-01\n", 0), 0u) << text;

    const std::vector<std::string> totals = section(text, "Заказы");
    ASSERT_EQ(totals.size(), 3u) << text;
    EXPECT_EQ(totals[2].substr(totals[2].find_last_of(' ') + 1), "4294967455");

    // The last column of every table is a number, aligned right: every row of
    // a table ends in the same screen column, Cyrillic names or not.
    for (const char* title : {"Машины", "Пиццерии", "Товары", "По часам срока доставки"}) {
        const std::vector<std::string> rows = section(text, title);
        ASSERT_GE(rows.size(), 2u) << title << "\n" << text;
        for (const std::string& row : rows) {
            EXPECT_EQ(screen_columns(row), screen_columns(rows[0])) << title << ": " << row;
        }
    }
    const std::vector<std::string> goods = section(text, "Товары");
    ASSERT_EQ(goods.size(), 9u);
    EXPECT_EQ(goods[1].substr(0, goods[1].find(' ', 2)), "  3");
    EXPECT_NE(goods[1].find("пицца"), std::string::npos);
    EXPECT_EQ(goods[8].substr(0, 6), "  none");
    EXPECT_EQ(section(text, "По часам срока доставки").back().substr(0, 12), "  позже");
    // Vehicles and pizzerias, as the goods above, are numbered as the
    // program's grid numbers them, from 1.
    for (const char* title : {"Машины", "Пиццерии"}) {
        const std::vector<std::string> rows = section(text, title);
        ASSERT_EQ(rows.size(), 4u) << title;
        EXPECT_EQ(rows[1].rfind("  1 ", 0), 0u) << title << ": " << rows[1];
        EXPECT_EQ(rows[2].rfind("  2 ", 0), 0u) << title << ": " << rows[2];
        EXPECT_EQ(rows[3].rfind("  none ", 0), 0u) << title << ": " << rows[3];
    }
    // Made while the program runs, the report says whose save it shows.
    data::ShiftReport running = tiny_shop().report();
    running.saved_at = "14:05";
    running.running_process = 4242;
    std::ostringstream mid;
    data::write_report_text(running, mid);
    EXPECT_EQ(mid.str().rfind("Смена 2024-05-01\n\nПрограмма работает (процесс 4242): отчёт "
                              "показывает то, что было сохранено в 14:05, при последнем "
                              "сохранении",
                              0),
              0u)
        << mid.str();
    EXPECT_EQ(mid.str().find("Программа работает"), mid.str().rfind("Программа работает"));
    EXPECT_EQ(text.find("Программа работает"), std::string::npos);
}

TEST(ShiftReport, ControlCharactersInNamesDoNotReachTheScreen) {
    Shop s = tiny_shop();
    s.vehicles[0] = make_vehicle({.name = "Ab\x1b[2J"});
    std::ostringstream out;
    data::write_report_text(s.report(), out);
    EXPECT_EQ(out.str().find('\x1b'), std::string::npos);
    EXPECT_EQ(data::report_html(s.report()).find('\x1b'), std::string::npos);
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ShiftReport, HtmlPageIsSelfContainedAndEscaped) {
    const std::string html = data::report_html(tiny_shop().report());
    EXPECT_EQ(html.rfind("<!DOCTYPE html>\n", 0), 0u);
    for (const char* heading :
         {"<h1>Смена 2024-05-01</h1>", "<h2>Заказы</h2>", "<h2>Выручка</h2>", "<h2>Машины</h2>",
          "<h2>Пиццерии</h2>", "<h2>Товары</h2>", "<h2>По часам срока доставки</h2>"}) {
        EXPECT_EQ(occurrences(html, heading), 1u) << heading;
    }
    // Names with markup characters come out as text.
    EXPECT_NE(html.find("Везувий &lt;№1&gt;"), std::string::npos);
    EXPECT_NE(html.find("Тоскана &amp; &quot;Ко&quot;"), std::string::npos);
    EXPECT_EQ(html.find("<№1>"), std::string::npos);
    EXPECT_EQ(html.find("& \""), std::string::npos);
    // Charts of revenue per pizzeria, goods sold and orders per hour: one bar
    // per row of each (3 pizzeria rows, 8 goods rows, 4 hours: 10, 23, the
    // next day's 1 and "later").
    EXPECT_EQ(occurrences(html, "<svg "), 3u);
    EXPECT_EQ(occurrences(html, "</svg>"), 3u);
    EXPECT_EQ(occurrences(html, "<rect "), 3u + 8u + 4u);
    EXPECT_NE(html.find("+1 01:00"), std::string::npos);
    EXPECT_NE(html.find("4294967294"), std::string::npos);
    // Nothing to run and nothing from elsewhere.
    for (const char* banned : {"<script", "src=", "href=", "url(", "@import", "<link"}) {
        EXPECT_EQ(html.find(banned), std::string::npos) << banned;
    }
}

}  // namespace
