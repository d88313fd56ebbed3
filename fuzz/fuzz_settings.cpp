// The settings text parser meets whatever text reaches it; the builder's output must survive it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "serial/line_settings.h"

namespace {

using quelt::fuzz::Check;

std::string Canonical(const quelt::LineSettings& s) {
    return std::to_string(s.baud) + ',' + s.parity + ',' + std::to_string(s.dataBits) + ',' +
           std::to_string(s.stopBits);
}

std::vector<std::string_view> ValuesOf(quelt::LineField field) {
    std::vector<std::string_view> values;
    for (const auto& item : quelt::kLineSettingItems) {
        if (item.field == field)
            values.push_back(item.value);
    }
    return values;
}

// Builds the settings text from the menu values that three input bytes choose and parses it back.
void CheckRoundTrip(const std::uint8_t* data, std::size_t size) {
    static const auto bauds = ValuesOf(quelt::LineField::Baud);
    static const auto parities = ValuesOf(quelt::LineField::Parity);
    static const auto databits = ValuesOf(quelt::LineField::Databits);
    auto pick = [&](const std::vector<std::string_view>& values, std::size_t at) {
        return values[at < size ? data[at] % values.size() : 0];
    };
    const std::string_view baud = pick(bauds, 0);
    const std::string_view parity = pick(parities, 1);
    const std::string_view bits = pick(databits, 2);

    const std::string built = quelt::BuildSettings(baud, parity, bits);
    const auto parsed = quelt::ParseSettings(built);
    Check(parsed.has_value(), "ParseSettings accepts every text BuildSettings makes of menu values");
    Check(std::to_string(parsed->baud) == baud && std::string(1, parsed->parity) == parity &&
              std::to_string(parsed->dataBits) == bits && parsed->stopBits == 1,
          "ParseSettings(BuildSettings(fields)) gives back the fields and one stop bit");
    Check(Canonical(*parsed) == built, "the built text is the canonical text of what it parses to");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = quelt::fuzz::AsText(data, size);
    if (const auto parsed = quelt::ParseSettings(text)) {
        Check(parsed->baud > 0, "an accepted baud rate is positive");
        Check(parsed->parity == 'N' || parsed->parity == 'E' || parsed->parity == 'O',
              "an accepted parity is N, E or O");
        Check(parsed->dataBits == 7 || parsed->dataBits == 8, "accepted data bits are 7 or 8");
        Check(parsed->stopBits == 1, "an accepted text ends in one stop bit");
        Check(Canonical(*parsed) == text, "an accepted text re-formats to the same canonical text");
    }
    CheckRoundTrip(data, size);
    return 0;
}
