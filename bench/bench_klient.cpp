// The customer book's look-up, at 10^5 customers: a phone typed another way
// than it is stored, found by its last 10 digits (target: at most 1 ms); a
// number the book does not know; and the look-up right after a customer was
// added, as the next call after an accepted order makes it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/text.h"
#include "store/customers.h"
#include "store/tables.h"

namespace {

void fill_book(std::uint32_t n) {
    decltype(store::klients)::storage_type book;
    book.assign(n, store::zeroed<store::klient>());
    for (std::uint32_t i = 0; i < n; ++i) {
        codec::set_text(book[i].phone, "+7 916 " + std::to_string(1000000 + i));
        book[i].last_pizzeria = -1;
    }
    store::replace_records(store::klients, std::move(book));
    store::klient_book_changed(-1);
}

// "8(916)1000017" for the customer stored as "+7 916 1000017".
std::string typed(std::uint32_t i) { return "8(916)" + std::to_string(1000000 + i); }

void BM_find_known(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    fill_book(n);
    std::vector<std::string> phones;
    for (std::uint32_t i = 0; i < 1024; ++i) phones.push_back(typed(i * 7919 % n));
    std::size_t k = 0;
    for (auto _ : state) {
        const std::int32_t found = store::find_klient(phones[k++ & 1023]);
        benchmark::DoNotOptimize(found);
        if (found < 0) state.SkipWithError("a customer of the book was not found");
    }
}

void BM_find_unknown(benchmark::State& state) {
    fill_book(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(store::find_klient("+7 999 123-45-67"));
}

// The book grows by one customer, then the next caller is looked up.
void BM_add_then_find(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    fill_book(n);
    std::uint32_t next = n;
    for (auto _ : state) {
        auto k = store::zeroed<store::klient>();
        codec::set_text(k.phone, "+7 916 " + std::to_string(1000000 + next));
        store::append(store::klients, k);
        store::klient_book_changed(static_cast<std::int32_t>(next));
        if (store::find_klient(typed(next)) != static_cast<std::int32_t>(next)) {
            state.SkipWithError("the added customer was not found");
        }
        ++next;
    }
}

BENCHMARK(BM_find_known)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_find_unknown)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_add_then_find)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
