#pragma once
// A serial control for handler tests: scripted open failures per port, a queue of bytes waiting to be
// read, a record of every write and of every open, and the loss of the device on demand.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "serial/comm_control.h"
#include "serial/comm_error.h"

namespace quelt::testing {

class FakeComm : public CommControl {
public:
    // --- script ---
    std::array<std::string, 4> devices{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
    std::map<int, std::string> openFailure;    // port number -> reason its open fails with
    std::set<std::size_t> skippedOutputs;      // indices of output calls that report Skipped
    std::optional<std::string> outputFailure;  // the next output throws and closes the port
    std::optional<std::string> inputFailure;   // the next input throws and closes the port
    std::optional<std::string> closeFailure;   // closing throws (the port ends closed anyway)

    // --- record ---
    struct Open {
        int port;
        std::string settings;
        bool succeeded;
    };
    std::vector<Open> opens;
    std::vector<std::string> outputs;  // every write handed to the port, Skipped ones included
    int closes = 0;

    // Bytes arriving on the line; they wait until taken by input().
    void arrive(const std::string& bytes) { pending_ += bytes; }
    std::size_t waiting() const { return pending_.size() - readPos_; }
    // Raises OnComm as the control would for one arrived character.
    void fireOnComm() {
        if (onComm)
            onComm();
    }
    // The device disappears: the control closes, then tells its owner. Waiting bytes stay readable.
    void loseDevice(const std::string& reason) {
        open_ = false;
        lost_ = true;
        if (onPortLost)
            onPortLost(reason);
    }

    // --- CommControl ---
    void setCommPort(std::int16_t n) override {
        if (open_)
            throw CommError(devicePath(), "port is open");
        port_ = n;
    }
    std::int16_t commPort() const override { return port_; }
    void setSettings(const std::string& settings) override { settings_ = settings; }
    void setPortOpen(bool open) override {
        if (open) {
            if (open_)
                throw CommError(devicePath(), "Port already open");
            auto it = openFailure.find(port_);
            opens.push_back({port_, settings_, it == openFailure.end()});
            if (it != openFailure.end())
                throw CommError(devicePath(), it->second);
            open_ = true;
            lost_ = false;
        } else {
            ++closes;
            open_ = false;
            if (closeFailure)
                throw CommError(devicePath(), *closeFailure);
        }
    }
    bool portOpen() const override { return open_; }
    void setInputLen(std::int16_t n) override { inputLen_ = n; }
    std::int64_t inBufferCount() const override {
        check();
        return static_cast<std::int64_t>(waiting());
    }
    std::string input() override {
        check();
        if (inputFailure) {
            const std::string reason = *inputFailure;
            inputFailure.reset();
            open_ = false;
            lost_ = true;
            throw CommError(devicePath(), reason);
        }
        const std::size_t n = std::min<std::size_t>(waiting(), inputLen_ > 0 ? inputLen_ : waiting());
        std::string out = pending_.substr(readPos_, n);
        readPos_ += n;
        return out;
    }
    OutputResult output(std::string_view text) override {
        if (!open_)
            throw CommError(devicePath(), "Port is closed");
        if (outputFailure) {
            const std::string reason = *outputFailure;
            outputFailure.reset();
            open_ = false;
            throw CommError(devicePath(), reason);
        }
        outputs.emplace_back(text);
        return skippedOutputs.count(outputs.size() - 1) ? OutputResult::Skipped : OutputResult::Written;
    }
    std::string devicePath() const override {
        return port_ >= 1 && port_ <= 4 ? devices[port_ - 1] : std::string();
    }

private:
    void check() const {
        if (!open_ && !lost_)
            throw CommError(devicePath(), "Port is closed");
    }
    std::int16_t port_ = 1;
    std::string settings_;
    bool open_ = false;
    bool lost_ = false;
    std::int16_t inputLen_ = 0;
    std::string pending_;
    std::size_t readPos_ = 0;
};

}  // namespace quelt::testing
