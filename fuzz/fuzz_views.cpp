// The two views of any stream, as a receive run shows bytes of every value arriving one by one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "control_name.h"
#include "encoding/views.h"
#include "fuzz_check.h"

namespace {

using quelt::fuzz::Check;

// Reads "(code) " groups back into bytes; false when the view is not made of such groups, each a
// code from 0 to 255 in decimal without leading zeros.
bool DecodeDecimalView(std::string_view view, std::string& bytes) {
    std::size_t i = 0;
    while (i < view.size()) {
        if (view[i++] != '(')
            return false;
        const std::size_t digitsStart = i;
        unsigned code = 0;
        while (i < view.size() && view[i] >= '0' && view[i] <= '9') {
            code = code * 10 + static_cast<unsigned>(view[i++] - '0');
            if (code > 255)
                return false;
        }
        const std::size_t digits = i - digitsStart;
        if (digits == 0 || (digits > 1 && view[digitsStart] == '0'))
            return false;
        if (view.substr(i, 2) != ") ")
            return false;
        i += 2;
        bytes.push_back(static_cast<char>(code));
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = quelt::fuzz::AsText(data, size);
    const std::string ascii = quelt::AsciiView(text);
    const std::string decimal = quelt::DecimalView(text);

    std::string asciiByChar;
    std::string decimalByChar;
    for (const char c : text) {
        quelt::AppendAsciiView(asciiByChar, static_cast<unsigned char>(c));
        quelt::AppendDecimalView(decimalByChar, static_cast<unsigned char>(c));
    }
    Check(asciiByChar == ascii, "AppendAsciiView char by char equals AsciiView");
    Check(decimalByChar == decimal, "AppendDecimalView char by char equals DecimalView");

    // The split point comes from the input, so every position gets tried.
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    const std::string_view head = text.substr(0, cut);
    const std::string_view tail = text.substr(cut);
    Check(quelt::AsciiView(head) + quelt::AsciiView(tail) == ascii,
          "AsciiView(a + b) == AsciiView(a) + AsciiView(b)");
    Check(quelt::DecimalView(head) + quelt::DecimalView(tail) == decimal,
          "DecimalView(a + b) == DecimalView(a) + DecimalView(b)");

    std::string decoded;
    Check(DecodeDecimalView(decimal, decoded) && decoded == text,
          "the decimal view reads back as the text, one '(code) ' group per byte");

    // Every named control character is written out as "<NAME> "; every other byte stays as it is.
    // With additivity above, this pins the view of every text down to the view of single bytes.
    if (size > 0) {
        const auto first = static_cast<unsigned char>(data[0]);
        const std::string_view name = quelt::fuzz::NameFromTable(first);
        const std::string expected =
            name.empty() ? std::string(1, static_cast<char>(first)) : "<" + std::string(name) + "> ";
        Check(quelt::AsciiView(text.substr(0, 1)) == expected,
              "the ASCII view of one byte is its name in brackets and a space, or the byte");
    }
    for (const char c : ascii) {
        Check(quelt::fuzz::NameFromTable(static_cast<unsigned char>(c)).empty(),
              "the ASCII view holds no named control character");
    }
    return 0;
}
