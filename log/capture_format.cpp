#include "log/capture_format.h"

#include <charconv>

#include "encoding/iso_time.h"
#include "encoding/number_text.h"

namespace quelt {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::string_view kChunkComment =
    "# Each line below: the arrival time in microseconds from the start, then the bytes in hexadecimal.\n";
// How much of a refused word a message quotes.
constexpr std::size_t kQuoteBytes = 24;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The first word and what follows it, blanks before it removed.
std::pair<std::string_view, std::string_view> SplitWord(std::string_view text) {
    text = TrimBlanks(text);
    std::size_t end = 0;
    while (end < text.size() && !IsBlank(text[end])) {
        ++end;
    }
    return {text.substr(0, end), TrimBlanks(text.substr(end))};
}

std::string Quoted(std::string_view word) {
    std::string q = "'" + std::string(word.substr(0, kQuoteBytes));
    return q + (word.size() > kQuoteBytes ? "...'" : "'");
}

std::optional<std::int64_t> Micros(std::string_view word) {
    std::int64_t value = 0;
    if (word.empty() || word.size() > 16 || word.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::from_chars(word.data(), word.data() + word.size(), value);
    if (value > CaptureParser::kMaxMicros) {
        return std::nullopt;
    }
    return value;
}

// "BAUD,PARITY,DATABITS,STOPBITS" as the settings of any serial line write it: a rate without a
// leading zero, N, E or O, 5 to 8 data bits, 1 or 2 stop bits.
bool IsLineSettings(std::string_view text) {
    std::string_view fields[4];
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = text.find(',');
        if ((comma == std::string_view::npos) != (i == 3)) {
            return false;
        }
        fields[i] = text.substr(0, comma);
        text.remove_prefix(i == 3 ? text.size() : comma + 1);
    }
    const std::string_view baud = fields[0];
    return !baud.empty() && baud.size() <= 7 && baud.front() != '0' &&
           baud.find_first_not_of("0123456789") == std::string_view::npos &&
           (fields[1] == "N" || fields[1] == "E" || fields[1] == "O") && fields[2].size() == 1 &&
           fields[2][0] >= '5' && fields[2][0] <= '8' && (fields[3] == "1" || fields[3] == "2");
}

void AppendField(std::string& out, std::string_view key, std::string_view value) {
    if (value.empty()) {
        return;
    }
    out.append(key).push_back(' ');
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        out.push_back(u < 0x20 || u == 0x7F ? '?' : c);
    }
    out.push_back('\n');
}

}  // namespace

std::string CaptureError::Text() const {
    return line > 0 ? "line " + std::to_string(line) + ": " + message : message;
}

std::string CaptureHeaderText(const CaptureHeader& header) {
    std::string text(kCaptureMagic);
    text.append(" ").append(std::to_string(kCaptureVersion)).push_back('\n');
    AppendField(text, "line", header.line);
    AppendField(text, "start", header.start);
    AppendField(text, "by", header.by);
    text.append(kChunkComment);
    return text;
}

void AppendCaptureChunk(std::string& out, std::int64_t micros, std::string_view bytes) {
    char time[24];
    const auto [end, ec] = std::to_chars(time, time + sizeof time, micros);
    (void)ec;  // an int64 always fits
    const std::string_view stamp(time, static_cast<std::size_t>(end - time));
    while (!bytes.empty()) {
        const std::string_view piece = bytes.substr(0, kCaptureBytesPerLine);
        bytes.remove_prefix(piece.size());
        out.reserve(out.size() + stamp.size() + 3 * piece.size() + 1);
        out.append(stamp);
        for (const char c : piece) {
            const auto u = static_cast<unsigned char>(c);
            out.push_back(' ');
            out.push_back(kHexDigits[u >> 4]);
            out.push_back(kHexDigits[u & 0x0F]);
        }
        out.push_back('\n');
    }
}

std::string CaptureEndLine(std::int64_t micros) {
    return "end " + std::to_string(micros) + "\n";
}

void CaptureParser::feed(std::string_view text) {
    while (!error_ && !text.empty()) {
        const std::size_t eol = text.find('\n');
        const std::string_view piece = text.substr(0, eol);
        if (partial_.size() + piece.size() > kMaxLineBytes) {
            ++line_;
            refuse("a line longer than " + std::to_string(kMaxLineBytes) + " bytes");
            return;
        }
        if (eol == std::string_view::npos) {
            partial_.append(piece);
            return;
        }
        text.remove_prefix(eol + 1);
        if (partial_.empty()) {
            takeLine(piece);
        } else {
            partial_.append(piece);
            const std::string line = std::move(partial_);
            partial_.clear();
            takeLine(line);
        }
    }
}

CaptureParse CaptureParser::finish() {
    if (!error_ && !partial_.empty()) {
        ++line_;
        refuse("the last line has no end: the capture was cut off");
    }
    if (!error_ && line_ == 0) {
        line_ = 1;
        refuse("the file is empty, not a capture");
    }
    if (error_) {
        return {{}, error_};
    }
    return {std::move(capture_), std::nullopt};
}

