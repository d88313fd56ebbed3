// The settings text: built from the three menu fields, parsed back into the port's settings.

#include "serial/line_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace quelt {
namespace {

TEST(BuildSettings, JoinsTheFieldsWithOneStopBit) {
    EXPECT_EQ(BuildSettings("1200", "N", "8"), "1200,N,8,1");
    EXPECT_EQ(BuildSettings("300", "N", "7"), "300,N,7,1");
    EXPECT_EQ(BuildSettings("19200", "O", "8"), "19200,O,8,1");
    // The system never validates what it builds: the fields go in as they are.
    EXPECT_EQ(BuildSettings("", "", ""), ",,,1");
}

TEST(ParseSettings, EveryMixOfMenuValuesParses) {
    for (const auto& baud : kLineSettingItems) {
        if (baud.field != LineField::Baud)
            continue;
        for (const auto& parity : kLineSettingItems) {
            if (parity.field != LineField::Parity)
                continue;
            for (const auto& bits : kLineSettingItems) {
                if (bits.field != LineField::Databits)
                    continue;
                const std::string text = BuildSettings(baud.value, parity.value, bits.value);
                const auto parsed = ParseSettings(text);
                ASSERT_TRUE(parsed.has_value()) << text;
                EXPECT_EQ(std::to_string(parsed->baud), baud.value) << text;
                EXPECT_EQ(parsed->parity, parity.value[0]) << text;
                EXPECT_EQ(std::to_string(parsed->dataBits), bits.value) << text;
                EXPECT_EQ(parsed->stopBits, 1) << text;
            }
        }
    }
}

TEST(ParseSettings, RefusesTextsNotOfTheForm) {
    const char* const bad[] = {
        "",
        "1200",
        "1200,N,8",
        "1200,N,8,1,",
        ",N,8,1",
        "0,N,8,1",
        "01200,N,8,1",
        "-1200,N,8,1",
        "+1200,N,8,1",
        "12a0,N,8,1",
        "1200,n,8,1",
        "1200,M,8,1",
        "1200,NN,8,1",
        "1200,N,6,1",
        "1200,N,9,1",
        "1200,N,8,2",
        "1200,N,8,1.5",
        " 1200,N,8,1",
        "1200,N,8,1 ",
        "1200;N;8;1",
        "99999999,N,8,1",
        "1200,,8,1",
    };
    for (const char* text : bad)
        EXPECT_FALSE(ParseSettings(text).has_value()) << '"' << text << '"';
    EXPECT_FALSE(ParseSettings(std::string("1200,N,8,1\0", 11)).has_value()) << "trailing NUL";
}

TEST(ParseSettings, TakesRatesBeyondTheMenus) {
    const auto parsed = ParseSettings("115200,E,7,1");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->baud, 115200);
    EXPECT_EQ(parsed->parity, 'E');
    EXPECT_EQ(parsed->dataBits, 7);
}

}  // namespace
}  // namespace quelt
