// make_shop DIR ORDERS [CUSTOMERS]: writes a shop of ORDERS orders with three
// order lines each, 100 vehicles, 1000 goods and 10 pizzerias into DIR, as the
// start-up benchmark needs it; with CUSTOMERS, a customer book of that many
// customers too, and delivery details for every order, each naming one. The
// same data every run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>

#include "bench/support/shop.h"
#include "store/tables.h"

static int run(int argc, char** argv);

// A file-system error that escapes the run fails it with its text.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

static int run(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: make_shop DIR ORDERS [CUSTOMERS]\n");
        return 2;
    }
    const std::uint32_t orders = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const std::uint32_t customers =
        argc == 4 ? static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 0;
    std::filesystem::create_directories(argv[1]);
    std::filesystem::current_path(argv[1]);
    bench_support::StartupShop shop = bench_support::startup_shop(orders, customers);
    // Into the tables through the store, then to the files.
    store::replace_records(store::klients, std::move(shop.klients));
    store::replace_records(store::dostavkas, std::move(shop.dostavkas));
    shop.into_tables();
    return store::save_all().complete() ? 0 : 1;
}
