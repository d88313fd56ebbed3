#pragma once
// What went over the scale's line, for the scale window's traffic list: every command of the host
// and every reply, frame and burst of garbage of the scale, each with its time, and the session's
// own messages between them. Frames sent at the rate run together into one entry with a count
// unless every frame is asked for. The newest kMaxEntries entries are kept, so that memory stays
// flat however long a run goes. Plain code: the list widget shows it (ui/traffic_model.h).

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "scale/engine.h"

namespace quelt {

enum class TrafficSource { kHost, kScale, kNote };

struct TrafficEntry {
    std::uint64_t serial = 0;  // counts every entry ever added, from 0
    scale::Millis at{0};       // since the run's start
    scale::Millis lastAt{0};   // the last frame of a run of frames; `at` otherwise
    TrafficSource source = TrafficSource::kHost;
    scale::PieceKind kind = scale::PieceKind::kReply;
    bool skipped = false;     // not sent: the line was behind
    std::int64_t count = 1;   // frames in the entry
    std::string bytes;        // the bytes, or the text of a note
    std::string description;  // the bytes in words, where the protocol's row tells them
};

class ScaleTraffic {
public:
    static constexpr std::size_t kMaxEntries = 10'000;

    explicit ScaleTraffic(std::size_t maxEntries = kMaxEntries);

    // How the host's bytes split into commands, as the protocol's row frames them: one entry a
    // command, with the line ends after it.
    void setProtocol(scale::Protocol protocol);
    // Frames at the rate: one entry each, or (the default) a run of them as one entry.
    void setEveryFrame(bool every) { everyFrame_ = every; }
    bool everyFrame() const { return everyFrame_; }

    void host(scale::Millis at, std::string_view bytes);
    void sent(scale::Millis at, std::string_view bytes, scale::PieceKind kind, bool skipped);
    void note(scale::Millis at, std::string text);
    void clear();

    const std::deque<TrafficEntry>& entries() const { return entries_; }
    // The serial the next entry gets: entries() holds [nextSerial() - size, nextSerial()).
    std::uint64_t nextSerial() const { return nextSerial_; }
    // Bumped on every change, also when the last entry grows.
    std::uint64_t revision() const { return revision_; }

private:
    TrafficEntry& add(scale::Millis at, TrafficSource source);
    bool startsCommand(char c, scale::Millis at);
    TrafficEntry* lineEndsCommand(char c);
    void describe(TrafficEntry& entry) const;

    std::size_t max_;
    std::unique_ptr<scale::TrafficFraming> framing_;
    std::string (*describe_)(std::string_view bytes, bool fromHost) = nullptr;
    bool everyFrame_ = false;
    std::deque<TrafficEntry> entries_;
    std::uint64_t nextSerial_ = 0;
    std::uint64_t revision_ = 0;
    bool hostOpen_ = false;                  // the last entry is a command of the host that may go on
    std::optional<std::uint64_t> lastHost_;  // the serial of the host's last command
};

// The bytes as the list shows them: printable characters as they are, the named control
// characters as "<CR>", any other as its code "<1B>"; or, in hexadecimal, "53 49 0D 0A".
std::string TrafficBytesText(std::string_view bytes, bool hexadecimal);
// "host", "scale", "frame", "garbage", "skipped", or "" for a note.
std::string TrafficSourceText(const TrafficEntry& entry);
// The entry's bytes (or note), with the count of a run of frames and when its last came, and what
// they say in words where the protocol tells it.
std::string TrafficText(const TrafficEntry& entry, bool hexadecimal);
// One line of the list as Copy and Save write it: "1234 ms<TAB>host<TAB>SI<CR><LF>".
std::string TrafficLine(const TrafficEntry& entry, bool hexadecimal);

}  // namespace quelt
