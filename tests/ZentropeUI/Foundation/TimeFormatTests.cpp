/*
 * Runs three formatters of seconds through one table, since they share a signature. Negative,
 * infinite and NaN inputs read as zero in the cases given.
 */
#include "ZentropeUI/Foundation/TimeFormat.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

using namespace qf;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(TimeFormat, Table) {
    struct Case {
        QString (*fn)(double);
        double seconds;
        const char* text;
    };
    // clock cuts to tenths, so 59.99 stays 0:59.9, and has no hours: 3600 is 60:00.0. minutes
    // rounds, so 59.5 becomes 1:00 and 89.4 becomes 1:29. spoken drops the fraction of 61.9.
    const Case cases[] = {
        {TimeFormat::clock, 75.98, "1:15.9"},   {TimeFormat::clock, 59.99, "0:59.9"},
        {TimeFormat::clock, 3600, "60:00.0"},   {TimeFormat::clock, -3, "0:00.0"},
        {TimeFormat::clock, nan, "0:00.0"},     {TimeFormat::clock, inf, "0:00.0"},
        {TimeFormat::minutes, 59.5, "1:00"},    {TimeFormat::minutes, 89.4, "1:29"},
        {TimeFormat::minutes, -1, "0:00"},      {TimeFormat::minutes, inf, "0:00"},
        {TimeFormat::minutes, nan, "0:00"},     {TimeFormat::spoken, 61.9, "1 minutes 1 seconds"},
        {TimeFormat::spoken, -5, "0 minutes 0 seconds"}, {TimeFormat::spoken, inf, "0 minutes 0 seconds"},
        {TimeFormat::spoken, nan, "0 minutes 0 seconds"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.fn(c.seconds).toStdString(), c.text) << c.seconds;
}

} // namespace
