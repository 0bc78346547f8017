// The calendar, the shift's record and the clock counted from its midnight.
#include "store/shift.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "tests/store/store_fixture.h"

namespace {

using store::CivilDate;

TEST(Calendar, DatesParseOnlyAsTenCharactersOfARealDay) {
    EXPECT_EQ(store::parse_date("2026-12-24"), (CivilDate{2026, 12, 24}));
    EXPECT_EQ(store::parse_date("2024-02-29"), (CivilDate{2024, 2, 29}));
    EXPECT_EQ(store::parse_date("2000-02-29"), (CivilDate{2000, 2, 29}));
    for (const char* bad : {"2025-02-29", "1900-02-29", "2026-13-01", "2026-00-10", "2026-04-31",
                            "0000-01-01", "2026-1-01", "2026-01-1", "2026/01/01", " 2026-01-01",
                            "2026-01-01 ", "2026-01-01\n", "+026-01-01", "", "20260101"}) {
        EXPECT_FALSE(store::parse_date(bad).has_value()) << bad;
    }
    EXPECT_EQ(store::date_text({987, 3, 4}), "0987-03-04");
}

TEST(Calendar, DayNumbersCountEveryDay) {
    EXPECT_EQ(store::day_number({1970, 1, 1}), 0);
    EXPECT_EQ(store::day_number({1969, 12, 31}), -1);
    EXPECT_EQ(store::day_number({2000, 3, 1}) - store::day_number({2000, 2, 28}), 2);
    EXPECT_EQ(store::day_number({2100, 3, 1}) - store::day_number({2100, 2, 28}), 1);
    EXPECT_EQ(store::day_number({2027, 1, 1}) - store::day_number({2026, 12, 31}), 1);
    // Day by day from 1968 to 2032, each the one before plus one.
    std::int64_t last = store::day_number({1968, 1, 1});
    for (int y = 1968; y <= 2032; ++y) {
        for (int m = 1; m <= 12; ++m) {
            for (int d = 1; d <= 31; ++d) {
                const CivilDate date{y, m, d};
                if (!store::valid_date(date) || (y == 1968 && m == 1 && d == 1)) continue;
                EXPECT_EQ(store::day_number(date), last + 1) << store::date_text(date);
                last = store::day_number(date);
            }
        }
    }
}

class ShiftTest : public store_test::StoreTest {
protected:
    void TearDown() override {
        store::set_clock_source({});
        store::set_date_source({});
        StoreTest::TearDown();
    }
    void at(CivilDate date, int minute) {
        store::set_date_source(store::fixed_date(date));
        store::set_clock_source(store::fixed_clock(minute));
    }
    static void write(const std::string& bytes) {
        std::ofstream(store::shift_file_name, std::ios::binary) << bytes;
    }
};

// Whatever the file holds that is not exactly one date (and a line break)
// counts as no record; nothing in it can make the read block or fail.
TEST_F(ShiftTest, AnythingButADateIsNoRecord) {
    EXPECT_FALSE(store::read_shift_file().has_value());
    write("2026-12-24\n");
    EXPECT_EQ(store::read_shift_file(), (CivilDate{2026, 12, 24}));
    write("2026-12-24");
    EXPECT_EQ(store::read_shift_file(), (CivilDate{2026, 12, 24}));
    for (const std::string& bad :
         {std::string("2026-12-24\n\n"), std::string("2026-12-24\r\n"), std::string("2026-12-32\n"),
          std::string("1969-12-31\n"), std::string(""), std::string("2026-12-24\0", 11),
          std::string(1 << 16, '7'), std::string("\n2026-12-24")}) {
        write(bad);
        EXPECT_FALSE(store::read_shift_file().has_value()) << bad.substr(0, 20);
    }
    std::remove(store::shift_file_name);
    ASSERT_EQ(::mkfifo(store::shift_file_name, 0600), 0);
    EXPECT_FALSE(store::read_shift_file().has_value());
    std::remove(store::shift_file_name);
    ASSERT_EQ(::mkdir(store::shift_file_name, 0700), 0);
    EXPECT_FALSE(store::read_shift_file().has_value());
    ::rmdir(store::shift_file_name);
    ASSERT_EQ(::symlink("/dev/zero", store::shift_file_name), 0);
    EXPECT_FALSE(store::read_shift_file().has_value());
}

TEST_F(ShiftTest, WrittenAndRemoved) {
    ASSERT_TRUE(store::write_shift_file({2026, 1, 2}));
    EXPECT_EQ(store_test::read_bytes(store::shift_file_name), "2026-01-02\n");
    EXPECT_TRUE(store::remove_shift_file());
    EXPECT_FALSE(std::filesystem::exists(store::shift_file_name));
    EXPECT_TRUE(store::remove_shift_file());
}

// A link at the record's name, to a file elsewhere: writing the record
// replaces the link, and the file it pointed to stays as it was.
TEST_F(ShiftTest, ALinkAtTheRecordsNameIsReplacedNotWrittenThrough) {
    write("");
    std::ofstream("outside.txt") << "the user's own";
    std::remove(store::shift_file_name);
    ASSERT_EQ(::symlink("outside.txt", store::shift_file_name), 0);
    ASSERT_TRUE(store::write_shift_file({2026, 1, 2}));
    EXPECT_EQ(store_test::read_bytes("outside.txt"), "the user's own");
    struct stat st {};
    ASSERT_EQ(::lstat(store::shift_file_name, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(store::read_shift_file(), (CivilDate{2026, 1, 2}));
}

// An order taken at 23:50 for 30 minutes is due at 1460; at 00:05 the day
// after the clock reads 1445, so it is due in 15 minutes.
TEST_F(ShiftTest, TheClockCountsOnPastMidnight) {
    at({2026, 12, 24}, 23 * 60 + 50);
    store::load_shift(false);
    EXPECT_FALSE(std::filesystem::exists(store::shift_file_name)) << "nothing to record yet";
    store::begin_shift();
    EXPECT_EQ(store_test::read_bytes(store::shift_file_name), "2026-12-24\n");
    EXPECT_EQ(store::minute_of_shift(), 1430);

    at({2026, 12, 25}, 5);
    EXPECT_EQ(store::minute_of_shift(), 1445);
    EXPECT_EQ(store::read_shift_clock().today_starts, 1440);
    EXPECT_EQ(store::shift_date(), (CivilDate{2026, 12, 24}));
    // A start on that day reads the record and goes on counting.
    store::load_shift(true);
    EXPECT_EQ(store::minute_of_shift(), 1445);
    // The first order of a new shift counts from its own midnight again.
    store::begin_shift();
    EXPECT_EQ(store::minute_of_shift(), 5);
    EXPECT_EQ(store_test::read_bytes(store::shift_file_name), "2026-12-25\n");
}

TEST_F(ShiftTest, WithoutARecordTheShiftIsTodaysAndOrdersRecordIt) {
    at({2026, 3, 1}, 600);
    write("garbage");
    store::load_shift(true);
    EXPECT_EQ(store::minute_of_shift(), 600);
    EXPECT_EQ(store_test::read_bytes(store::shift_file_name), "2026-03-01\n");
    EXPECT_TRUE(messages.empty());
}

// A record of a day to come counts as today; one of long ago counts on,
// within 32 bits.
TEST_F(ShiftTest, ARecordAfterTodayIsToday) {
    write("2030-01-01\n");
    at({2026, 3, 1}, 600);
    store::load_shift(true);
    EXPECT_EQ(store::minute_of_shift(), 600);
    EXPECT_EQ(store::read_shift_clock().today_starts, 0);
    EXPECT_EQ(store::shift_date(), (CivilDate{2026, 3, 1}));

    write("1970-01-01\n");
    at({9999, 12, 31}, 1439);
    store::load_shift(true);
    EXPECT_EQ(store::minute_of_shift(), INT_MAX);
}

// The runs tell exactly what as many calls of minute_of_shift would read,
// the sources asked once per reading, also when the minute and the day turn
// between readings.
TEST_F(ShiftTest, MinuteRunsReadWhatEachCallWouldRead) {
    at({2026, 12, 24}, 23 * 60 + 50);
    store::begin_shift();
    // Calls 0-2 read 23:58, 3-4 23:59, 5-8 00:00 and from 9 on 00:01; the
    // date turns at the call 5.
    int clock_calls = 0, date_calls = 0;
    const int minutes[] = {1438, 1438, 1438, 1439, 1439, 0, 0, 0, 0, 1};
    store::set_clock_source([&] {
        const int m = minutes[std::min(clock_calls++, 9)];
        return store::LocalTime{m / 60, m % 60};
    });
    store::set_date_source([&] {
        return date_calls++ < 5 ? CivilDate{2026, 12, 24} : CivilDate{2026, 12, 25};
    });
    std::vector<store::MinuteRun> expected;
    for (std::uint32_t i = 0; i < 12; ++i) {
        const std::int32_t m = store::minute_of_shift();
        if (expected.empty() || expected.back().minute != m) expected.push_back({i, m});
    }
    ASSERT_EQ(clock_calls, 12);
    clock_calls = date_calls = 0;
    const std::vector<store::MinuteRun> runs = store::shift_minute_runs(12);
    EXPECT_EQ(clock_calls, 12);
    EXPECT_EQ(date_calls, 12);
    ASSERT_EQ(runs.size(), 4u);
    ASSERT_EQ(runs.size(), expected.size());
    for (std::size_t k = 0; k < runs.size(); ++k) {
        EXPECT_EQ(runs[k].first, expected[k].first) << k;
        EXPECT_EQ(runs[k].minute, expected[k].minute) << k;
    }
    EXPECT_EQ(runs[2].minute, 1440) << "midnight counted on from the shift's day";
    EXPECT_TRUE(store::shift_minute_runs(0).empty());

    // The system's clock: one run as a rule, never more than a minute's turn
    // or two in so short a time.
    store::set_clock_source({});
    store::set_date_source({});
    const std::vector<store::MinuteRun> system = store::shift_minute_runs(100000);
    ASSERT_FALSE(system.empty());
    EXPECT_EQ(system.front().first, 0u);
    EXPECT_LE(system.size(), 2u);
}

TEST(ShiftClockText, ClockTimesOfTheOperatorsDay) {
    EXPECT_EQ(store::shift_clock_text(752, 0), "12:32");
    EXPECT_EQ(store::shift_clock_text(0, 0), "00:00");
    EXPECT_EQ(store::shift_clock_text(1439, 0), "23:59");
    EXPECT_EQ(store::shift_clock_text(1460, 0), "+1 00:20");
    EXPECT_EQ(store::shift_clock_text(1460, 1440), "00:20");
    EXPECT_EQ(store::shift_clock_text(1430, 1440), "-1 23:50");
    EXPECT_EQ(store::shift_clock_text(-10, 0), "-1 23:50");
    EXPECT_EQ(store::shift_clock_text(2 * 1440 + 61, 0), "+2 01:01");
    EXPECT_EQ(store::shift_clock_text(INT_MIN, INT_MAX), "-2982617 19:45");
}

}  // namespace
