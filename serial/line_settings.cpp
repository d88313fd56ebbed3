#include "serial/line_settings.h"

#include <charconv>

namespace quelt {

std::string BuildSettings(std::string_view baud, std::string_view parity, std::string_view databits) {
    std::string text;
    text.reserve(baud.size() + parity.size() + databits.size() + 5);
    text.append(baud).append(1, ',').append(parity).append(1, ',').append(databits).append(",1");
    return text;
}

namespace {

// Fastest rate accepted; far above anything a scale line uses, low enough to fit every driver's type.
constexpr std::int32_t kMaxBaud = 4'000'000;

// A positive decimal number written the one way std::to_string writes it: digits only, no sign,
// no leading zero. Anything else is not a settings text.
std::optional<std::int32_t> ParseBaud(std::string_view text) {
    if (text.empty() || text.size() > 7 || text.front() == '0')
        return std::nullopt;
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value <= 0 || value > kMaxBaud)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<LineSettings> ParseSettings(std::string_view text) {
    std::string_view fields[4];
    for (int i = 0; i < 4; ++i) {
        const auto comma = text.find(',');
        if ((comma == std::string_view::npos) != (i == 3))
            return std::nullopt;
        fields[i] = text.substr(0, comma);
        text.remove_prefix(i == 3 ? text.size() : comma + 1);
    }
    const auto baud = ParseBaud(fields[0]);
    if (!baud)
        return std::nullopt;
    if (fields[1] != "N" && fields[1] != "E" && fields[1] != "O")
        return std::nullopt;
    if (fields[2] != "7" && fields[2] != "8")
        return std::nullopt;
    if (fields[3] != "1")
        return std::nullopt;
    return LineSettings{*baud, fields[1][0], fields[2][0] - '0', 1};
}

int BitsPerChar(const LineSettings& line) {
    return 1 + line.dataBits + (line.parity == 'N' ? 0 : 1) + line.stopBits;
}

double CharsPerSecond(const LineSettings& line) {
    return static_cast<double>(line.baud) / BitsPerChar(line);
}

}  // namespace quelt
