#include "ui/scale_traffic.h"

#include <cstdio>

#include "encoding/control_names.h"
#include "scale/protocol_registry.h"

namespace quelt {

namespace {

using scale::IsLineEnd;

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

ScaleTraffic::ScaleTraffic(std::size_t maxEntries) : max_(maxEntries) {
    setProtocol(scale::Protocol::kSics);
}

void ScaleTraffic::setProtocol(scale::Protocol protocol) {
    framing_ = scale::RowOf(protocol).traffic();
    describe_ = scale::RowOf(protocol).describe;
}

void ScaleTraffic::describe(TrafficEntry& entry) const {
    if (describe_ != nullptr)
        entry.description = describe_(entry.bytes, entry.source == TrafficSource::kHost);
}

// Whether `c` begins a new command after the bytes of the host's entry so far.
bool ScaleTraffic::startsCommand(char c, scale::Millis at) {
    const std::string& so = entries_.back().bytes;
    return so.size() >= kMaxEntryBytes || framing_->StartsCommand(so, c, at);
}

// The line carries the host's bytes at its pace, so the scale may answer a command at its CR before
// the LF after it has arrived: a line end that comes after the reply still ends the command before
// it, and goes with it rather than standing alone as a command of its own.
TrafficEntry* ScaleTraffic::lineEndsCommand(char c) {
    if (!IsLineEnd(c) || !framing_->TrailsCommand(c) || !lastHost_)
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
        if (!hostOpen_ || startsCommand(c, at)) {
            if (hostOpen_)
                describe(entries_.back());
            lastHost_ = add(at, TrafficSource::kHost).serial;
            hostOpen_ = true;
        }
        entries_.back().bytes.push_back(c);
        entries_.back().lastAt = at;
    }
    if (hostOpen_)
        describe(entries_.back());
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
    describe(entry);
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
    if (!entry.description.empty())
        text += "  [" + entry.description + "]";
    return text;
}

std::string TrafficLine(const TrafficEntry& entry, bool hexadecimal) {
    return std::to_string(entry.at.count()) + " ms\t" + TrafficSourceText(entry) + "\t" +
           TrafficText(entry, hexadecimal);
}

}  // namespace quelt
