#include "simulator/fleet.h"

#include <QMetaObject>
#include <algorithm>

#include "session/script_file.h"
#include "session/stop_signals.h"
#include "simulator/scale_run.h"

namespace quelt {

namespace {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FleetLoad LoadFleet(const std::string& path) {
    FleetLoad load;
    const ScriptFile file = ReadScriptFile(path);
    if (file.result == ScriptFile::Result::Stopped) {
        load.stoppedBy = file.signal;
        return load;
    }
    if (file.result == ScriptFile::Result::Failed) {
        load.error = "Cannot read the fleet file " + path + ": " + file.reason;
        return load;
    }
    FleetParse parsed = ParseFleetText(file.text, FolderOf(path));
    if (!parsed.error.empty()) {
        load.error = path + ": " + parsed.error;
        return load;
    }
    if (parsed.scales.empty()) {
        load.error = path + ": no scale in the file: one a line, its name and then its options";
        return load;
    }
    for (FleetScale& scale : parsed.scales) {
        FleetEntry entry;
        const std::string where = path + ": line " + std::to_string(scale.line) + ": " + scale.name + ": ";
        if (const std::string& script = scale.options.scriptPath; !script.empty()) {
            const ScriptFile steps = ReadScriptFile(script);
            if (steps.result == ScriptFile::Result::Stopped) {
                load.stoppedBy = steps.signal;
                return load;
            }
            if (steps.result == ScriptFile::Result::Failed) {
                load.error = where + "Cannot read the script " + script + ": " + steps.reason;
                return load;
            }
            scale::ScriptParse read = scale::ParseScript(steps.text, scale::StepWords::kScale);
            if (read.error) {
                load.error = where + script + ": " + read.error->Text();
                return load;
            }
            entry.script = std::move(read.steps);
            entry.scriptText = steps.text;
        }
        entry.scale = std::move(scale);
        load.entries.push_back(std::move(entry));
    }
    return load;
}

Fleet::Fleet(std::string path, bool verbose, Messages say)
    : path_(std::move(path)), verbose_(verbose), say_(std::move(say)), wakes_(this) {}

Fleet::~Fleet() {
    // The sessions go before the schedule their timers are in.
    members_.clear();
}

std::size_t Fleet::running() const {
    return static_cast<std::size_t>(std::count_if(members_.begin(), members_.end(),
                                                  [](const auto& m) { return m->session && !m->ended; }));
}

Fleet::Member* Fleet::find(const std::string& name) const {
    for (const auto& member : members_) {
        if (member->entry.scale.name == name)
            return member.get();
    }
    return nullptr;
}

void Fleet::start(std::vector<FleetEntry> entries) {
    const auto origin = ScaleSession::Clock::now();
    for (FleetEntry& entry : entries) {
        auto member = std::make_unique<Member>();
        member->entry = std::move(entry);
        Member& m = *member;
        members_.push_back(std::move(member));
        launch(m, origin);
    }
}

void Fleet::launch(Member& member, ScaleSession::Clock::time_point origin) {
    const FleetScale& scale = member.entry.scale;
    ScaleOptions options = scale.options;
    options.verbose = options.verbose || verbose_;
    const std::string prefix = scale.name + ": ";
    member.ended = false;
    member.session = std::make_unique<ScaleSession>(
        ScaleSessionSetupOf(options, member.entry.script), ScaleLineMaker(options), wakes_.timersFrom(origin),
        [this, prefix](const std::string& text) { say_(prefix + text); });
    member.session->onDone = [this, &member](int status) { ended(member, status); };
    member.session->start(origin);
}

void Fleet::ended(Member& member, int status) {
    member.ended = true;
    if (status != 0 && !member.leaving)
        failed_ = true;
    // Raised from the session's own queue: it goes on the fleet's next turn.
    QMetaObject::invokeMethod(
        this, [this] { sweep(); }, Qt::QueuedConnection);
}

void Fleet::leave(Member& member, const std::string& why) {
    member.leaving = true;
    if (member.session && !member.ended)
        member.session->stop(why);
    else
        QMetaObject::invokeMethod(
            this, [this] { sweep(); }, Qt::QueuedConnection);
}

void Fleet::sweep() {
    if (done_)
        return;
    // An ended scale lets its line go; one that left goes from the fleet.
    for (const auto& member : members_) {
        if (member->ended)
            member->session.reset();
    }
    std::erase_if(members_, [](const auto& m) { return m->leaving && m->ended; });
    const bool anyLeaving =
        std::any_of(members_.begin(), members_.end(), [](const auto& m) { return m->leaving; });
    if (!anyLeaving && !waiting_.empty() && !stopping_) {
        std::vector<FleetEntry> entries = std::move(waiting_);
        waiting_.clear();
        start(std::move(entries));
    }
    if (!anyLeaving && reloadAgain_ && !stopping_) {
        reloadAgain_ = false;
        reload();
        return;
    }
    if (running() == 0 && waiting_.empty() && !anyLeaving) {
        done_ = true;
        if (onDone)
            onDone(failed_ ? 1 : 0);
    }
}

void Fleet::reload() {
    if (stopping_ || done_)
        return;
    if (!waiting_.empty() ||
        std::any_of(members_.begin(), members_.end(), [](const auto& m) { return m->leaving; })) {
        reloadAgain_ = true;  // once the scales of the last reload have gone
        return;
    }
    FleetLoad load = LoadFleet(path_);
    if (load.stoppedBy != 0) {
        stop(StopSignalName(load.stoppedBy));
        return;
    }
    if (!load.error.empty()) {
        say_(load.error + "; the fleet runs on as it was");
        return;
    }
    std::size_t added = 0;
    std::size_t removed = 0;
    std::size_t changed = 0;
    std::size_t restarted = 0;
    for (const auto& member : members_) {
        const bool kept = std::any_of(load.entries.begin(), load.entries.end(), [&](const FleetEntry& e) {
            return e.scale.name == member->entry.scale.name;
        });
        if (!kept) {
            ++removed;
            leave(*member, "its removal from the fleet file");
        }
    }
    for (FleetEntry& entry : load.entries) {
        Member* member = find(entry.scale.name);
        if (member == nullptr) {
            ++added;
            waiting_.push_back(std::move(entry));
            continue;
        }
        const bool same =
            member->entry.scale.words == entry.scale.words && member->entry.scriptText == entry.scriptText;
        if (same && !member->ended) {
            member->entry.scale.line = entry.scale.line;
            continue;
        }
        ++(same ? restarted : changed);
        leave(*member, "a change in the fleet file");
        waiting_.push_back(std::move(entry));
    }
    const std::size_t kept = load.entries.size() - added - changed - restarted;
    say_("reloaded " + path_ + ": " + std::to_string(added) + " added, " + std::to_string(removed) +
         " removed, " + std::to_string(changed) + " changed, " + std::to_string(restarted) +
         " ended and started again, " + std::to_string(kept) + " running on");
    QMetaObject::invokeMethod(
        this, [this] { sweep(); }, Qt::QueuedConnection);
}

void Fleet::control(const std::string& line, int number) {
    if (stopping_ || done_)
        return;
    const std::size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string::npos || line[begin] == '#')
        return;
    const std::size_t end = std::min(line.find_first_of(" \t", begin), line.size());
    const std::string name = line.substr(begin, end - begin);
    const std::size_t stepAt = line.find_first_not_of(" \t", end);
    const std::string step = stepAt == std::string::npos ? std::string() : line.substr(stepAt);
    const std::string where = "control line " + std::to_string(number) + ": ";
    std::vector<Member*> targets;
    if (name == "*") {
        for (const auto& member : members_) {
            if (member->session && !member->ended && !member->leaving)
                targets.push_back(member.get());
        }
    } else if (Member* member = find(name); member == nullptr) {
        say_(where + "no scale is named " + name + " (ignored)");
        return;
    } else if (!member->session || member->ended || member->leaving) {
        say_(where + name + " has ended (ignored)");
        return;
    } else {
        targets.push_back(member);
    }
    // Checked once, so that a wrong step for every scale is told once.
    const scale::StepParse parsed = scale::ParseStep(step, number);
    if (parsed.error) {
        say_("control " + parsed.error->Text() + " (ignored)");
        return;
    }
    if (!parsed.step) {
        say_(where + "a step is needed after " + name + " (ignored)");
        return;
    }
    for (Member* member : targets)
        member->session->control(step, number);
}

void Fleet::controlRefused(int number, const std::string& reason) {
    if (!stopping_ && !done_)
        say_("control line " + std::to_string(number) + ": " + reason + " (ignored)");
}

void Fleet::controlEnded(const std::string& error) {
    if (!error.empty() && !done_)
        say_("Cannot read control lines from standard input: " + error + "; no more are read");
}

void Fleet::stop(const std::string& why) {
    if (done_)
        return;
    stopping_ = true;
    waiting_.clear();
    reloadAgain_ = false;
    for (const auto& member : members_) {
        if (member->session && !member->ended)
            member->session->stop(why);
    }
    QMetaObject::invokeMethod(
        this, [this] { sweep(); }, Qt::QueuedConnection);
}

}  // namespace quelt
