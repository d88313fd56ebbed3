#pragma once
// The echo's way to standard output, which must never hold a receive run up: the log is the record,
// the echo a look at it. What the reader takes at once is written; what it does not take yet waits,
// up to kBacklogBytes; beyond that the echo drops text and counts it. A pipe or a terminal is written
// through a description of its own, opened non-blocking, so that the flag reaches no other process
// that shares standard output (the shell's terminal among them).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quelt {

class EchoOutput {
public:
    // Text that waits for a slow reader: some seconds of a fast line's echo.
    static constexpr std::size_t kBacklogBytes = 4 * 1024 * 1024;

    explicit EchoOutput(int fd);
    ~EchoOutput();
    EchoOutput(const EchoOutput&) = delete;
    EchoOutput& operator=(const EchoOutput&) = delete;

    // Hands `text` over: what the reader takes now is written, the rest waits or, past the backlog,
    // is dropped. Nothing is written once the echo has failed.
    void write(std::string_view text);
    // Writes what waits, as far as the reader takes it now.
    void flush();
    // At the end: writes what waits, for at most `patience` in all, however slowly the reader takes
    // it; what it has not taken by then is dropped.
    void finish(std::chrono::milliseconds patience);

    bool holds() const { return from_ < held_.size(); }
    // What is written to: to be watched for room while holds().
    int fd() const { return own_ >= 0 ? own_ : fd_; }
    // 0, or the errno that stopped the echo; it writes nothing after it.
    int error() const { return error_; }
    // Echo text dropped because the reader did not take it in time.
    std::uint64_t dropped() const { return dropped_; }

private:
    // One write that does not wait: bytes taken, or -1 with errno (EAGAIN: no room now).
    long writeSome(std::string_view bytes) const;
    // Writes from `bytes` what the reader takes now; returns how much it took.
    std::size_t writeNow(std::string_view bytes);

    int fd_;
    int own_ = -1;          // the description of our own, when one could be opened
    bool socket_ = false;   // written with send(), which need not wait
    bool mayWait_ = false;  // a write of fd_ may wait: looked at with poll() first
    std::string held_;
    std::size_t from_ = 0;  // held_ before this has been written
    int error_ = 0;
    std::uint64_t dropped_ = 0;
};

}  // namespace quelt
