// The capture file and the echo meet whatever a file or a line holds: the capture parser on any text
// and in any pieces, the writer's lines read back, and the echo's lines of any bytes in any pieces.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/echo_lines.h"
#include "fuzz_check.h"
#include "log/capture_format.h"

namespace {

using quelt::fuzz::Check;
using namespace quelt;

std::size_t LineCount(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) +
           (text.empty() || text.back() == '\n' ? 0 : 1);
}

bool SameCapture(const CaptureParse& a, const CaptureParse& b) {
    if (a.error || b.error)
        return a.error && b.error && a.error->line == b.error->line && a.error->message == b.error->message;
    return a.capture.chunks == b.capture.chunks && a.capture.endMicros == b.capture.endMicros &&
           a.capture.header.line == b.capture.header.line &&
           a.capture.header.start == b.capture.header.start && a.capture.header.by == b.capture.header.by;
}

// The header as the writer puts it: control characters become "?".
std::string Written(std::string_view value) {
    std::string out(value);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            c = '?';
    }
    return out;
}

std::string WriteBack(const Capture& capture) {
    std::string text = CaptureHeaderText(capture.header);
    for (const TimedChunk& chunk : capture.chunks)
        AppendCaptureChunk(text, chunk.micros, chunk.bytes);
    if (capture.endMicros)
        text += CaptureEndLine(*capture.endMicros);
    return text;
}

void CheckParser(std::string_view text, std::size_t cut) {
    const CaptureParse whole = ParseCapture(text);
    CaptureParser parser;
    parser.feed(text.substr(0, cut));
    parser.feed(text.substr(cut));
    Check(SameCapture(parser.finish(), whole), "a capture read in two pieces reads as the whole");
    if (whole.error) {
        Check(whole.capture.chunks.empty() && !whole.capture.endMicros, "a refused capture has nothing");
        Check(whole.error->line >= 1 &&
                  static_cast<std::size_t>(whole.error->line) <= std::max<std::size_t>(1, LineCount(text)),
              "a refusal names a line of the file");
        return;
    }
    const std::vector<TimedChunk>& chunks = whole.capture.chunks;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        Check(!chunks[i].bytes.empty(), "no chunk is empty");
        Check(i == 0 || chunks[i - 1].micros < chunks[i].micros,
              "times go forwards; equal times are one chunk");
    }
    Check(!whole.capture.endMicros || chunks.empty() || *whole.capture.endMicros >= chunks.back().micros,
          "the end is not before the last chunk");
    Capture expected = whole.capture;
    expected.header = {Written(expected.header.line), Written(expected.header.start),
                       Written(expected.header.by)};
    Check(SameCapture(ParseCapture(WriteBack(whole.capture)), CaptureParse{expected, std::nullopt}),
          "an accepted capture written back reads the same");
}

// A capture made of the input: every chunk a time step and some bytes, written and read back whole.
void CheckWriteThenRead(std::string_view data) {
    Capture capture;
    capture.header = {"9600,E,7,1", "2024-03-07T09:05:03.123456+01:00", "quelt fuzz"};
    std::int64_t micros = 0;
    while (data.size() >= 2) {
        const auto step = static_cast<unsigned char>(data[0]);
        const std::size_t length =
            std::min<std::size_t>(data.size() - 2, static_cast<unsigned char>(data[1]) % 64);
        micros += step % 4 == 0 ? 0 : static_cast<std::int64_t>(step) * 997;
        const std::string bytes(data.substr(2, length));
        data.remove_prefix(2 + length);
        if (bytes.empty())
            continue;
        // Chunks of one time are one chunk.
        if (!capture.chunks.empty() && capture.chunks.back().micros == micros)
            capture.chunks.back().bytes += bytes;
        else
            capture.chunks.push_back({micros, bytes});
    }
    if (!data.empty())
        capture.endMicros = micros + static_cast<unsigned char>(data[0]);
    const CaptureParse read = ParseCapture(WriteBack(capture));
    Check(!read.error, "what the writer makes is a capture");
    Check(SameCapture(read, CaptureParse{capture, std::nullopt}), "write then read is the identity");
}

std::string Lines(EchoOptions options, std::string_view bytes, std::size_t cut, bool moreTimes) {
    EchoLines lines(options);
    std::string out;
    lines.add(bytes.substr(0, cut), 1000, out);
    lines.add(bytes.substr(cut), moreTimes ? 2000 : 1000, out);
    lines.flush(out);
    return out;
}

std::string Unhex(std::string_view lines) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] == ' ' || lines[i] == '\n')
            continue;
        const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
        bytes.push_back(static_cast<char>(digit(lines[i]) << 4 | digit(lines[i + 1])));
        ++i;
    }
    return bytes;
}

void CheckEcho(std::string_view bytes, unsigned char how, std::size_t cut) {
    EchoOptions options;
    options.style = static_cast<EchoStyle>(how % 3);
    options.split.kind = static_cast<EchoSplit::Kind>(how / 3 % 3);
    options.split.every = 1 + how % 17;
    options.stamp = static_cast<EchoStamp>(how / 9 % 3);
    options.start = WallTime{1709798703123456, 3600};

    std::string whole;
    EchoLines once(options);
    once.add(bytes, 1000, whole);
    once.flush(whole);
    // One time: however the bytes are cut, the same lines. Times differ only in the stamps.
    Check(Lines(options, bytes, cut, false) == whole, "an echo in pieces gives the lines of the whole");
    if (options.stamp == EchoStamp::kNone)
        Check(Lines(options, bytes, cut, true) == whole, "without stamps the times change no line");
    Check(whole.empty() || whole.back() == '\n', "every line ends");
    for (std::size_t at = 0; at < whole.size();) {
        const std::size_t end = whole.find('\n', at);
        // The widest line: a stamp, and the decimal view of a frame of the longest, "(255) " a byte.
        Check(end - at <= 30 + 6 * EchoLines::kMaxFrameBytes, "no line grows without bound");
        at = end + 1;
    }
    if (options.style == EchoStyle::kHex && options.stamp == EchoStamp::kNone)
        Check(Unhex(whole) == bytes, "the hex lines are the bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = quelt::fuzz::AsText(data, size);
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    CheckParser(text, cut);
    CheckWriteThenRead(text);
    CheckEcho(text.substr(std::min<std::size_t>(1, size)), size == 0 ? 0 : data[0], cut > 0 ? cut - 1 : 0);
    return 0;
}
