#include "ui/script_loader.h"

#include <QSocketNotifier>

#include "session/script_reader.h"

namespace quelt {

namespace {

// Reads a turn of the event loop takes at most, so that a file that never ends (and is refused
// only at 1 MiB) does not hold the window for all of it at once.
constexpr int kReadsPerTurn = 16;

}  // namespace

ScriptLoader::ScriptLoader(QObject* parent) : QObject(parent) {}

ScriptLoader::~ScriptLoader() = default;

void ScriptLoader::load(const std::string& path) {
    cancel();
    path_ = path;
    reader_ = std::make_unique<ScriptReader>(path);
    if (reader_->state() == ScriptReader::State::Failed) {
        // Told from the event loop, as every other outcome is.
        notifier_.reset();
        QMetaObject::invokeMethod(
            this, [this] { readSome(); }, Qt::QueuedConnection);
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(reader_->fd(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readSome(); });
}

void ScriptLoader::cancel() {
    if (notifier_) {
        // Maybe from inside its own signal: the notifier goes once the event loop is back.
        notifier_->setEnabled(false);
        notifier_.release()->deleteLater();
    }
    reader_.reset();
}

void ScriptLoader::readSome() {
    if (!reader_) {
        return;
    }
    ScriptReader::State state = reader_->state();
    for (int reads = 0; reads < kReadsPerTurn && state != ScriptReader::State::Failed; ++reads) {
        state = reader_->readSome();
        if (state != ScriptReader::State::Again) {
            break;
        }
    }
    if (state == ScriptReader::State::Wait || state == ScriptReader::State::Again) {
        return;  // the rest when the descriptor has more
    }
    const std::string reason = reader_->reason();
    const std::string text = reader_->text();
    cancel();
    if (state == ScriptReader::State::Failed) {
        if (onRefused) {
            onRefused("Cannot read the script " + path_ + ": " + reason);
        }
        return;
    }
    scale::ScriptParse parsed = scale::ParseScript(text);
    if (parsed.error) {
        if (onRefused) {
            onRefused(path_ + ": " + parsed.error->Text());
        }
        return;
    }
    if (onLoaded) {
        onLoaded(std::move(parsed.steps));
    }
}

}  // namespace quelt
