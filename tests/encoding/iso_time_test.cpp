// ISO 8601 local times with their offset, against instants worked out with date(1).

#include "encoding/iso_time.h"

#include <gtest/gtest.h>

namespace quelt {
namespace {

constexpr std::int64_t kSecond = 1'000'000;

TEST(IsoTimeTest, RendersLocalTimeWithOffset) {
    const struct {
        std::int64_t utcMicros;
        std::int32_t offset;
        int digits;
        const char* text;
    } cases[] = {
        // 2024-03-07T08:05:03Z is 1709798703.
        {1709798703 * kSecond + 123456, 3600, 3, "2024-03-07T09:05:03.123+01:00"},
        {1709798703 * kSecond + 123456, 3600, 6, "2024-03-07T09:05:03.123456+01:00"},
        {1709798703 * kSecond + 999999, 0, 0, "2024-03-07T08:05:03+00:00"},
        {1709798703 * kSecond, -5 * 3600, 3, "2024-03-07T03:05:03.000-05:00"},
        // A local date other than the UTC one, both ways; a leap day; half-hour offsets.
        {1709251199 * kSecond, 3600, 0, "2024-03-01T00:59:59+01:00"},
        {1709251199 * kSecond, -3600, 0, "2024-02-29T22:59:59-01:00"},
        {1709251199 * kSecond, 5 * 3600 + 1800, 1, "2024-03-01T05:29:59.0+05:30"},
        {1709251199 * kSecond, -(9 * 3600 + 1800), 0, "2024-02-29T14:29:59-09:30"},
        {946684800 * kSecond, 0, 3, "2000-01-01T00:00:00.000+00:00"},
        // Before 1970 the second and its fraction still count forwards.
        {-1 * kSecond + 250000, 0, 3, "1969-12-31T23:59:59.250+00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsoTime({c.utcMicros, c.offset}, c.digits), c.text) << c.text;
    }
}

TEST(IsoTimeTest, ParsesWhatItRendersAndTheUsualForms) {
    const struct {
        const char* text;
        const char* back;  // as IsoTime writes it with six digits
    } cases[] = {
        {"2024-03-07T09:05:03.123456+01:00", "2024-03-07T09:05:03.123456+01:00"},
        {"2024-02-29T22:59:59-01:00", "2024-02-29T22:59:59.000000-01:00"},
        {"1969-12-31T23:59:59.25+00:00", "1969-12-31T23:59:59.250000+00:00"},
        {"2024-03-01T05:29:59.000001+05:30", "2024-03-01T05:29:59.000001+05:30"},
    };
    for (const auto& c : cases) {
        const auto t = ParseIsoTime(c.text);
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(IsoTime(*t, 6), c.back);
    }
    const auto z = ParseIsoTime("2024-03-07T08:05:03.1234567Z");
    ASSERT_TRUE(z);
    EXPECT_EQ(z->utcMicros, 1709798703 * kSecond + 123456);
    EXPECT_EQ(z->offsetSeconds, 0);
    const auto plus = ParseIsoTime("2024-03-07T09:05:03+01:00");
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->utcMicros, 1709798703 * kSecond);
    EXPECT_EQ(plus->offsetSeconds, 3600);
}

TEST(IsoTimeTest, RefusesWhatIsNoInstant) {
    for (const char* text : {"",
                             "2024-03-07",
                             "2024-03-07T09:05:03",
                             "2024-03-07 09:05:03Z",
                             "2024-03-07t09:05:03Z",
                             "2024-13-07T09:05:03Z",
                             "2023-02-29T09:05:03Z",
                             "2024-04-31T09:05:03Z",
                             "2024-03-00T09:05:03Z",
                             "2024-03-07T24:00:00Z",
                             "2024-03-07T09:60:03Z",
                             "2024-03-07T09:05:60Z",
                             "2024-03-07T09:05:03.Z",
                             "2024-03-07T09:05:03.1234567890Z",
                             "2024-03-07T09:05:03+1:00",
                             "2024-03-07T09:05:03+01:60",
                             "2024-03-07T09:05:03+24:00",
                             "2024-03-07T09:05:03+0100",
                             "2024-03-07T09:05:03Z ",
                             "24-03-07T09:05:03Z",
                             "2024-3-07T09:05:03Z",
                             "2024-03-07T09:05:03+01:00x"}) {
        EXPECT_FALSE(ParseIsoTime(text)) << text;
    }
}

}  // namespace
}  // namespace quelt
