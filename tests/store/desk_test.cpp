// The order desk's tables in the store: the customer book's look-up by the
// phone's digits, the details kept at one per order, an accepted order with
// its details and its customer under one journal record, and removals that
// the new references follow.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/text.h"
#include "store/customers.h"
#include "store/journal.h"
#include "store/references.h"
#include "store_fixture.h"

namespace {

using namespace store_test;

class DeskTest : public StoreTest {};

store::klient customer(const std::string& phone, const std::string& name) {
    auto k = store::zeroed<store::klient>();
    codec::set_text(k.phone, phone);
    codec::set_text(k.name, name);
    k.last_pizzeria = -1;
    for (std::int32_t& t : k.last_tovars) t = -1;
    return k;
}

store::zakaz order_named(const std::string& name) {
    auto z = store::zeroed<store::zakaz>();
    codec::set_text(z.customer, name);
    return z;
}

store::dostavka details_at(const std::string& address, std::int32_t klient) {
    auto d = store::no_details();
    codec::set_text(d.address, address);
    d.klient = klient;
    return d;
}

store::FileIdentity identity_of(const char* name) {
    struct stat st {};
    EXPECT_EQ(::stat(name, &st), 0) << name;
    return store::FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                               static_cast<std::uint64_t>(st.st_ino),
                               static_cast<std::uint64_t>(st.st_size)};
}

bool exists_file(const char* name) {
    struct stat st {};
    return ::lstat(name, &st) == 0;
}

TEST_F(DeskTest, PhonesAreOneNumberByTheirLastTenDigits) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"+7 985 234-23-21", "8(985)2342321", true},
        {"+7 985 234-23-21", "9852342321", true},
        {"985 234 23 21 доб.", "+79852342321", true},
        {"12345", "1-2-3-4-5", true},
        {"012345", "12345", false},  // as many digits as typed count
        {"+7 985 234-23-21", "+7 985 234-23-22", false},
        {"+7 985 234-23-21", "+7 985 234-23", false},
    };
    for (const Case& c : cases) {
        const auto a = store::phone_key(c.a), b = store::phone_key(c.b);
        ASSERT_TRUE(a && b) << c.a << " / " << c.b;
        EXPECT_EQ(*a == *b, c.same) << c.a << " / " << c.b;
    }
    for (const char* few : {"", "нет", "1234", "1 2 3 4", "абв-12-34"}) {
        EXPECT_FALSE(store::phone_key(few)) << few;
        EXPECT_EQ(store::find_klient(few), -1) << few;
    }
}

// The index follows appends, edits, loads and removals; the first customer
// of a phone that is in the book twice is the one found.
TEST_F(DeskTest, LookUpFollowsEveryChangeOfTheBook) {
    store::append(store::klients, customer("+7 900 000-00-01", "a"));
    store::append(store::klients, customer("+7 900 000-00-02", "b"));
    store::append(store::klients, customer("8 900 0000001", "a twice"));
    store::klient_book_changed(-1);
    EXPECT_EQ(store::find_klient("9000000001"), 0);
    EXPECT_EQ(store::find_klient("89000000002"), 1);
    EXPECT_EQ(store::find_klient("+7 900 000-00-03"), -1);

    // An edit of the phone: the old number no longer finds it, the new does.
    codec::set_text(store::klients.edit_record(0).phone, "+7 900 000-00-03");
    store::klient_book_changed(0);
    EXPECT_EQ(store::find_klient("9000000003"), 0);
    EXPECT_EQ(store::find_klient("9000000001"), 2);

    // A removal moves the later customers down.
    ASSERT_TRUE(store::remove_klient(0));
    EXPECT_EQ(store::find_klient("9000000002"), 0);
    EXPECT_EQ(store::find_klient("9000000001"), 1);
    EXPECT_EQ(store::find_klient("9000000003"), -1);

    // A load replaces the book with its file's.
    store::save_all();
    codec::set_text(store::klients.edit_record(1).phone, "+7 911 111-11-11");
    store::klient_book_changed(1);
    EXPECT_EQ(store::find_klient("9111111111"), 1);
    store::load_all();
    EXPECT_EQ(store::find_klient("9111111111"), -1);
    EXPECT_EQ(store::find_klient("9000000001"), 1);
    EXPECT_TRUE(messages.empty());
}

