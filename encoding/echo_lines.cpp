#include "encoding/echo_lines.h"

#include <algorithm>
#include <cstdio>

#include "encoding/views.h"

namespace quelt {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHex(std::string& out, std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (i > 0) {
            out.push_back(' ');
        }
        out.push_back(kHexDigits[c >> 4]);
        out.push_back(kHexDigits[c & 0x0F]);
    }
}

void AppendSeconds(std::string& out, std::int64_t micros) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(micros / 1'000'000),
                                static_cast<long long>(micros / 1000 % 1000));
    out.append(text, static_cast<std::size_t>(n));
}

}  // namespace

EchoLines::EchoLines(EchoOptions options)
    : options_(options),
      limit_(options.split.kind == EchoSplit::Kind::kEvery
                 ? std::clamp<std::size_t>(options.split.every, 1, kMaxFrameBytes)
                 : kMaxFrameBytes) {
    frame_.reserve(limit_);
}

void EchoLines::add(std::string_view bytes, std::int64_t micros, std::string& out) {
    const char end = options_.split.kind == EchoSplit::Kind::kCr ? '\r' : '\n';
    const bool byCount = options_.split.kind == EchoSplit::Kind::kEvery;
    while (!bytes.empty()) {
        if (frame_.empty()) {
            frameMicros_ = micros;
        }
        // The frame takes bytes up to its end, or up to its limit.
        std::size_t take = std::min(bytes.size(), limit_ - frame_.size());
        bool ends = frame_.size() + take == limit_;
        if (!byCount) {
            if (const std::size_t at = bytes.substr(0, take).find(end); at != std::string_view::npos) {
                take = at + 1;
                ends = true;
            }
        }
        frame_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (ends) {
            putLine(out);
        }
    }
}

void EchoLines::flush(std::string& out) {
    if (!frame_.empty()) {
        putLine(out);
    }
}

void EchoLines::putLine(std::string& out) {
    switch (options_.stamp) {
        case EchoStamp::kNone:
            break;
        case EchoStamp::kIso:
            out.append(
                IsoTime(WallTime{options_.start.utcMicros + frameMicros_, options_.start.offsetSeconds}, 3));
            out.push_back(' ');
            break;
        case EchoStamp::kRelative:
            AppendSeconds(out, frameMicros_);
            out.push_back(' ');
            break;
    }
    switch (options_.style) {
        case EchoStyle::kHex:
            AppendHex(out, frame_);
            break;
        case EchoStyle::kAscii:
            AppendTerminalAsciiView(out, frame_);
            break;
        case EchoStyle::kDecimal:
            AppendDecimalView(out, frame_);
            break;
    }
    out.push_back('\n');
    frame_.clear();
}

}  // namespace quelt
