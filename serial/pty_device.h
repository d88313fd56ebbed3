#pragma once
// A pseudo-terminal pair that this program creates and holds for its whole life: the master is the
// device end of the line, the slave is the real tty that the software under test opens.
//
// Our own descriptor on the slave stays open as long as the pair lives. Without it the master reads
// EIO and polls POLLHUP for as long as the far end has the slave closed, so a loop waiting on it
// spins, and the far end's close hangs up the line. The slave starts in raw mode so that CR, LF,
// NUL and 0xFF pass unchanged both ways.

#include <string>

namespace quelt {

class PtyDevice {
public:
    // Throws CommError("virtual port", reason) when the system has no pseudo-terminal to give.
    PtyDevice();
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;
    ~PtyDevice();

    int masterFd() const { return master_; }  // non-blocking
    int slaveFd() const { return slave_; }    // ours; never read or written, only held and inspected
    const std::string& slavePath() const { return slavePath_; }

private:
    void closeAll() noexcept;

    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace quelt
