#include "encoding/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quelt {
namespace {

constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();

struct NumberCase {
    std::string text;
    std::optional<std::int64_t> expected;
};

void ExpectAll(const std::vector<NumberCase>& cases, int scaleDigits, std::int64_t min, std::int64_t max) {
    for (const NumberCase& c : cases) {
        EXPECT_EQ(RoundedNumberFromText(c.text, scaleDigits, min, max), c.expected) << "\"" << c.text << "\"";
    }
}

TEST(RoundedNumberFromText, WholeNumbersRoundToNearestTiesToEven) {
    ExpectAll(
        {
            {"7", 7},
            {" 7 ", 7},
            {"\t7\t", 7},
            {"-3", -3},
            {"+3", 3},
            {"007", 7},
            {"5.", 5},
            {".5", 0},
            {"1.5", 2},
            {"2.5", 2},
            {"3.5", 4},
            {"-0.5", 0},
            {"-1.5", -2},
            {"-2.5", -2},
            {"-0.4", 0},
            {"2.4999", 2},
            {"2.5000", 2},
            {"2.5001", 3},
            {"0.6", 1},
            {"-0.6", -1},
            {"2147483647", kI32Max},
            {"-2147483648", kI32Min},
            {"2147483646.5", kI32Max - 1},
            {"2147483647.4", kI32Max},
            {"2147483647.5", std::nullopt},
            {"2147483648", std::nullopt},
            {"-2147483648.5", kI32Min},
            {"-2147483649", std::nullopt},
            {"99999999999", std::nullopt},
        },
        0, kI32Min, kI32Max);
}

TEST(RoundedNumberFromText, AnythingButADecimalNumberHasNoValue) {
    ExpectAll({{"", std::nullopt},
               {" ", std::nullopt},
               {".", std::nullopt},
               {"+", std::nullopt},
               {"-", std::nullopt},
               {"-.", std::nullopt},
               {"abc", std::nullopt},
               {"1a", std::nullopt},
               {"1e3", std::nullopt},
               {"1,5", std::nullopt},
               {"1 000", std::nullopt},
               {"- 5", std::nullopt},
               {"+-5", std::nullopt},
               {"1.2.3", std::nullopt},
               {"0x10", std::nullopt},
               {"5\n", std::nullopt},
               {std::string("5\0", 2), std::nullopt}},
              0, kI32Min, kI32Max);
}

TEST(RoundedNumberFromText, IntervalInMilliseconds) {
    ExpectAll({{".5", 500},
               {"2", 2000},
               {"1.5", 1500},
               {"32.767", 32767},
               {"32.768", std::nullopt},
               {"0.001", 1},
               {"0.0005", std::nullopt},  // rounds to the even 0, below the range
               {"0.0015", 2},
               {"0.0025", 2},
               {"0.00150000000000000000000001", 2},
               {"0", std::nullopt},
               {"-1", std::nullopt}},
              3, 1, 32767);
}

TEST(RoundedNumberFromText, AnyLengthOfDigitsStaysDefined) {
    const std::string manyNines(400, '9');
    const std::string manyZeros(400, '0');
    ExpectAll({{"99999999999999999999999", std::nullopt},
               {manyNines, std::nullopt},
               {"-" + manyNines, std::nullopt},
               {manyZeros + "42", 42},
               {"1." + manyZeros + "1", 1},
               {"0." + manyNines, 1},
               {"9223372036854775807", kI64Max},
               {"9223372036854775807.4", kI64Max},
               {"9223372036854775807.5", std::nullopt},
               {"9223372036854775808", std::nullopt},
               {"-9223372036854775808", kI64Min},
               {"-9223372036854775808.6", std::nullopt},
               {"18446744073709551615", std::nullopt},
               {"18446744073709551615.9", std::nullopt},
               {"18446744073709551616", std::nullopt}},
              0, kI64Min, kI64Max);
    // The scaling itself can run past 64 bits.
    EXPECT_EQ(RoundedNumberFromText("1", 25, kI64Min, kI64Max), std::nullopt);
    EXPECT_EQ(RoundedNumberFromText("0", 25, kI64Min, kI64Max), 0);
}

}  // namespace
}  // namespace quelt
