#include "log/view_spooler.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "encoding/views.h"

namespace quelt {

namespace {

// The bytes rendered at a time: the decimal view of a piece is up to six times its size.
constexpr std::size_t kRenderPiece = 64 * 1024;

}  // namespace

ViewSpooler::ViewSpooler(std::unique_ptr<SpoolFile> ascii, std::unique_ptr<SpoolFile> decimal,
                         bool yieldWhenFull)
    : ascii_(std::move(ascii)),
      decimal_(std::move(decimal)),
      yieldWhenFull_(yieldWhenFull),
      thread_([this] { run(); }) {}

ViewSpooler::~ViewSpooler() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_one();
    thread_.join();
}

void ViewSpooler::add(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return pending_.size() < kMaxPending; });
    if (yielded_) {
        return;
    }
    pending_.append(bytes);
    lock.unlock();
    work_.notify_one();
}

std::uint64_t ViewSpooler::makeRoom(std::uint64_t bytes) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return !busy_; });  // the spools are the caller's until the lock goes
    // What the thread gave up on its own since counts: the stream may find that room now.
    std::uint64_t freed = std::exchange(freedByThread_, 0) + decimal_->discard();
    if (freed < bytes) {
        freed += ascii_->discard(bytes - freed);
    }
    if (freed > 0) {
        yielded_ = true;
        pending_.clear();
    }
    return freed;
}

int ViewSpooler::takeFailure() {
    const std::lock_guard lock(mutex_);
    const int err = failure_;
    failure_ = 0;
    return err;
}

void ViewSpooler::drain() {
    std::unique_lock lock(mutex_);
    flushWanted_ = true;
    work_.notify_one();
    done_.wait(lock, [this] { return pending_.empty() && !busy_ && !flushWanted_; });
}

void ViewSpooler::run() {
    std::string work;
    std::string rendered;
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || !pending_.empty() || flushWanted_; });
        if (stopping_) {
            return;
        }
        work.swap(pending_);
        const bool flush = flushWanted_;
        flushWanted_ = false;
        busy_ = true;
        lock.unlock();
        done_.notify_all();  // room for add() again

        for (std::size_t at = 0; at < work.size(); at += kRenderPiece) {
            spool(std::string_view(work).substr(at, kRenderPiece), rendered);
        }
        work.clear();
        if (flush) {
            flushSpools();
        }

        lock.lock();
        busy_ = false;
        done_.notify_all();
    }
}

void ViewSpooler::spool(std::string_view bytes, std::string& rendered) {
    using Render = void (*)(std::string&, std::string_view);
    for (auto [file, render] : {std::pair<SpoolFile*, Render>{ascii_.get(), AppendAsciiView},
                                std::pair<SpoolFile*, Render>{decimal_.get(), AppendDecimalView}}) {
        if (file->failed()) {
            continue;  // the spool keeps what its file holds
        }
        rendered.clear();
        render(rendered, bytes);
        try {
            file->append(rendered);
        } catch (const std::system_error& e) {
            fail(e.code().value());
        }
    }
}

void ViewSpooler::flushSpools() {
    for (SpoolFile* file : {ascii_.get(), decimal_.get()}) {
        try {
            file->flush();
        } catch (const std::system_error& e) {
            fail(e.code().value());
        }
    }
}

void ViewSpooler::fail(int err) {
    // On the log's disk a full spool makes room rather than hold it: the decimal view, the larger
    // by far, goes first; the ASCII view keeps what it holds until the stream itself needs the room.
    const std::uint64_t freed = yieldWhenFull_ && (err == ENOSPC || err == EDQUOT) ? decimal_->discard() : 0;
    const std::lock_guard lock(mutex_);
    freedByThread_ += freed;
    if (failure_ == 0) {
        failure_ = err != 0 ? err : EIO;
    }
}

}  // namespace quelt
