// Text between the terminal and the line: arguments taken as the window takes typed text, and
// Latin-1 written back in the terminal's encoding.

#include "cli/locale_text.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "tests/log/temp_dir.h"

// The C library's newlocale keeps the LOCPATH it splits (with __argz_add_sep) for good, 39 bytes a
// call, which the leak check of the sanitizer build would report; only the Latin-9 tests set it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:__argz_add_sep\n";
}

namespace quelt {
namespace {

std::string AllBytes() {
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    return all;
}

struct Case {
    std::string in;
    std::string latin1;
    std::size_t replaced;
};

// UTF-8, the C and POSIX locales (taken as UTF-8, as the toolkit takes them) and a locale that is
// not installed all read the same.
TEST(LocaleText, Utf8ArgumentsBecomeTheWindowsBytes) {
    const Case cases[] = {
        {"123456", "123456", 0},
        {"\xc3\xa9\xe2\x82\xac"
         "X",
         "\xe9?X", 1},                                  // é€X
        {"\xc3\xbf\xc4\x80", "\xff?", 1},               // ÿ is the last of Latin-1, Ā the first past it
        {"\xc2\xa0<STX>\xc2\xb0", "\xa0<STX>\xb0", 0},  // no-break space, degree sign
        {"\xf0\x9f\x98\x80!", "?!", 1},                 // an emoji is one "?", as in the window
        {"\xe2\x82\xac\xe2\x82\xac", "??", 2},
        // Bytes that start no character stay as they stand: a script can still send any byte.
        {"\xe9", "\xe9", 0},
        {"a\xc3", "a\xc3", 0},                        // cut short at the end
        {"\xc3(", "\xc3(", 0},                        // cut short by an ASCII byte
        {"\xc0\x80", "\xc0\x80", 0},                  // overlong NUL
        {"\xed\xa0\x80", "\xed\xa0\x80", 0},          // a surrogate
        {"\xf4\x90\x80\x80", "\xf4\x90\x80\x80", 0},  // past U+10FFFF
        {"\x80\xbf", "\x80\xbf", 0},                  // stray continuation bytes
    };
    for (const char* name : {"C.UTF-8", "C", "POSIX", "xx_YY.UTF-8"}) {
        const LocaleText text(name);
        EXPECT_TRUE(text.utf8()) << name;
        for (const Case& c : cases) {
            const LocaleText::Latin1 got = text.toLatin1(c.in);
            EXPECT_EQ(got.bytes, c.latin1) << name << ": " << c.in;
            EXPECT_EQ(got.replaced, c.replaced) << name << ": " << c.in;
        }
    }
}

TEST(LocaleText, Utf8TerminalGetsEveryLatin1CharacterBack) {
    const LocaleText text("C.UTF-8");
    EXPECT_EQ(text.fromLatin1("A\xe9\xff\x80"), "A\xc3\xa9\xc3\xbf\xc2\x80");
    const std::string written = text.fromLatin1(AllBytes());
    EXPECT_EQ(written.size(), 128u + 2 * 128u);
    const LocaleText::Latin1 back = text.toLatin1(written);
    EXPECT_EQ(back.bytes, AllBytes());
    EXPECT_EQ(back.replaced, 0u);
}

// A locale of another encoding, made for the test: Latin-9 has "€" at A4 where Latin-1 has "¤",
// and lacks "½".
class Latin9 : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string made = dir_ / "de_DE.ISO-8859-15";
        const std::string command = "localedef -i de_DE -f ISO-8859-15 '" + made + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << "localedef (Debian's locales package) makes the locale";
        const char* old = std::getenv("LOCPATH");
        oldLocPath_ = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("LOCPATH", dir_.path().c_str(), 1);
    }
    void TearDown() override {
        if (oldLocPath_)
            setenv("LOCPATH", oldLocPath_->c_str(), 1);
        else
            unsetenv("LOCPATH");
    }

    testing::TempDir dir_;
    std::optional<std::string> oldLocPath_;
};

TEST_F(Latin9, ArgumentsAreReadInTheLocalesEncoding) {
    const LocaleText text("de_DE.ISO-8859-15");
    ASSERT_FALSE(text.utf8());
    const Case cases[] = {
        {"\xe9\xa4X", "\xe9?X", 1},  // é, then € which Latin-1 lacks
        {"123456", "123456", 0},
        {"\xbd\xa0", "?\xa0", 1},  // Latin-9 has œ at BD, which Latin-1 lacks
    };
    for (const Case& c : cases) {
        const LocaleText::Latin1 got = text.toLatin1(c.in);
        EXPECT_EQ(got.bytes, c.latin1) << c.in;
        EXPECT_EQ(got.replaced, c.replaced) << c.in;
    }
}

TEST_F(Latin9, TerminalGetsTheLocalesBytesAndAQuestionMarkForWhatItLacks) {
    const LocaleText text("de_DE.ISO-8859-15");
    ASSERT_FALSE(text.utf8());
    // é is E9 in both; ¤ (A4) and ½ (BD) are not in Latin-9.
    EXPECT_EQ(text.fromLatin1("A\xe9\xa4\xbd\r\n"), "A\xe9??\r\n");
}

}  // namespace
}  // namespace quelt
