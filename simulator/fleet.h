#pragma once
// Many scales in one process and one event loop: "quelt fleet FILE". Each scale is a scale session
// of its own (session/scale_session.h) with its own line, engine, faults and counts, as
// "quelt scale" with the same options would run it; they share only the event loop and one
// schedule of wake-ups (session/shared_wakes.h), so one scale's flood, hang-up or lost line never
// holds another up. A scale that ends (an "end" step, a lost line) ends alone; the fleet ends when
// none is left, or at a stop signal, which ends every scale as "quelt scale" ends.

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scale/script.h"
#include "session/scale_session.h"
#include "session/shared_wakes.h"
#include "simulator/fleet_file.h"

namespace quelt {

// A scale of the fleet file with its script read and checked.
struct FleetEntry {
    FleetScale scale;
    std::vector<scale::TimedStep> script;
    std::string scriptText;  // to tell a changed script on a reload
};

struct FleetLoad {
    std::vector<FleetEntry> entries;
    std::string error;  // why the file is refused: "fleet.txt: line 3: ..."; empty when read
    int stoppedBy = 0;  // a stop signal that came while a pipe's writer was awaited
    bool failed() const { return !error.empty() || stoppedBy != 0; }
};

// Reads the fleet file at `path` and every script it names, and checks them all; opens nothing.
FleetLoad LoadFleet(const std::string& path);

class Fleet : public QObject {
public:
    using Messages = std::function<void(const std::string& text)>;

    // `verbose`: every scale as with --verbose. `say` takes each message without the program's
    // name; a scale's begin with its name.
    Fleet(std::string path, bool verbose, Messages say);
    ~Fleet() override;

    // Starts every scale, all counting from this moment.
    void start(std::vector<FleetEntry> entries);
    // A control line: "NAME step" for one scale, "* step" for every scale that runs.
    void control(const std::string& line, int number);
    void controlRefused(int number, const std::string& reason);
    void controlEnded(const std::string& error);
    // Reads the file again: scales added start, scales removed end, scales changed (their options
    // or their script) and scales that had ended start afresh; the others run on untouched. A file
    // that is refused changes nothing.
    void reload();
    // Ends every scale at a stop; a second stop ends them at once.
    void stop(const std::string& why);

    // Raised once, from the event loop: 0, or 1 when a scale's line could not be opened or was lost.
    std::function<void(int status)> onDone;

    std::size_t running() const;

private:
    struct Member {
        FleetEntry entry;
        std::unique_ptr<ScaleSession> session;
        bool ended = false;
        bool leaving = false;  // removed or changed by a reload: goes once it has ended
    };

    void launch(Member& member, ScaleSession::Clock::time_point origin);
    void ended(Member& member, int status);
    void leave(Member& member, const std::string& why);
    void sweep();
    Member* find(const std::string& name) const;

    std::string path_;
    bool verbose_;
    Messages say_;
    SharedWakes wakes_;
    std::vector<std::unique_ptr<Member>> members_;
    std::vector<FleetEntry> waiting_;  // to start once the scales leaving have gone
    bool reloadAgain_ = false;         // a reload came while the last one's scales were leaving
    bool stopping_ = false;
    bool done_ = false;
    bool failed_ = false;
};

}  // namespace quelt
