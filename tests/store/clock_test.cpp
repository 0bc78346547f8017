// minute_of_day through the clock hook.

#include "store/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

class ClockTest : public ::testing::Test {
protected:
    void TearDown() override { store::set_clock_source({}); }
};

TEST_F(ClockTest, MinuteOfDayIsMinutePlusSixtyTimesHour) {
    struct Case {
        int hour, minute;
        std::int32_t expected;
    };
    const Case cases[] = {
        {0, 0, 0}, {10, 59, 659}, {11, 0, 660}, {11, 1, 661}, {12, 0, 720}, {23, 59, 1439},
    };
    for (const Case& c : cases) {
        store::set_clock_source([c] { return store::LocalTime{c.hour, c.minute}; });
        EXPECT_EQ(store::minute_of_day(), c.expected) << c.hour << ":" << c.minute;
        store::set_clock_source(store::fixed_clock(c.expected));
        EXPECT_EQ(store::minute_of_day(), c.expected);
    }
}

// Hour and minute of one result come from the same reading: a clock passing
// 11:00 between two readings gives 659 or 660, never 600 or 719.
TEST_F(ClockTest, ReadsTheClockOncePerCall) {
    int reads = 0;
    store::set_clock_source([&reads] {
        ++reads;
        return reads == 1 ? store::LocalTime{10, 59} : store::LocalTime{11, 0};
    });
    EXPECT_EQ(store::minute_of_day(), 659);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(store::minute_of_day(), 660);
    EXPECT_EQ(reads, 2);
}

TEST_F(ClockTest, EmptySourceRestoresTheLocalClock) {
    store::set_clock_source(store::fixed_clock(5));
    store::set_clock_source({});
    const auto local_minute = [] {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        return tm.tm_hour * 60 + tm.tm_min;
    };
    // The local clock may pass a minute between the readings.
    const int before = local_minute();
    const int got = store::minute_of_day();
    const int after = local_minute();
    EXPECT_TRUE(got == before || got == after) << got << " " << before << " " << after;
}

}  // namespace
