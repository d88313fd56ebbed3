#pragma once
// What a reading run saw, counted as it goes: readings and how evenly they came, bad checksums, cut
// frames, replies and unframed bytes, the time in motion and the weight range. A front end feeds
// every event of its decoder and shows the summary at the end (or all the while).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "encoding/frame_decoder.h"

namespace quelt {

class ReadingStats {
public:
    void Add(const DecodeEvent& event);

    std::int64_t readings() const { return readings_; }
    // Readings that carry a weight, a checksum that is not bad, and the weight in range.
    std::int64_t weighed() const { return weighed_; }
    std::int64_t goodChecksums() const { return goodChecksums_; }
    std::int64_t badChecksums() const { return badChecksums_; }
    std::int64_t replies() const { return replies_; }
    std::int64_t cutFrames() const { return cut_; }
    std::int64_t unframedBytes() const { return unframedBytes_; }
    // Readings a second between the first and the last; none before two readings.
    std::optional<double> rate() const;
    // The time between one reading and the next, at the 50th and 99th percentile and the longest;
    // none before two readings.
    struct Gaps {
        ReadTime p50, p99, max;
    };
    std::optional<Gaps> gaps() const;
    // From each reading in motion to the next reading.
    ReadTime inMotion() const { return inMotion_; }
    // The lowest and highest weight of the good readings, with the decimals and unit of the last.
    std::optional<double> lowest() const { return lowest_; }
    std::optional<double> highest() const { return highest_; }

    // The summary, one line each: "120 readings, 10.0 a second", then the gaps, then the rest.
    std::vector<std::string> Summary() const;

private:
    // Gaps are kept to the tenth of a millisecond: a few hundred counters, however long the run.
    static constexpr std::int64_t kGapStep = 100;  // microseconds

    std::int64_t readings_ = 0;
    std::int64_t weighed_ = 0;
    std::int64_t goodChecksums_ = 0;
    std::int64_t badChecksums_ = 0;
    std::int64_t replies_ = 0;
    std::int64_t cut_ = 0;
    std::int64_t unframedBytes_ = 0;
    std::optional<ReadTime> first_;
    std::optional<ReadTime> last_;
    bool lastInMotion_ = false;
    ReadTime inMotion_{0};
    std::map<std::int64_t, std::int64_t> gaps_;  // in kGapStep: how many
    ReadTime longestGap_{0};
    std::optional<double> lowest_;
    std::optional<double> highest_;
    int decimals_ = 0;
    std::string unit_;
};

}  // namespace quelt