// A missing dostavka.dat, or a short one, gives empty details; a long one
// keeps its records on disk until the next save, which writes one per
// order. Without the files and without details, nothing is written.
TEST_F(DeskTest, DetailsAreOnePerOrder) {
    store::append(store::zakazs, order_named("o0"));
    store::append(store::zakazs, order_named("o1"));
    store::append(store::zakazs, order_named("o2"));
    store::save_all();
    EXPECT_FALSE(exists_file("dostavka.dat"));
    EXPECT_FALSE(exists_file("klient.dat"));

    const store::dostavka one = details_at("ул. 1", -1);
    write_bytes("dostavka.dat", std::string(reinterpret_cast<const char*>(&one), sizeof one));
    store::load_all();
    EXPECT_TRUE(messages.empty()) << messages.front();
    ASSERT_EQ(store::dostavka_count(), 3u);
    EXPECT_EQ(codec::text_of(store::dostavkas[0].address), "ул. 1");
    EXPECT_EQ(store::dostavkas[2].klient, -1);
    store::save_all();
    EXPECT_EQ(read_bytes("dostavka.dat").size(), 3 * sizeof(store::dostavka));

    std::string five = read_bytes("dostavka.dat") + std::string(2 * sizeof(store::dostavka), 'x');
    write_bytes("dostavka.dat", five);
    store::load_all();
    EXPECT_EQ(store::dostavka_count(), 3u);
    EXPECT_EQ(read_bytes("dostavka.dat"), five);  // until the next save
    store::save_all();
    EXPECT_EQ(read_bytes("dostavka.dat"), five.substr(0, 3 * sizeof(store::dostavka)));

    // The details go with their order.
    ASSERT_TRUE(store::remove_order(0));
    ASSERT_EQ(store::dostavka_count(), 2u);
    EXPECT_EQ(codec::text_of(store::zakazs[0].customer), "o1");
    EXPECT_EQ(codec::text_of(store::dostavkas[0].address), "");
}

// An accepted order appends its lines, its details, a new customer and the
// order at the ends of their files, or updates a known customer in place,
// all under one journal record.
TEST_F(DeskTest, AnOrderCarriesItsDetailsAndItsCustomerIntoTheFiles) {
    store::append(store::klients, customer("+7 900 000-00-01", "a"));
    store::append(store::zakazs, order_named("o0"));
    store::save_all();
    ASSERT_TRUE(exists_file("klient.dat"));

    store::CustomerChange added;
    added.position = 1;
    added.record = customer("+7 900 000-00-02", "b");
    added.record.orders = 1;
    EXPECT_TRUE(store::append_order(order_named("o1"), {}, details_at("ул. 2", 1), added));
    store::CustomerChange updated;
    updated.position = 0;
    updated.record = store::klients[0];
    updated.record.orders = 7;
    EXPECT_TRUE(store::append_order(order_named("o2"), {}, details_at("ул. 3", 0), updated));
    EXPECT_TRUE(messages.empty());

    EXPECT_EQ(read_bytes("zakaz.dat"), table_bytes(store::zakazs));
    EXPECT_EQ(read_bytes("dostavka.dat"), table_bytes(store::dostavkas));
    EXPECT_EQ(read_bytes("klient.dat"), table_bytes(store::klients));
    ASSERT_EQ(store::klient_count(), 2u);
    EXPECT_EQ(store::klients[0].orders, 7);
    EXPECT_EQ(store::find_klient("9000000002"), 1);
    EXPECT_EQ(store::dostavkas[2].klient, 0);
    EXPECT_TRUE(store::read_journal().empty());
}

