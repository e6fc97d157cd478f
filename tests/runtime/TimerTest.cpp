/*
 * Pins down how start times and limits turn into answers about elapsed time, and how durations and
 * doubles turn into text. The deadline tests build start times relative to one clock reading, so
 * they run without sleeping, and they check a deadline both directly and through a poll wrapped
 * around it. The duration test feeds one timer step by step, so each expected text depends on the
 * additions before it. The last suite runs a table of values through the number formatter.
 */
#include "runtime/Numeric.hpp"
#include "runtime/Timer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>

namespace tarvek {
namespace {

using namespace std::chrono_literals;

TEST(Timer, LimitReached) {
    const auto now = Timer::now();
    EXPECT_FALSE(Timer::limitReached(now - 100000s, 0));  // 0 never triggers
    EXPECT_TRUE(Timer::limitReached(now - 2s, 1));
    EXPECT_TRUE(Timer::limitReached(now - 1s, 1));        // equality counts as reached
    EXPECT_FALSE(Timer::limitReached(now + 3600s, 1));    // a start in the future
    EXPECT_FALSE(Timer::limitReached(now, 3600));
}

// No deadline never passes; one in the past passes at the first poll and stays passed; one an
// hour away does not, and its seconds left count down from the hour.
TEST(Deadline, PassesOnlyWhenSetAndReached) {
    const Timer::TimePoint now = Timer::now();
    const Deadline none;
    EXPECT_FALSE(none.isSet());
    EXPECT_FALSE(none.passed());
    EXPECT_EQ(none.remainingSeconds(), std::numeric_limits<double>::infinity());
    // A limit of 0 means no deadline, even with a start two hours back.
    EXPECT_FALSE(Deadline::after(now - std::chrono::hours(2), 0).isSet());

    // Started 3 s ago with a limit of 2 s, so it passed 1 s ago; the seconds left stop at 0
    // instead of going to -1.
    const Deadline past = Deadline::after(now - std::chrono::seconds(3), 2);
    EXPECT_TRUE(past.passed());
    EXPECT_EQ(past.remainingSeconds(), 0.0);
    DeadlinePoll poll(past, 1000);
    EXPECT_TRUE(poll.passed());
    EXPECT_TRUE(poll.passed());

    const Deadline later = Deadline::after(now, 3600);
    EXPECT_FALSE(later.passed());
    // The 100 s of slack keeps a slow run from failing.
    EXPECT_GT(later.remainingSeconds(), 3500.0);
    EXPECT_LE(later.remainingSeconds(), 3600.0);
    DeadlinePoll waiting(later, 2);
    for (int k = 0; k < 10; ++k) EXPECT_FALSE(waiting.passed());
    DeadlinePoll idle;
    EXPECT_FALSE(idle.passed());

    // Fractions of a second from now, and a negative span already passed.
    const Deadline soon = Deadline::fromNow(1800.25);
    EXPECT_TRUE(soon.isSet());
    EXPECT_GT(soon.remainingSeconds(), 1700.0);
    EXPECT_LE(soon.remainingSeconds(), 1800.25);
    EXPECT_TRUE(Deadline::fromNow(-0.5).passed());
}

TEST(Timer, DurationTexts) {
    Timer timer;
    EXPECT_EQ(timer.getDurationStr(Timer::Type::PR), "0.000s");
    EXPECT_EQ(Timer::getDurationStr(1.23456), "1.235s");
    EXPECT_EQ(Timer::getDurationStr(2.5), "2.500s");
    EXPECT_EQ(timer.getTotalStr(), "");
    timer.add(Timer::Type::PR, 12.345678);
    // Additions accumulate: the sum 12.3456781 reads 12.3457 with six significant digits in the
    // total and 12.346 with three decimals; replacing the first value would break both.
    timer.add(Timer::Type::PR, 0.0000001);
    EXPECT_EQ(timer.getTotalStr(), "PR=12.3457s");
    EXPECT_EQ(timer.getDurationStr(Timer::Type::PR), "12.346s");
    timer.add(Timer::Type::LP, 0.5);
    const auto total = timer.getTotalStr();
    // Either order of the types is accepted.
    EXPECT_TRUE(total == "PR=12.3457s, LP=0.5s" || total == "LP=0.5s, PR=12.3457s") << total;
}

TEST(Timer, TypeNames) {
    const Timer timer;
    // The position in this array is the enum's code, so a new or moved enumerator needs the same
    // change here, in the loop bound and in the out-of-range code below.
    const char* names[] = {"LP", "LP1", "LP2", "PR", "SEP", "Add", "Remove", "UpdateBound", "StoreSolution",
                           "ChangePhase", "RegUsage", "FindUnused", "GetDuals"};
    for (int code = 0; code < 13; ++code) {
        EXPECT_EQ(timer.to_string(static_cast<Timer::Type>(code)), names[code]);
    }
    try {
        (void)timer.to_string(static_cast<Timer::Type>(13));
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()), "Unknown enum Timer::Type");
    }
}

struct FormatCase {
    double value;
    const char* text;
    // GoogleTest calls this to show a failing case by its expected text.
    friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.text; }
};

class FormatDouble : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatDouble, Text) { EXPECT_EQ(numeric::formatDoubleStr(GetParam().value), GetParam().text); }

// The values sit on both sides of the cutoffs: 1e30 is already infinite while 1e29 is printed, and
// 5e-7 collapses to 0, without a sign, while 2e-6 is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatDouble,
    ::testing::Values(FormatCase{1e30, "inf"}, FormatCase{std::numeric_limits<double>::infinity(), "inf"},
                      FormatCase{-1e30, "-inf"}, FormatCase{-std::numeric_limits<double>::infinity(), "-inf"},
                      FormatCase{1e29, "1e+29"}, FormatCase{5e-7, "0"}, FormatCase{-5e-7, "0"},
                      FormatCase{-0.0, "0"}, FormatCase{std::numeric_limits<double>::denorm_min(), "0"},
                      FormatCase{2e-6, "2e-06"}, FormatCase{1234567.0, "1.23457e+06"},
                      FormatCase{-2.5, "-2.5"}, FormatCase{std::numeric_limits<double>::quiet_NaN(), "NaN"}));

}  // namespace
}  // namespace tarvek
