#pragma once
// Where a read run's events go: each reading as one line on standard output in the chosen format,
// replies, cut frames and unframed bytes as notes on standard error, everything counted for the
// summary. The same for a line and for a capture.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "encoding/reading_stats.h"
#include "encoding/reading_text.h"
#include "reader/read_options.h"

namespace quelt {

class ReadingSink {
public:
    // `say`: one line for standard error, without the program's name.
    ReadingSink(const ReadOptions& options, WallTime start, std::function<void(const std::string&)> say);

    // Shows and counts the events; true once --count readings are in, and what follows the last of
    // them is left alone.
    bool Take(const std::vector<DecodeEvent>& events);
    // Whether standard output took every line; false once a write failed.
    bool outputWorks() const { return outputWorks_; }

    const ReadingStats& stats() const { return stats_; }
    // The summary lines; `elapsed` is the run's length.
    std::vector<std::string> Summary(ReadTime elapsed) const;
    // The exit status of a run that ended as asked: 0 with readings, kNothingReadStatus without.
    int Status() const { return stats_.readings() > 0 ? 0 : kNothingReadStatus; }

private:
    void write(const std::string& text);

    ReadingLineOptions lines_;
    std::optional<std::int64_t> count_;
    std::function<void(const std::string&)> say_;
    ReadingStats stats_;
    bool outputWorks_ = true;
};

}  // namespace quelt