// A changed order replaces its details where they stand and takes its
// customer's change as a new order does, a customer new to the book appended,
// a known one updated in place; without details it keeps its own.
TEST_F(DeskTest, AChangedOrderReplacesItsDetailsAndUpdatesItsCustomer) {
    store::append(store::klients, customer("+7 900 000-00-01", "a"));
    for (const char* name : {"o0", "o1", "o2"}) store::append(store::zakazs, order_named(name));
    store::save_all();
    ASSERT_TRUE(store::append_order(order_named("o3"), {}, details_at("ул. 3", 0),
                                    store::CustomerChange{0, store::klients[0]}));
    const std::string other_details = read_bytes("dostavka.dat").substr(0, sizeof(store::dostavka));

    store::CustomerChange added{1, customer("+7 900 000-00-02", "b")};
    EXPECT_TRUE(store::change_order(1, order_named("o1v1"), {}, details_at("ул. 1", 1), added));
    store::CustomerChange updated{0, store::klients[0]};
    codec::set_text(updated.record.address, "ул. 33");
    EXPECT_TRUE(store::change_order(3, order_named("o3v1"), {}, details_at("ул. 33", 0), updated));
    EXPECT_TRUE(store::change_order(2, order_named("o2v1"), {}));
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(store::read_journal().empty());

    EXPECT_EQ(read_bytes("zakaz.dat"), table_bytes(store::zakazs));
    EXPECT_EQ(read_bytes("dostavka.dat"), table_bytes(store::dostavkas));
    EXPECT_EQ(read_bytes("klient.dat"), table_bytes(store::klients));
    EXPECT_EQ(read_bytes("dostavka.dat").substr(0, sizeof(store::dostavka)), other_details);
    ASSERT_EQ(store::dostavka_count(), 4u);
    EXPECT_EQ(codec::text_of(store::dostavkas[1].address), "ул. 1");
    EXPECT_EQ(store::dostavkas[1].klient, 1);
    EXPECT_EQ(codec::text_of(store::dostavkas[2].address), "");
    EXPECT_EQ(codec::text_of(store::dostavkas[3].address), "ул. 33");
    ASSERT_EQ(store::klient_count(), 2u);
    EXPECT_EQ(codec::text_of(store::klients[0].address), "ул. 33");
    EXPECT_EQ(store::find_klient("9000000002"), 1);
}

// A start after a crash in the middle of such an order gives the customer
// updated in place its old bytes back, as it cuts the appended files back.
TEST_F(DeskTest, ACrashBeforeTheJournalIsEmptiedUndoesTheCustomersUpdate) {
    store::append(store::klients, customer("+7 900 000-00-01", "old"));
    store::append(store::zakazs, order_named("o0"));
    store::save_all();
    const std::string book = read_bytes("klient.dat");
    const std::string orders = read_bytes("zakaz.dat");

    // What append_order writes before it syncs: the journal record, then the
    // new bytes; the process dies before the journal is emptied.
    store::JournalRecord record;
    record.truncations.push_back({"zakaz.dat", identity_of("zakaz.dat"),
                                  orders.size() + sizeof(store::zakaz), std::nullopt});
    record.restores.push_back({"klient.dat", identity_of("klient.dat"), 0, book, 0});
    ASSERT_TRUE(store::write_journal(record));
    write_bytes("zakaz.dat", orders + std::string(sizeof(store::zakaz), 'n'));
    std::string changed = book;
    changed.replace(32, 3, "new");
    write_bytes("klient.dat", changed);

    const store::Recovery done = store::recover_data_directory();
    EXPECT_TRUE(done.failures.empty());
    EXPECT_EQ(done.truncated, 1);
    EXPECT_EQ(done.restored, 1);
    EXPECT_EQ(read_bytes("klient.dat"), book);
    EXPECT_EQ(read_bytes("zakaz.dat"), orders);
    EXPECT_TRUE(store::read_journal().empty());

    // An append found finished (every file whole at its new size) is kept,
    // and with it the customer's change where that is whole too.
    {
        const std::string new_order(sizeof(store::zakaz), 'n');
        store::JournalRecord kept;
        kept.truncations.push_back({"zakaz.dat", identity_of("zakaz.dat"),
                                    orders.size() + new_order.size(),
                                    store::appended_checksum(new_order.data(), new_order.size())});
        kept.restores.push_back({"klient.dat", identity_of("klient.dat"), 0, book,
                                 store::appended_checksum(changed.data(), changed.size())});
        ASSERT_TRUE(store::write_journal(kept));
        write_bytes("zakaz.dat", orders + new_order);
        write_bytes("klient.dat", changed);
        const store::Recovery finished = store::recover_data_directory();
        EXPECT_TRUE(finished.failures.empty());
        EXPECT_EQ(finished.appends_kept, 1);
        EXPECT_EQ(read_bytes("klient.dat"), changed);
        EXPECT_EQ(read_bytes("zakaz.dat"), orders + new_order);
        write_bytes("zakaz.dat", orders);
        write_bytes("klient.dat", book);
    }

    // The record's text survives its own parse, bytes of any value included.
    record.restores[0].bytes = std::string("\0\n end 1:", 9);
    const store::JournalRecord again = store::parse_journal(store::format_journal(record));
    ASSERT_EQ(again.restores.size(), 1u);
    EXPECT_EQ(again.restores[0], record.restores[0]);

    // A restore of a file that is no longer the one it was written for is
    // not applied: the whole record is refused.
    ASSERT_TRUE(store::write_journal(record));
    write_bytes("klient.dat", changed + "x");
    const store::Recovery refused = store::recover_data_directory();
    EXPECT_FALSE(refused.refused.empty());
    EXPECT_EQ(read_bytes("klient.dat"), changed + "x");
}

