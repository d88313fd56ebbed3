#pragma once
// Text between the terminal and the runs with no window. Arguments and standard output are in the
// locale's encoding; the line, the log and the record hold Latin-1, one character one byte. Typed
// text is taken as the window takes it: each character becomes its Latin-1 byte, or one "?" when it
// has none. The C and POSIX locales, and a locale that is not installed, are taken as UTF-8, as the
// toolkit takes them.

#include <locale.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace quelt {

class LocaleText {
public:
    // The locale named by `name` ("" for the one LC_ALL, LC_CTYPE and LANG name).
    explicit LocaleText(const char* name = "");
    ~LocaleText();
    LocaleText(const LocaleText&) = delete;
    LocaleText& operator=(const LocaleText&) = delete;

    struct Latin1 {
        std::string bytes;
        std::size_t replaced = 0;  // characters outside Latin-1, each sent as one "?"
    };
    // A byte that starts no character of the encoding is kept as it stands, so a script can still
    // hand over any byte.
    Latin1 toLatin1(std::string_view text) const;
    // Each byte as its character in the locale's encoding; one the encoding lacks becomes "?".
    std::string fromLatin1(std::string_view latin1) const;

    bool utf8() const { return locale_ == locale_t{}; }

private:
    locale_t locale_{};  // none: UTF-8, decoded here
};

}  // namespace quelt