void CaptureParser::refuse(std::string message) {
    if (!error_) {
        error_ = CaptureError{line_, std::move(message)};
        capture_ = {};
        partial_.clear();
    }
}

void CaptureParser::takeLine(std::string_view line) {
    ++line_;
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);  // a file written on a system that ends its lines with CR LF
    }
    if (line_ == 1) {
        const std::string wanted = std::string(kCaptureMagic) + " " + std::to_string(kCaptureVersion);
        const auto [magic, version] = SplitWord(line);
        if (magic != kCaptureMagic || version.empty() ||
            version.find_first_not_of("0123456789") != std::string_view::npos) {
            refuse("not a capture: the first line is not '" + wanted + "'");
        } else if (version != std::to_string(kCaptureVersion)) {
            refuse("capture format version " + std::string(version) + "; this program reads version " +
                   std::to_string(kCaptureVersion));
        }
        return;
    }
    const std::string_view content = TrimBlanks(line);
    if (content.empty() || content.front() == '#') {
        return;
    }
    const auto [word, rest] = SplitWord(content);
    if (word.front() >= '0' && word.front() <= '9') {
        takeChunk(word, rest);
    } else if (word == "end") {
        takeEnd(rest);
    } else if (word == "line" || word == "start" || word == "by") {
        takeHeader(word, rest);
    } else {
        refuse("not a chunk, a header line or a comment: " + Quoted(content));
    }
}

void CaptureParser::takeHeader(std::string_view key, std::string_view value) {
    if (pastHeader_) {
        refuse("'" + std::string(key) + "' belongs in the header, before the first chunk");
        return;
    }
    std::string* field = key == "line"    ? &capture_.header.line
                         : key == "start" ? &capture_.header.start
                                          : &capture_.header.by;
    if (!field->empty()) {
        refuse("a second '" + std::string(key) + "' line");
    } else if (key == "line" && !IsLineSettings(value)) {
        refuse("expected 'line BAUD,PARITY,DATABITS,STOPBITS' (such as 9600,E,7,1), not " + Quoted(value));
    } else if (key == "start" && !ParseIsoTime(value)) {
        refuse(
            "expected 'start' and an ISO 8601 time with its offset (such as 2024-03-07T09:05:03+01:00), "
            "not " +
            Quoted(value));
    } else if (value.empty()) {
        refuse("expected 'by' and what wrote the capture");
    } else {
        field->assign(value);
    }
}

void CaptureParser::takeChunk(std::string_view time, std::string_view rest) {
    pastHeader_ = true;
    if (capture_.endMicros) {
        refuse("a chunk after the end line");
        return;
    }
    const auto micros = Micros(time);
    if (!micros) {
        refuse("bad time " + Quoted(time) + " (whole microseconds, at most " + std::to_string(kMaxMicros) +
               ")");
        return;
    }
    if (!capture_.chunks.empty() && *micros < capture_.chunks.back().micros) {
        refuse("time " + std::string(time) + " is before the chunk above (" +
               std::to_string(capture_.chunks.back().micros) + ")");
        return;
    }
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        rest = TrimBlanks(rest.substr(0, hash));
    }
    if (rest.empty()) {
        refuse("a time without bytes");
        return;
    }
    std::string bytes;
    bytes.reserve(rest.size() / 2);
    while (!rest.empty()) {
        const auto [word, after] = SplitWord(rest);
        rest = after;
        if (word.find_first_not_of("0123456789ABCDEFabcdef") != std::string_view::npos) {
            refuse("bad hex " + Quoted(word));
            return;
        }
        if (word.size() % 2 != 0) {
            refuse("bad hex " + Quoted(word) + ": an odd number of digits, half a byte");
            return;
        }
        for (std::size_t i = 0; i < word.size(); i += 2) {
            bytes.push_back(static_cast<char>(HexValue(word[i]) << 4 | HexValue(word[i + 1])));
        }
    }
    // Chunks of one time written on several lines are one chunk.
    if (!capture_.chunks.empty() && capture_.chunks.back().micros == *micros) {
        capture_.chunks.back().bytes.append(bytes);
    } else {
        capture_.chunks.push_back({*micros, std::move(bytes)});
        capture_.chunkLines.push_back(line_);
    }
}

void CaptureParser::takeEnd(std::string_view rest) {
    pastHeader_ = true;
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        rest = TrimBlanks(rest.substr(0, hash));
    }
    if (capture_.endMicros) {
        refuse("a second end line");
        return;
    }
    const auto micros = Micros(rest);
    if (!micros) {
        refuse("expected 'end MICROS', the run's length in whole microseconds");
        return;
    }
    if (!capture_.chunks.empty() && *micros < capture_.chunks.back().micros) {
        refuse("end " + std::string(rest) + " is before the chunk above (" +
               std::to_string(capture_.chunks.back().micros) + ")");
        return;
    }
    capture_.endMicros = micros;
    capture_.endLine = line_;
}

CaptureParse ParseCapture(std::string_view text) {
    CaptureParser parser;
    parser.feed(text);
    return parser.finish();
}

}  // namespace quelt