// Removing goods, a pizzeria or a customer: the book's last orders and the
// details follow as every other reference does.
TEST_F(DeskTest, RemovalsFollowIntoTheBookAndTheDetails) {
    for (int i = 0; i < 3; ++i) {
        auto t = store::zeroed<store::tovar>();
        store::append(store::tovars, t);
        store::append(store::pizzerias, store::zeroed<store::pizzeria>());
    }
    auto k = customer("+7 900 000-00-01", "a");
    k.last_pizzeria = 2;
    k.last_tovars[0] = 0;
    k.last_tovars[1] = 1;
    k.last_tovars[2] = 2;
    k.last_counts[0] = k.last_counts[1] = k.last_counts[2] = 4;
    store::append(store::klients, k);
    store::append(store::klients, customer("+7 900 000-00-02", "b"));
    for (int i = 0; i < 2; ++i) store::append(store::zakazs, order_named("o"));
    store::append(store::dostavkas, details_at("x", 0));
    store::append(store::dostavkas, details_at("y", 1));

    ASSERT_TRUE(store::remove_tovar(1));
    EXPECT_EQ(store::klients[0].last_tovars[0], 0);
    EXPECT_EQ(store::klients[0].last_tovars[1], -1);  // gone, its count kept
    EXPECT_EQ(store::klients[0].last_counts[1], 4);
    EXPECT_EQ(store::klients[0].last_tovars[2], 1);
    ASSERT_TRUE(store::remove_pizzeria(0));
    EXPECT_EQ(store::klients[0].last_pizzeria, 1);
    ASSERT_TRUE(store::remove_klient(0));
    EXPECT_EQ(store::dostavkas[0].klient, -1);
    EXPECT_EQ(store::dostavkas[1].klient, 0);
    EXPECT_EQ(store::find_klient("9000000002"), 0);
}

}  // namespace

namespace {

// A shop from before the desk stays without dostavka.dat while every order's
// details are empty, however many orders come: and the first detail that says
// something, appended or changed in place after the details were looked at,
// brings the file.
TEST_F(DeskTest, AShopWithoutDetailsGetsItsFileWithTheFirstDetailThatSaysSomething) {
    for (int i = 0; i < 3; ++i) store::append(store::zakazs, order_named("o" + std::to_string(i)));
    store::save_all();
    const std::vector<store::zakaz_tovar> no_lines;
    ASSERT_TRUE(store::append_order(order_named("o3"), no_lines));
    ASSERT_TRUE(store::append_order(order_named("o4"), no_lines));
    store::save_all();
    EXPECT_FALSE(exists_file("dostavka.dat"));
    ASSERT_EQ(store::dostavka_count(), 5u);

    // In place, in a record looked at before.
    codec::set_text(store::dostavkas.edit_record(1).address, "ул. 2");
    store::save_all();
    ASSERT_TRUE(exists_file("dostavka.dat"));
    EXPECT_EQ(read_bytes("dostavka.dat"), table_bytes(store::dostavkas));

    // Removed with its order, the detail no longer says anything; appended,
    // a new one does.
    ::unlink("dostavka.dat");
    ASSERT_TRUE(store::remove_order(1));
    store::save_all();
    EXPECT_FALSE(exists_file("dostavka.dat"));
    ASSERT_TRUE(store::append_order(order_named("o5"), no_lines, details_at("ул. 6", -1),
                                    store::CustomerChange{}));
    ASSERT_TRUE(exists_file("dostavka.dat"));
    store::save_all();
    EXPECT_EQ(read_bytes("dostavka.dat"), table_bytes(store::dostavkas));
    EXPECT_TRUE(messages.empty()) << messages.front();
}

}  // namespace

