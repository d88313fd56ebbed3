#include "ui/scale_traffic.h"

#include <cstdio>

#include "encoding/control_names.h"

namespace quelt {

namespace {

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// A command longer than this is a new entry: the scale drops such commands anyway.
constexpr std::size_t kMaxEntryBytes = scale::kMaxCommand + 2;

}  // namespace

TrafficEntry& ScaleTraffic::add(scale::Millis at, TrafficSource source) {
    if (entries_.size() == max_) {
        entries_.pop_front();
    }
    TrafficEntry& entry = entries_.emplace_back();
    entry.serial = nextSerial_++;
    entry.at = at;
    entry.lastAt = at;
    entry.source = source;
    hostOpen_ = false;
    ++revision_;
    return entry;
}

// Whether `c` begins a new command after the bytes of the host's entry so far.
bool ScaleTraffic::startsCommand(char c) const {
    const std::string& so = entries_.back().bytes;
    if (so.size() >= kMaxEntryBytes) {
        return true;
    }
    switch (protocol_) {
        case scale::Protocol::kSics:
            // A command ends with CR, LF or both.
            return !IsLineEnd(c) && IsLineEnd(so.back());
        case scale::Protocol::kSma:
            // A request opens with LF and ends with CR; a lone ESC is one of its own.
            return c == '\n' || c == '\x1b' || so.back() == '\r' || so.back() == '\x1b';
        case scale::Protocol::kToledo:
        case scale::Protocol::kNci:
        case scale::Protocol::kToledo8217:
            // One character a command; line ends go with the command before them.
            return !IsLineEnd(c) && so.find_first_not_of("\r\n") != std::string::npos;
    }
    return false;
}

// The line carries the host's bytes at its pace, so the scale may answer a command at its CR before
// the LF after it has arrived: a line end that comes after the reply still ends the command before
// it, and goes with it rather than standing alone as a command of its own.
TrafficEntry* ScaleTraffic::lineEndsCommand(char c) {
    // An SMA request opens with LF.
    if (!IsLineEnd(c) || !lastHost_ || (protocol_ == scale::Protocol::kSma && c == '\n'))
        return nullptr;
    const std::uint64_t first = nextSerial_ - entries_.size();
    if (*lastHost_ < first)
        return nullptr;
    TrafficEntry& command = entries_[static_cast<std::size_t>(*lastHost_ - first)];
    if (command.bytes.size() >= kMaxEntryBytes)
        return nullptr;
    // Only what completes its end: a first line end, or the LF of a CR LF.
    const std::size_t ends = command.bytes.size() - 1 - command.bytes.find_last_not_of("\r\n");
    const bool completes = ends == 0 || (ends == 1 && command.bytes.back() == '\r' && c == '\n');
    return completes ? &command : nullptr;
}

void ScaleTraffic::host(scale::Millis at, std::string_view bytes) {
    for (const char c : bytes) {
        if (!hostOpen_) {
            if (TrafficEntry* command = lineEndsCommand(c)) {
                command->bytes.push_back(c);
                continue;
            }
        }
        if (!hostOpen_ || startsCommand(c)) {
            lastHost_ = add(at, TrafficSource::kHost).serial;
            hostOpen_ = true;
        }
        entries_.back().bytes.push_back(c);
        entries_.back().lastAt = at;
    }
    ++revision_;
}

void ScaleTraffic::sent(scale::Millis at, std::string_view bytes, scale::PieceKind kind, bool skipped) {
    if (!everyFrame_ && kind == scale::PieceKind::kFrame && !entries_.empty()) {
        TrafficEntry& last = entries_.back();
        if (last.source == TrafficSource::kScale && last.kind == kind && last.skipped == skipped) {
            ++last.count;
            last.lastAt = at;
            last.bytes.assign(bytes);
            hostOpen_ = false;
            ++revision_;
            return;
        }
    }
    TrafficEntry& entry = add(at, TrafficSource::kScale);
    entry.kind = kind;
    entry.skipped = skipped;
    entry.bytes.assign(bytes);
}

void ScaleTraffic::note(scale::Millis at, std::string text) {
    add(at, TrafficSource::kNote).bytes = std::move(text);
}

void ScaleTraffic::clear() {
    entries_.clear();
    hostOpen_ = false;
    lastHost_.reset();
    ++revision_;
}

std::string TrafficBytesText(std::string_view bytes, bool hexadecimal) {
    std::string text;
    char code[8];
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (hexadecimal) {
            std::snprintf(code, sizeof code, text.empty() ? "%02X" : " %02X", c);
            text += code;
        } else if (const std::string_view name = ControlNameOf(c); !name.empty()) {
            text += '<';
            text += name;
            text += '>';
        } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            std::snprintf(code, sizeof code, "<%02X>", c);
            text += code;
        } else {
            text += byte;
        }
    }
    return text;
}

std::string TrafficSourceText(const TrafficEntry& entry) {
    switch (entry.source) {
        case TrafficSource::kHost:
            return "host";
        case TrafficSource::kNote:
            return "";
        case TrafficSource::kScale:
            break;
    }
    if (entry.skipped) {
        return "skipped";
    }
    switch (entry.kind) {
        case scale::PieceKind::kReply:
            return "scale";
        case scale::PieceKind::kFrame:
            return "frame";
        case scale::PieceKind::kGarbage:
            return "garbage";
    }
    return "scale";
}

std::string TrafficText(const TrafficEntry& entry, bool hexadecimal) {
    if (entry.source == TrafficSource::kNote) {
        return entry.bytes;
    }
    std::string text = TrafficBytesText(entry.bytes, hexadecimal);
    if (entry.count > 1) {
        text += "  (" + std::to_string(entry.count) + " frames, the last at " +
                std::to_string(entry.lastAt.count()) + " ms)";
    }
    return text;
}

std::string TrafficLine(const TrafficEntry& entry, bool hexadecimal) {
    return std::to_string(entry.at.count()) + " ms\t" + TrafficSourceText(entry) + "\t" +
           TrafficText(entry, hexadecimal);
}

}  // namespace quelt
