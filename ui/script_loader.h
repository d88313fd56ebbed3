#pragma once
// A scale script read for the scale window as `quelt scale --script` reads it (the same limits, the
// same messages), but in the event loop: a read whenever the file has something, so that a named
// pipe whose writer takes its time, or never comes, never holds the window up.

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scale/script.h"

class QSocketNotifier;

namespace quelt {

class ScriptReader;

class ScriptLoader : public QObject {
public:
    explicit ScriptLoader(QObject* parent = nullptr);
    ~ScriptLoader() override;

    // Starts reading `path` (the file system's bytes), in place of a read under way.
    void load(const std::string& path);
    // Drops a read under way; nothing is told.
    void cancel();
    bool loading() const { return reader_ != nullptr; }

    // The script read and accepted, with its steps.
    std::function<void(std::vector<scale::TimedStep> steps)> onLoaded;
    // Why not: "Cannot read the script PATH: REASON", or "PATH: line 3: unknown word 'wieght'".
    std::function<void(const std::string& message)> onRefused;

private:
    void readSome();

    std::string path_;
    std::unique_ptr<ScriptReader> reader_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace quelt