namespace {

// Details held short: a shop without dostavka.dat holds no details until one
// says something, and holds them only as far as the last that does; yet the
// file, whenever it is written (a save, a durable append, a change in place),
// gets one record per order, no_details() for each order that has none, and
// every order reads its own details.
TEST_F(DeskTest, DetailsHeldShortWriteOneRecordPerOrder) {
    std::vector<store::dostavka> dense;  // the details one per order, as the file must be
    const auto dense_bytes = [&dense] {
        return std::string(reinterpret_cast<const char*>(dense.data()),
                           dense.size() * sizeof(store::dostavka));
    };
    const auto expect_details = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(store::dostavka_count(), dense.size());
        ASSERT_EQ(store::zakaz_count(), dense.size());
        for (std::size_t p = 0; p < dense.size(); ++p) {
            const store::dostavka& d = store::details_of(static_cast<std::int32_t>(p));
            EXPECT_EQ(std::memcmp(&d, &dense[p], sizeof d), 0) << "order " << p;
            EXPECT_EQ(std::memcmp(&store::dostavkas[p], &dense[p], sizeof d), 0) << "order " << p;
        }
        EXPECT_TRUE(messages.empty()) << messages.front();
        EXPECT_TRUE(store::read_journal().empty());
    };
    const std::vector<store::zakaz_tovar> no_lines;
    const auto accept = [&](const store::dostavka& d) {
        ASSERT_TRUE(store::append_order(order_named("o"), no_lines, d, {}));
        dense.push_back(d);
    };

    for (int i = 0; i < 4; ++i) store::append(store::zakazs, order_named("o"));
    dense.assign(4, store::no_details());
    store::save_all();
    accept(store::no_details());
    accept(store::no_details());
    store::save_all();
    EXPECT_FALSE(exists_file("dostavka.dat"));
    EXPECT_EQ(store::dostavkas.count(), 0u);  // nothing held
    expect_details("without details");

    // The first that says something: the file with one record per order.
    accept(details_at("ул. 7", -1));
    EXPECT_EQ(read_bytes("dostavka.dat"), dense_bytes());
    // Appended without details: the file gets its record, memory nothing.
    accept(store::no_details());
    EXPECT_EQ(store::dostavkas.count(), 7u);
    EXPECT_EQ(read_bytes("dostavka.dat"), dense_bytes());
    expect_details("appended");

    // Changed in place past the held ones, with details and without.
    accept(store::no_details());
    accept(store::no_details());
    ASSERT_TRUE(store::change_order(8, order_named("o8"), no_lines, details_at("ул. 9", -1), {}));
    dense[8] = details_at("ул. 9", -1);
    ASSERT_TRUE(store::change_order(9, order_named("o9"), no_lines));
    ASSERT_TRUE(store::change_order(3, order_named("o3"), no_lines, details_at("ул. 4", -1), {}));
    dense[3] = details_at("ул. 4", -1);
    EXPECT_EQ(store::dostavkas.count(), 9u);
    EXPECT_EQ(read_bytes("dostavka.dat"), dense_bytes());
    expect_details("changed");

    // Removed, a held one and one past them, then saved.
    ASSERT_TRUE(store::remove_order(9));
    ASSERT_TRUE(store::remove_order(1));
    dense.erase(dense.begin() + 9);
    dense.erase(dense.begin() + 1);
    accept(store::no_details());
    ASSERT_EQ(store::save_all().failed, 0);
    EXPECT_EQ(read_bytes("dostavka.dat"), dense_bytes());
    expect_details("removed and saved");

    // A load of the same file keeps what is held; a file whose records past
    // the held ones say something is read.
    const std::uint32_t held = store::dostavkas.count();
    ASSERT_LT(held, dense.size());
    store::load_all();
    EXPECT_EQ(store::dostavkas.count(), held);
    expect_details("loaded again");
    std::string file = dense_bytes();
    file[file.size() - sizeof(store::dostavka)] = 'x';
    write_bytes("dostavka.dat", file);
    store::load_all();
    codec::set_text(dense.back().address, "x");
    expect_details("loaded changed");
    accept(store::no_details());
    EXPECT_EQ(read_bytes("dostavka.dat"), dense_bytes());
}

}  // namespace
