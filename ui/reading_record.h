#pragma once
// What the reader window keeps of a run: the events of the decoder counted for the statistics (the
// same counts `quelt read` sums up), the last reading for the display, the readings of the table
// (the last kTableRows, which Save as CSV writes) and the points of the plot (the last
// kPlotKept of time). Plain data, no Qt: the window hands it the events and shows what the change
// says moved.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "encoding/frame_decoder.h"
#include "encoding/reading_stats.h"
#include "encoding/reading_text.h"

namespace quelt {

struct PlotPoint {
    ReadTime at{0};
    double weight = 0;
    bool motion = false;  // the frame said it is not stable
    bool net = false;     // the frame said the weight is net
};

class ReadingRecord {
public:
    // Ten thousand rows: a quarter of an hour of ten readings a second, and a table that scrolls
    // without a wait.
    static constexpr std::size_t kTableRows = 10'000;
    // The plot's widest span; older points go.
    static constexpr ReadTime kPlotKept = std::chrono::minutes(10);

    // What one Take changed, for the views to repaint that much.
    struct Change {
        std::size_t rowsAdded = 0;    // at the end of rows()
        std::size_t rowsDropped = 0;  // from the front of rows(), before the rows were added
        std::size_t pointsAdded = 0;
        std::size_t pointsDropped = 0;
        bool statsChanged = false;
    };

    Change Take(const std::vector<DecodeEvent>& events);
    void Clear();

    const ReadingStats& stats() const { return stats_; }
    const std::deque<DecodeEvent>& rows() const { return rows_; }
    const std::deque<PlotPoint>& points() const { return points_; }
    // The last reading, for the display; none before the first.
    const std::optional<FrameReading>& last() const { return last_; }
    // The last bytes that belonged to no frame, and the last cut frame's note, as they came.
    const std::string& lastUnframed() const { return lastUnframed_; }
    const std::string& lastCut() const { return lastCut_; }

    // The rows as `quelt read --format csv` writes them: its header, then a line a reading.
    std::string Csv(const ReadingLineOptions& options) const;

private:
    ReadingStats stats_;
    std::deque<DecodeEvent> rows_;
    std::deque<PlotPoint> points_;
    std::optional<FrameReading> last_;
    std::string lastUnframed_;
    std::string lastCut_;
};

}  // namespace quelt
