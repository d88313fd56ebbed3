#pragma once
// The weight of a send run while a script and control lines move it ("quelt send --script FILE",
// "--control"): before every stream, the text the weight box would hold at that moment of the run,
// or the run's end once a step says "end". Control lines take the words of the script without a
// time; a refused one is told with its number and ignored, as "quelt scale --control" does.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "scale/send_weights.h"

namespace quelt {

class SendScript {
public:
    // `say` prints one line on standard error; `verbose` names every control line taken.
    SendScript(scale::SendWeightConfig config, std::vector<scale::TimedStep> script, bool verbose,
               std::function<void(const std::string&)> say);

    // The weight box's text for a stream composed `ms` after Send; none once the run is to end.
    std::optional<std::string> weightAt(std::int64_t ms);

    // A control line (numbered from 1 in its input), taking effect `ms` after Send.
    void control(const std::string& line, int number, std::int64_t ms);
    // A control line the input refused before it was read (too long, a NUL byte).
    void controlRefused(int number, const std::string& reason);
    // The control input ended; `error` names a read error. The run goes on.
    void controlEnded(const std::string& error);

    // Raised when a control line says "end": the run ends now, not at the next stream.
    std::function<void()> onEnd;

private:
    scale::SendWeights weights_;
    bool verbose_;
    std::function<void(const std::string&)> say_;
    bool ended_ = false;
};

}  // namespace quelt
