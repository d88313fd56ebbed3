#include "encoding/reading_text.h"

#include <cstdio>
#include <optional>

namespace quelt {

namespace {

std::string Seconds(ReadTime at, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, static_cast<double>(at.count()) / 1e6);
    return text;
}

std::string TimeOf(const DecodeEvent& e, const ReadingLineOptions& o) {
    WallTime t = o.start;
    t.utcMicros += e.at.count();
    return IsoTime(t, 3);
}

// A text a person reads: a byte outside printable ASCII as \xHH.
std::string Shown(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7E || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string Json(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (b < 0x20 || b > 0x7E) {
            // One byte one character: Latin-1, as every text of the line.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04X", b);
            out += hex;
        } else {
            out.push_back(c);
        }
    }
    return out + "\"";
}

std::string Csv(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    return out + "\"";
}

std::string Flag(const std::optional<bool>& flag, std::string_view none) {
    if (!flag)
        return std::string(none);
    return *flag ? "true" : "false";
}

std::optional<bool> NetOf(Basis basis) {
    if (basis == Basis::kUnknown)
        return std::nullopt;
    return basis == Basis::kNet;
}

std::optional<bool> ChecksumOf(ChecksumResult checksum) {
    if (checksum == ChecksumResult::kNone)
        return std::nullopt;
    return checksum == ChecksumResult::kGood;
}

std::string TextLine(const DecodeEvent& e, const ReadingLineOptions& o) {
    const FrameReading& r = e.reading;
    std::string line = TimeOf(e, o) + " " + Seconds(e.at, 3);
    if (r.text.empty())
        line += " -";
    else if (r.weight)
        line += " " + r.text;
    else
        line += " \"" + Shown(r.text) + "\"";
    if (!r.unit.empty())
        line += " " + Shown(r.unit);
    if (r.basis != Basis::kUnknown)
        line += r.basis == Basis::kNet ? " net" : " gross";
    if (r.stable)
        line += *r.stable ? " stable" : " motion";
    if (r.zero.value_or(false))
        line += " zero";
    if (r.over.value_or(false))
        line += " over";
    if (r.under.value_or(false))
        line += " under";
    if (r.checksum != ChecksumResult::kNone)
        line += r.checksum == ChecksumResult::kGood ? " checksum good" : " checksum BAD";
    if (r.tare)
        line += " tare " + WeightText(*r.tare, r.decimals);
    if (!r.stamp.empty())
        line += " at " + Shown(r.stamp);
    if (o.raw)
        line += " raw " + HexBytes(e.bytes);
    return line + "\n";
}

std::string CsvLine(const DecodeEvent& e, const ReadingLineOptions& o) {
    const FrameReading& r = e.reading;
    std::string line = TimeOf(e, o) + "," + Seconds(e.at, 6) + ",";
    if (r.weight)
        line += WeightText(*r.weight, r.decimals);
    line += "," + (r.text.empty() ? std::string() : Csv(r.text)) + "," + r.unit + ",";
    line += Flag(NetOf(r.basis), "") + "," + Flag(r.stable, "") + "," + Flag(r.zero, "") + "," +
            Flag(r.over, "") + "," + Flag(r.under, "") + "," + Flag(ChecksumOf(r.checksum), "");
    if (o.raw)
        line += "," + HexBytes(e.bytes);
    return line + "\n";
}

std::string JsonLine(const DecodeEvent& e, const ReadingLineOptions& o) {
    const FrameReading& r = e.reading;
    std::string line = "{\"time\":" + Json(TimeOf(e, o)) + ",\"elapsed\":" + Seconds(e.at, 6);
    line += ",\"weight\":" + (r.weight ? WeightText(*r.weight, r.decimals) : std::string("null"));
    line += ",\"text\":" + (r.text.empty() ? std::string("null") : Json(r.text));
    line += ",\"unit\":" + (r.unit.empty() ? std::string("null") : Json(r.unit));
    line += ",\"net\":" + Flag(NetOf(r.basis), "null");
    line += ",\"stable\":" + Flag(r.stable, "null");
    line += ",\"zero\":" + Flag(r.zero, "null");
    line += ",\"over\":" + Flag(r.over, "null");
    line += ",\"under\":" + Flag(r.under, "null");
    line += ",\"checksum\":" + Flag(ChecksumOf(r.checksum), "null");
    if (o.raw)
        line += ",\"raw\":" + Json(HexBytes(e.bytes));
    return line + "}\n";
}

}  // namespace

std::string HexBytes(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (!out.empty())
            out.push_back(' ');
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

std::string WeightText(double weight, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, weight);
    // "-0.00" is a zero with a sign the frame did not mean.
    std::string out = text;
    if (out.starts_with('-') && out.find_first_not_of("-0.") == std::string::npos)
        out.erase(0, 1);
    return out;
}

std::string ReadingHeader(const ReadingLineOptions& options) {
    if (options.format != ReadingFormat::kCsv)
        return {};
    return std::string("time,elapsed,weight,text,unit,net,stable,zero,over,under,checksum") +
           (options.raw ? ",raw" : "") + "\n";
}

std::string ReadingLine(const DecodeEvent& reading, const ReadingLineOptions& options) {
    switch (options.format) {
        case ReadingFormat::kText:
            return TextLine(reading, options);
        case ReadingFormat::kCsv:
            return CsvLine(reading, options);
        case ReadingFormat::kJsonl:
            return JsonLine(reading, options);
    }
    return TextLine(reading, options);
}

}  // namespace quelt
