#include "cli/locale_text.h"

#include <langinfo.h>
#include <strings.h>

#include <array>
#include <climits>
#include <cwchar>

namespace quelt {

namespace {

static_assert(sizeof(wchar_t) >= 4, "wide characters are Unicode code points");

// The codesets the C library gives the C and POSIX locales: ASCII, which the toolkit takes as UTF-8.
constexpr std::array<const char*, 3> kAsciiCodesets{"ANSI_X3.4-1968", "ASCII", "US-ASCII"};

bool DecodedHere(const char* codeset) {
    if (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0)
        return true;
    for (const char* ascii : kAsciiCodesets) {
        if (strcasecmp(codeset, ascii) == 0)
            return true;
    }
    return false;
}

// The length of the UTF-8 character at the start of `text` and its code point; 0 when no
// well-formed character starts there (a stray continuation byte, an overlong form, a surrogate,
// a character cut short).
std::size_t DecodeUtf8(std::string_view text, char32_t& code) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

void AppendUtf8(std::string& out, unsigned char latin1) {
    if (latin1 < 0x80) {
        out += static_cast<char>(latin1);
        return;
    }
    out += static_cast<char>(0xC0 | latin1 >> 6);
    out += static_cast<char>(0x80 | (latin1 & 0x3F));
}

// The C library converts with the thread's locale: this one, for the guard's life.
class ThreadLocale {
public:
    explicit ThreadLocale(locale_t locale) : previous_(uselocale(locale)) {}
    ~ThreadLocale() { uselocale(previous_); }
    ThreadLocale(const ThreadLocale&) = delete;
    ThreadLocale& operator=(const ThreadLocale&) = delete;

private:
    locale_t previous_;
};

}  // namespace

LocaleText::LocaleText(const char* name) {
    const locale_t locale = newlocale(LC_CTYPE_MASK, name, locale_t{});
    if (locale == locale_t{})
        return;  // not installed: UTF-8
    if (DecodedHere(nl_langinfo_l(CODESET, locale))) {
        freelocale(locale);
        return;
    }
    locale_ = locale;
}

LocaleText::~LocaleText() {
    if (locale_ != locale_t{})
        freelocale(locale_);
}

LocaleText::Latin1 LocaleText::toLatin1(std::string_view text) const {
    Latin1 result;
    result.bytes.reserve(text.size());
    auto take = [&result](char32_t code) {
        if (code <= 0xFF) {
            result.bytes += static_cast<char>(code);
        } else {
            result.bytes += '?';
            ++result.replaced;
        }
    };
    if (utf8()) {
        while (!text.empty()) {
            char32_t code = 0;
            std::size_t length = DecodeUtf8(text, code);
            if (length == 0) {
                code = static_cast<unsigned char>(text[0]);
                result.bytes += static_cast<char>(code);
                length = 1;
            } else {
                take(code);
            }
            text.remove_prefix(length);
        }
        return result;
    }
    const ThreadLocale scoped(locale_);
    std::mbstate_t state{};
    while (!text.empty()) {
        wchar_t wide = 0;
        std::size_t length = std::mbrtowc(&wide, text.data(), text.size(), &state);
        if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) {
            state = std::mbstate_t{};
            result.bytes += text[0];
            length = 1;
        } else {
            take(static_cast<char32_t>(wide));
            length = length == 0 ? 1 : length;  // the NUL character
        }
        text.remove_prefix(length);
    }
    return result;
}

std::string LocaleText::fromLatin1(std::string_view latin1) const {
    std::string out;
    out.reserve(latin1.size());
    if (utf8()) {
        for (const char c : latin1)
            AppendUtf8(out, static_cast<unsigned char>(c));
        return out;
    }
    const ThreadLocale scoped(locale_);
    std::mbstate_t state{};
    std::array<char, MB_LEN_MAX> piece{};
    for (const char c : latin1) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x80) {
            out += c;
            continue;
        }
        const std::size_t length = std::wcrtomb(piece.data(), static_cast<wchar_t>(code), &state);
        if (length == static_cast<std::size_t>(-1)) {
            state = std::mbstate_t{};
            out += '?';
        } else {
            out.append(piece.data(), length);
        }
    }
    return out;
}

}  // namespace quelt
